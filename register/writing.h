// Writing the NQX records and values of one entry: a complete file for a
// scan-1 entry, or one more scan added to the file of its first scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "register/listing.h"
#include "register/mapping.h"

namespace reg {

// A scan as it goes into the file: the NQX_Y_VALUES_AT bytes in front of the
// values that the last scan written gives the file, followed by the values
// of one scan (host order while they are computed and listed, then file
// order). A scan holds at most 32767 points of two floats.
constexpr size_t kMostScanValues = 2 * INT16_MAX;
struct ScanImage {
  unsigned char head[NQX_Y_VALUES_AT];
  float values[kMostScanValues];
};
static_assert(offsetof(ScanImage, values) == NQX_Y_VALUES_AT);

// Values of later scans that lie one after the other in the file, gathered
// into one write: a scan of a few kilobytes costs less as part of a large
// write than as one of its own.
struct PendingValues {
  static constexpr size_t kCapacity = 1 << 16;
  long position = 0;  // where the first gathered byte goes
  size_t size = 0;    // bytes gathered
  unsigned char bytes[kCapacity];
};

// Where the scans go: the file, its name in error lines, and a flag that a
// failed write or seek sets before the run ends with its error line.
struct ScanOutput {
  FILE* file;
  const char* name;
  bool* failed = nullptr;
  // The head is written once, when the file is complete, also after scan 1
  // (a file that can be written at any position).
  bool head_when_complete = false;
  // Where a file with head_when_complete gathers its later scans' values;
  // none (each scan written at once) when null.
  PendingValues* pending = nullptr;
};

// Fills the records (first scan) or prepares them (later scan) and writes the
// entry to the output, printing each value with /A. A scan-1 entry writes its
// head with its values (unless head_when_complete); a later scan writes only
// its values. The head is laid out in `image`, for write_head once the file
// is complete. Write and seek
// failures end the run with a file error naming the output.
void write_register_output(RegisterNqxRecords* records, const RegisterEntry& entry, int scan_number,
                           int values_per_point, const ChannelSettings& settings, ScanImage* image,
                           RegisterListing* listing, const ScanOutput& out);

// Writes the values gathered in out.pending, if any.
void write_pending_values(const ScanOutput& out);

// Writes a head laid out by write_register_output at the start of the file.
void write_head(const ScanOutput& out, const unsigned char head[NQX_Y_VALUES_AT]);

// Where the values of scan `scan_number` (from 1) begin in the file.
long scan_values_position(const RegisterNqxRecords& records, int values_per_point, int scan_number);

}  // namespace reg
