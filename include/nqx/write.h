// Writing a new NQX file from values in memory: one data set of scans x rows
// x columns vectors of real or complex points, with its x axis, units, label
// and one channel header per row.
//
//   std::vector<float> y(512);  // ... one spectrum
//   nqx::Builder builder;
//   builder.y(y, {.points = 512}).x_axis(0.0, 25.0).x_unit("Hz").y_unit("g").label("Spectrum");
//   builder.channel(0).point_number = 7;
//   builder.write("spectrum.nqx");
//
// The values are stored as 32-bit floats (complex ones as a real and an
// imaginary float), stored x values as doubles; the file checks sound and
// reads back (nqx::File) with the same values, x values, units and label.
#pragma once

#include "nqx/export.h"  // first: it says that nqx needs C++20

#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nqx/records.h"

namespace nqx {

// How many vectors of how many points: scans x rows x columns of them.
struct Shape {
  int32_t scans = 1;
  int32_t rows = 1;
  int32_t columns = 1;
  int32_t points = 0;
};

class NQX_API Builder {
 public:
  // The values, scans * rows * columns * points of them, in the order of a C
  // array [scans][rows][columns][points]. Makes one channel header per row,
  // with the defaults of channel(). Throws Error for a count that does not
  // match the shape or a shape outside what the format holds (1 to 32767
  // scans, rows, columns and rows * columns, 0 to 32767 points).
  Builder& y(std::span<const float> values, Shape shape);
  Builder& y(std::span<const std::complex<float>> values, Shape shape);
  // As y(), without a copy: the values are read where they lie when the file
  // is written (bytes(), write()), so they must stay there, unchanged, until
  // then. For values too large to be held twice.
  Builder& y_in_place(std::span<const float> values, Shape shape);
  Builder& y_in_place(std::span<const std::complex<float>> values, Shape shape);
  // The x value of each point, stored with the file; without them x is
  // evenly spaced, start + i * increment (0 and 1 unless x_axis sets them).
  Builder& x(std::span<const double> values);
  Builder& x_axis(double start, double increment);
  // Unit labels of up to 9 printable ASCII characters; a label of the unit
  // table ("Hz", "s", "V", "g", "m/s" ...) brings its factor and dimension,
  // as do products, quotients and whole powers of them ("m/s^2", "V^2/Hz",
  // "lbf*s"); "Hz" or "s" makes the x axis frequency or time. The y unit is
  // also that of each channel. Empty: none.
  Builder& x_unit(const std::string& label);
  Builder& y_unit(const std::string& label);
  // The data set's label, up to 15 bytes.
  Builder& label(const std::string& text);
  // The channel header of row `row` (from 0), which each vector of that row
  // comes from: the format's defaults, point row + 1, direction NONE and the
  // y unit, until changed here. std::out_of_range for a row the values have
  // not.
  NqxChannelHeader& channel(int row);
  // The number of channel headers: one per row unless another count is
  // asked for here (a frequency response's reference channel that no row is;
  // none, for values whose channels are not known); the ones beyond the rows
  // have the defaults of channel(). Throws Error for a count outside 0 to
  // 32767.
  Builder& channel_count(int count);
  // The scan variable's value of each scan (a run-up's speeds), stored as
  // 32-bit floats in the scan header of a file of more than one scan; 1, 2,
  // 3 ... unless given. Throws Error when they are not one per scan.
  Builder& scan_values(std::span<const float> values);

  // The records of the new file (host order) as the builder has filled them,
  // for a caller that describes more than the values: the measurement, the
  // data type and domain, the timestamp, the vectors' channels ...
  struct Records {
    NqxFileHeader& file;
    NqxMeasHeader& measurement;
    NqxDataHeader& data;
    std::span<NqxVectorHeader> vectors;
    NqxScanHeader* scan;  // null for a file of one scan
  };
  // `edit` is called with them each time the file is made (bytes(),
  // write()), before anything is written; what it throws stops the writing.
  // The fields that lay the file out (record types and sizes, the directory,
  // the format revision, point, row, column and scan counts, value formats,
  // the x spacing) stay the builder's.
  Builder& edit_records(std::function<void(const Records&)> edit);

  // The whole file. Throws Error when it cannot be made (no values given, x
  // values that are not one per point, a label or unit too long, a file larger
  // than the format can address).
  std::vector<unsigned char> bytes() const;
  // Writes bytes() to `path` as the converters write their files (as
  // File::save does): whole or not at all, an existing file replaced only when
  // `overwrite` is true.
  // The values are written a piece at a time, in memory for that piece only.
  void write(const std::filesystem::path& path, bool overwrite = false) const;

 private:
  Builder& values(const float* values, size_t count, Shape shape, bool complex, bool in_place);
  // Throws Error unless there are values, and scan values and x values (where
  // given) one per scan and per point.
  void check_counts() const;
  // The data header of the values, their x axis, units and label.
  NqxDataHeader data_header() const;
  // The file up to its values (every record and the y data's prefix), and
  // the size of the whole file.
  std::vector<unsigned char> head(int64_t* file_size) const;
  // The values given, complex ones as real and imaginary parts.
  std::span<const float> y_values() const { return in_place_.data() != nullptr ? in_place_ : std::span<const float>(y_); }

  Shape shape_;
  bool complex_ = false;
  bool has_y_ = false;
  std::vector<float> y_;  // complex values as real and imaginary parts
  std::span<const float> in_place_;  // or the caller's, by y_in_place()
  std::vector<double> x_;
  bool has_x_ = false;
  double x_start_ = 0.0;
  double x_increment_ = 1.0;
  NqxUnit x_unit_{};
  NqxUnit y_unit_{};
  std::string label_;
  std::vector<NqxChannelHeader> channels_;
  std::vector<float> scan_values_;  // empty: 1, 2, 3 ...
  std::function<void(const Records&)> edit_;
};

}  // namespace nqx
