// Reading NQX measurement-data files: a checked file with its headers as typed
// records in host order, and its data sets with their x values, y values and
// units.
//
//   const nqx::File file = nqx::File::open("1.DAT");
//   for (const nqx::DataSet& set : file.data()) {
//     std::vector<double> x = set.x();
//     std::vector<float> y = set.y(0, 0, 0);  // scan 0, row 0, column 0
//   }
//
// The records are the packed structs of nqx/records.h: read a field by value
// (`int16_t n = set.header().point_count;`), never bind a reference to it.
//
// Records of the older, shorter revision are brought to the current layout on
// reading, so a caller sees one layout whatever revision the file was written in.
#pragma once

#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "nqx/export.h"
#include "nqx/records.h"

namespace nqx {

// A file that cannot be read or is not sound. what() is one line: for a file
// that cannot be read the reason ("File open of 'a.nqx' failed: No such file or
// directory"), for an unsound one its name and the first problem the layout
// check finds ("cut.nqx: y data at 1190: outside the file (1000 bytes)").
class NQX_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest file the format can address: offsets and sizes are 32-bit signed.
inline constexpr int64_t kLargestFileSize = INT32_MAX;

struct Image;  // the bytes of a file, current layout, file order

// One result of a file: one data header and its vectors, rows x columns of
// them in every scan.
class NQX_API DataSet {
 public:
  int index() const { return index_; }                     // of the data header, from 0
  const NqxDataHeader& header() const { return header_; }  // host order
  std::string label() const;
  int32_t points() const { return header_.point_count; }
  int32_t values_per_point() const { return header_.y_per_point; }
  int32_t scans() const { return scans_; }
  int32_t rows() const { return header_.row_count; }
  int32_t columns() const { return header_.column_count; }
  bool is_complex() const { return header_.y_is_complex != 0; }
  // The unit labels; the factor and exponents are in header().x_unit and
  // header().y_unit. The y unit is empty when the file does not set it.
  std::string x_unit() const;
  std::string y_unit() const;

  // The x value of every point: computed for linear and logarithmic spacing,
  // read from the x data when stored (a table per vector is that of the
  // given row and column).
  std::vector<double> x(int row = 0, int column = 0) const;
  // The values of one vector: points() * values_per_point() of them. y() is
  // for real data, y_complex() for complex data; each throws std::logic_error
  // for the other kind and std::out_of_range for an index outside the counts.
  std::vector<float> y(int scan, int row, int column) const;
  std::vector<std::complex<float>> y_complex(int scan, int row, int column) const;

 private:
  friend class File;
  const unsigned char* values_of(int scan, int row, int column) const;

  std::shared_ptr<const Image> image_;
  int index_ = 0;
  NqxDataHeader header_{};
  int32_t scans_ = 1;
};

// A sound NQX file held in memory. Copies share the bytes; a DataSet stays
// valid after its File is gone.
class NQX_API File {
 public:
  // Reads the file (a regular file by its size, any other source up to the
  // largest size an NQX file can have) and checks it; throws Error.
  static File open(const std::filesystem::path& path);
  // The same for the bytes of a file; `name` starts the error texts.
  static File from_bytes(std::span<const unsigned char> bytes, const std::string& name = "");

  const std::string& name() const { return name_; }
  const NqxFileHeader& file_header() const { return file_header_; }
  const NqxMeasHeader& measurement() const { return measurement_; }
  const std::vector<NqxVectorHeader>& vectors() const { return vectors_; }
  const std::vector<NqxChannelHeader>& channels() const { return channels_; }
  // The scan header when the file header refers to one.
  const std::optional<NqxScanHeader>& scan_header() const { return scan_header_; }
  const std::vector<DataSet>& data() const { return data_; }
  // True when records of the older revision were brought to the current layout.
  bool upgraded() const { return upgraded_; }
  // The file's bytes in the current layout, in file order (big-endian).
  std::span<const unsigned char> bytes() const;

 private:
  File() = default;
  static File from_image(std::shared_ptr<Image> image, const std::string& name);

  std::shared_ptr<const Image> image_;
  std::string name_;
  bool upgraded_ = false;
  NqxFileHeader file_header_{};
  NqxMeasHeader measurement_{};
  std::vector<NqxVectorHeader> vectors_;
  std::vector<NqxChannelHeader> channels_;
  std::optional<NqxScanHeader> scan_header_;
  std::vector<DataSet> data_;
};

// The layout problems of a file, one text each, empty when it is sound (the
// texts of nqxdump --check). Throws Error when the file cannot be read.
NQX_API std::vector<std::string> check(const std::filesystem::path& path);
NQX_API std::vector<std::string> check(std::span<const unsigned char> bytes);

// --- Converting (library nqx::nqx) -----------------------------------------
//
// The two converters as functions: they do what 270TONQX and 10TONQX do with
// the same options, return what they wrote and throw Error with the program's
// error text (without the program name) instead of printing it. A failed call
// leaves no half-written file and every existing file as it was. Calls from
// several threads convert at the same time, each on its own; a call installs
// no signal handler, changes no signal mask and reads and prints numbers the
// same in every locale.

struct ConvertOptions {
  bool overwrite = false;        // replace existing output files (/O)
  std::FILE* listing = nullptr;  // where the source's headers are listed (/H); none when null
  bool list_values = false;      // with a listing, also every value written (/A)
};

// A measurement point and direction (0 NONE, 1 X, 2 Y, 3 Z, 4 Radial, 5 Theta,
// 6 Phi, 7 TX, 8 TY, 9 TZ) of one channel, as /P sets them.
struct ChannelPoint {
  int16_t point_number;
  int16_t direction;
};

struct RegisterOptions : ConvertOptions {
  ChannelPoint channels[2] = {{1, 0}, {2, 0}};  // channel 0, channel 1
};

// Converts one KV 48270D trace file into the NQX file `destination`; returns it.
NQX_API std::filesystem::path convert_trace(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            const ConvertOptions& options = {});

// Converts a KV 4710D register file into one NQX file per register,
// "<register number>.DAT" in `directory`; returns the files written, in the
// order they were started (a file extended by later scans once).
NQX_API std::vector<std::filesystem::path> convert_registers(const std::filesystem::path& source,
                                                             const std::filesystem::path& directory = ".",
                                                             const RegisterOptions& options = {});

// A text field of a record: its characters up to the first NUL or the end of
// the field.
NQX_API std::string text_of(const char* field, size_t size);

}  // namespace nqx
