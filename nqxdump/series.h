// The values of an NQX image as series: one per vector and scan, each with its
// x values and its y values read from the file's elements.
#pragma once

#include <cstdint>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/values.h"

namespace nqxdump {

struct Series {
  int16_t data_header;
  int16_t row;
  int16_t column;
  int16_t scan;
  int32_t ordinal;  // c * row_count + r within the data header
  int32_t points;
  int32_t per_point;      // y values per point
  bool complex;           // each y value a pair: real, imaginary
  bool readable;          // false when the vector lies outside the y data
  std::vector<double> x;  // one per point; empty when the x values are not readable
  // points * per_point values, or pairs of them for complex data, in file order.
  std::vector<double> y;
};

// Every vector of every scan, data header by data header, scan by scan, vector
// by ordinal. Sets `complete` false and stops early when the file names more
// vectors than its y data can hold (one per two bytes, and a few more), more
// values than it has bytes, a data header read from the bytes of the one
// before, or vectors whose lookup would take too long (each lookup steps
// through the data headers before it): only a damaged or absurd file gets there.
std::vector<Series> collect_series(nqx::NqxImage image, bool* complete);

// Magnitude of the first value of point i.
double magnitude_at(const Series& series, int32_t i);

}  // namespace nqxdump
