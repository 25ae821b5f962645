// The layout of an NQX image as a reader sees it: the records met by a walk
// through the file, and the checks that the directory, the lists, the records
// and the data sizes agree with each other and with the file's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nqx/accessors.h"

namespace nqx {

// True when the image starts with the NQX format tag.
bool has_format_tag(NqxImage image);

struct WalkedRecord {
  int32_t offset;
  int16_t type;
  int32_t size;
};

// The records from offset 2, each stepped over by its record_size, up to the
// end of the y data record or of the image. Stops before a record whose prefix
// is not inside the image or whose size is smaller than the prefix.
std::vector<WalkedRecord> walk_records(NqxImage image);

// True when `record`, the next record of a list after `previous`, lies within
// the prefix of `previous`: the list's record size is too small to move on, so
// it and every later record would be read from the bytes of earlier ones.
bool repeats_previous(const unsigned char* previous, const unsigned char* record);

// Scans of data header d's values: the scan header's scan_count when the file
// announces one and the data header has per_scan set, else 1.
int32_t scans_of(NqxImage image, const unsigned char* data_header);

// One thing the check found: a problem makes the file unreadable or
// misleading; a remark names what is only unusual (an offset given for an
// empty list, a result of no points), which readers handle as it is.
struct LayoutFinding {
  bool is_problem;
  std::string text;
};

struct LayoutReport {
  std::vector<LayoutFinding> findings;  // in file order
  bool sound() const;                   // no problem, whatever the remarks
  std::vector<std::string> problems() const;
};

LayoutReport check_layout(NqxImage image);

// The text as --check prints it: a remark is marked "remark: ".
std::string finding_line(const LayoutFinding& finding);

}  // namespace nqx
