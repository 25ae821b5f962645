// The layout check of an NQX image: the checks that the directory, the lists, the records
// and the data sizes agree with each other and with the file's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/lists.h"

namespace nqx {

// True when the image starts with the NQX format tag.
bool has_format_tag(NqxImage image);

// True when the first `size` bytes start as every NQX file does: the format
// tag, then the record type of the file header. Tells the converters that a
// source is an NQX file already.
bool starts_like_nqx_file(const unsigned char* bytes, size_t size);

// One thing the check found: a problem makes the file unreadable or
// misleading; a remark names what is only unusual (an offset given for an
// empty list, a result of no points), which readers handle as it is.
struct LayoutFinding {
  bool is_problem;
  std::string text;
  // What it is about: a record or a list ("data header", "data headers"),
  // empty for the file as a whole; the record's index within its list (-1 for
  // a list or a record of which there is one); where that record or list
  // starts (-1 where the file gives no place).
  std::string record;
  int index = -1;
  int64_t offset = -1;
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
