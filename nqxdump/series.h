// The values of an NQX image as series: one per vector and scan, each with its
// x values and its y values read from the file's elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // points * per_point values, or pairs of them for complex data, in file order
  // (left empty when the series are walked without them).
  std::vector<double> y;
  const unsigned char* y_elements;  // where those values are stored; null when not readable
  int16_t y_format;                 // and how
  size_t y_count;                   // how many there are
};

// Reads the value i (< y_count) of a series from the file's elements.
double y_element(const Series& series, size_t i);

// Every vector of every scan, data header by data header, scan by scan, vector
// by ordinal. Sets `complete` false and stops early when the file names more
// vectors than its y data can hold (one per two bytes, and a few more), more
// values than it has bytes, a data header read from the bytes of the one
// before, or vectors whose lookup would take too long (each lookup steps
// through the data headers before it): only a damaged or absurd file gets there.
std::vector<Series> collect_series(nqx::NqxImage image, bool* complete);

// The same series one at a time, in the same order, without holding them: the
// series given to `visit` is valid until it returns; its y values are read
// only when `with_y` is true. Returns what collect_series sets in `complete`.
bool for_each_series(nqx::NqxImage image, bool with_y, const std::function<void(const Series&)>& visit);

// Magnitude of the first value of point i.
double magnitude_at(const Series& series, int32_t i);

}  // namespace nqxdump
