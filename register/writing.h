// Writing the NQX records and values of one entry: a complete file for a
// scan-1 entry, or one more scan added to the file of its first scan.
#pragma once

#include <cstdio>

#include "register/mapping.h"

namespace reg {

// Fills the records (first scan) or prepares them (later scan) and writes the
// entry to `destination`, printing each value with /A. A later scan writes only
// its values (see current_head). Write and seek failures end the
// program with a file error naming `destination_name`.
void write_register_output(RegisterNqxRecords* records, const RegisterEntry& entry, int scan_number,
                           int values_per_point, const ChannelSettings& settings, FILE* destination,
                           const char* destination_name);

// The NQX_Y_VALUES_AT bytes in front of the values that the last scan written
// gives the file. A scan-1 entry writes them with its values; later scans
// leave them to write_current_head, once the file is complete.
const unsigned char* current_head();
void write_current_head(FILE* destination, const char* destination_name);

// Where the values of scan `scan_number` (from 1) begin in the file.
long scan_values_position(const RegisterNqxRecords& records, int values_per_point, int scan_number);

}  // namespace reg
