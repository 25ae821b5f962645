// The values of an NQX image as CSV: a row of column ids ("x", "d0.v1.s3.re"),
// a row of units, a row of labels that a person reads ("frequency",
// "CH A, scan 3 at 900 rpm, real"), then one row per point with the x value
// and each vector's and scan's values (real and imaginary parts in separate
// columns), over the points that carry data (every point with `all_points`).
// Data headers whose x values are the same share one x column. The ids and
// the units come first, as they always have, so that scripts that read them
// keep working; a script that took the third row for values stops at its text.
#pragma once

#include <cstdio>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/slice.h"

namespace nqxdump {

// How the CSV suits the spreadsheet that reads it.
struct CsvOptions {
  char delimiter = ',';        // between cells (--delimiter)
  bool decimal_comma = false;  // numbers as 0,5 (--decimal-comma)
  bool bom = false;            // a UTF-8 byte order mark first (--bom), for "g²"
  bool labels = true;          // the row of labels a person reads (not with --plain)
  int only = -1;               // only this data header (--data) when not negative
  bool all_points = false;     // every point, not only those that carry data (--all-points)
  Slice slice = {};            // only these scans and points (--scans, --points, --x-range)
};

// The rows are the points that carry data (nqx/valid_points.h), or every
// point with all_points. A label names the x quantity, or the vector's channels
// (their labels, "channel 2" for one without), the vector's ordinal, the
// scan with its scan value, the value of a point and the part, each only
// where the file has more than one of its kind, and the data set first where
// the file has more than one; its texts from the file show their bytes that
// are not printable UTF-8 as \xNN. A column's label is the same in every
// slice. Text cells (the units and labels, which come from the file) that begin
// with "=", "+", "-", "@", a tab or a carriage return start with an apostrophe,
// so that no spreadsheet takes them for a formula; numbers stay as they are.
// Writes nothing and returns false for a file with more vectors than can be
// collected (see collect_series). The values are read from the file a block
// of rows at a time, in flat memory for a file of any size; throws
// nqx::Error when the file cannot be read.
bool write_csv(FILE* out, const nqx::HeldImage& file, const CsvOptions& options = {});

}  // namespace nqxdump
