// Writing the NQX records and values of one entry: a complete file for a
// scan-1 entry, or one more scan added to the file of its first scan.
#pragma once

#include <cstdio>

#include "register/mapping.h"

namespace reg {

// Fills the records (first scan) or prepares them (later scan) and writes the
// entry to `destination`, printing each value with /A. A later scan writes its
// values before it rewrites any header. Write and seek failures end the
// program with a file error naming `destination_name`.
void write_register_output(RegisterNqxRecords* records, const RegisterEntry& entry, int scan_number,
                           int values_per_point, const ChannelSettings& settings, FILE* destination,
                           const char* destination_name);

// The NQX_Y_VALUES_AT bytes in front of the values as last written: what the
// file holds there after its last scan.
const unsigned char* written_head();

// Where the values of scan `scan_number` (from 1) begin in the file.
long scan_values_position(const RegisterNqxRecords& records, int values_per_point, int scan_number);

}  // namespace reg
