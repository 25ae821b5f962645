// The values of an NQX image as series: one per vector and scan, each with its
// x values and its y values read from the file's elements.
#pragma once

#include <cstdint>
#include <vector>

#include "nqx/accessors.h"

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

// An element of an NQX format code: 16-bit or 32-bit integer, float, double;
// other codes are 4-byte floats.
double element_value(const unsigned char* element, int16_t format);

// Point i of logarithmically spaced x values, start * ratio^i, in the shortest
// decimal form that the two stored values determine: the ratio's rounding,
// carried i times, is no digit of the result (1000, not 1000.0000000000001).
double logarithmic_x(double start, double ratio, int32_t i);

// Point i of evenly spaced x values, start + i * increment, likewise without
// the increment's rounding (0.3, not 0.30000000000000004, for 3 * 0.1).
double linear_x(double start, double increment, int32_t i);

// The x values of row r, column c of data header d: computed from x_start and
// x_increment (spacing 0 and 1) or read from the x data. Empty when they are
// stored but not inside the x data.
std::vector<double> x_values(NqxImage image, int16_t d, int16_t r, int16_t c);

// Every vector of every scan, data header by data header, scan by scan, vector
// by ordinal. Sets `complete` false and stops early when the file names more
// vectors than its y data can hold (one per two bytes, and a few more), more
// values than it has bytes, a data header read from the bytes of the one
// before, or vectors whose lookup would take too long (each lookup steps
// through the data headers before it): only a damaged or absurd file gets there.
std::vector<Series> collect_series(NqxImage image, bool* complete);

// Magnitude of the first value of point i.
double magnitude_at(const Series& series, int32_t i);
