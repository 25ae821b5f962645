// The values of an NQX image as series: one per vector and scan, each with its
// x values and its y values read from the file's elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/slice.h"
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
  // One x value per point; empty when they are not readable. The values lie
  // with whoever walked the series (for_each_series, a SeriesList).
  std::span<const double> x;
  // points * per_point values, or pairs of them for complex data, in file order,
  // when they were read (for_each_series with_y, read_values); empty otherwise.
  std::vector<double> y;
  std::vector<unsigned char> y_bytes;  // the bytes they were read from, as stored
  const nqx::HeldImage* file;          // where the values lie
  int64_t y_offset;                    // and at which offset of the image; -1 when not readable
  int16_t y_format;                    // and how they are stored
  size_t y_count;                      // how many there are
};

// Values [first, first + count) of a series (count <= y_count - first), read
// from the file into `out`. Throws nqx::Error when the file cannot be read.
void read_y(const Series& series, size_t first, size_t count, double* out);

// The series with its y values (and their bytes) read from the file.
Series with_values(const Series& series);

// Every vector of every scan, data header by data header, scan by scan, vector
// by ordinal, without their y values; x values that equal those of the series
// before are kept once. Sets `complete` false and stops early when the file
// names more vectors than its y data can hold (one per two bytes, and a few
// more), more values than it has bytes, a data header read from the bytes of
// the one before, or vectors whose lookup would take too long (each lookup
// steps through the data headers before it): only a damaged or absurd file
// gets there.
struct SeriesList {
  std::vector<Series> series;
  std::deque<std::vector<double>> x_values;  // what the series' x views
};
SeriesList collect_series(const nqx::HeldImage& file, bool* complete, const Slice& slice = {});

// The same series one at a time, in the same order, without holding them: the
// series given to `visit` is valid until it returns; its y values are read
// only when `with_y` is true. Returns what collect_series sets in `complete`.
// Either walk gives only the scans that `slice` holds.
bool for_each_series(const nqx::HeldImage& file, bool with_y, const std::function<void(const Series&)>& visit,
                     const Slice& slice = {});

// Magnitude of the first value of point i.
double magnitude_at(const Series& series, int32_t i);

}  // namespace nqxdump
