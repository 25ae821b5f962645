// The values of an NQX image as CSV: a row of column names, a row of units,
// then one row per point with the x value and each vector's and scan's values
// (real and imaginary parts in separate columns), over the points that carry
// data (every point with `all_points`). Data headers whose x values are the
// same share one x column.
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
  int only = -1;               // only this data header (--data) when not negative
  bool all_points = false;     // every point, not only those that carry data (--all-points)
  Slice slice = {};            // only these scans and points (--scans, --points, --x-range)
};

// The rows are the points that carry data (nqx/valid_points.h), or every
// point with all_points. Text cells (the names and the units, which come from the file) that begin
// with "=", "+", "-", "@", a tab or a carriage return start with an apostrophe,
// so that no spreadsheet takes them for a formula; numbers stay as they are.
// Writes nothing and returns false for a file with more vectors than can be
// collected (see collect_series). The values are read from the file a block
// of rows at a time, in flat memory for a file of any size; throws
// nqx::Error when the file cannot be read.
bool write_csv(FILE* out, const nqx::HeldImage& file, const CsvOptions& options = {});

}  // namespace nqxdump
