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
// A file read can be saved with edits to its headers (File::save); new files
// are written with <nqx/write.h>, the converters called with <nqx/convert.h>.
#pragma once

#include "nqx/export.h"  // first: it says that nqx needs C++20

#include <complex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nqx/records.h"

namespace nqx {

// A file that cannot be read or is not sound. what() is one line: for a file
// that cannot be read the reason ("File open of 'a.nqx' failed: No such file or
// directory"), for an unsound one its name and the first problem the layout
// check finds ("cut.nqx: y data at 1190: outside the file (1000 bytes)").
// Besides its text it says what failed, for a caller that acts on it: the
// code of the programs' message, the file it names and the system's error.
class NQX_API Error : public std::runtime_error {
 public:
  // The kinds a caller would catch apart: a file that does not exist, a file
  // that is not a sound NQX file, an output refused (it exists and may not be
  // replaced, or it is the input).
  enum class Kind { other, not_found, not_sound, refused };

  using std::runtime_error::runtime_error;
  Error(const std::string& message, int code, std::string path, int error_number, Kind kind)
      : std::runtime_error(message), code_(code), path_(std::move(path)), error_number_(error_number), kind_(kind) {}

  // The code of the programs' message: 1 a file error, 2 an output that
  // exists, 3 an open that failed, 4 an output that is the input, 5 a write
  // that failed, 6 no memory, 8 not an NQX file; 0 for a message of its own.
  int code() const { return code_; }
  // The file the message names, as the caller gave it; empty when none.
  const std::string& path() const { return path_; }
  // errno of the failing system call; 0 when none failed.
  int error_number() const { return error_number_; }
  Kind kind() const { return kind_; }

 private:
  int code_ = 0;
  std::string path_;
  int error_number_ = 0;
  Kind kind_ = Kind::other;
};

// The largest file the format can address: offsets and sizes are 32-bit signed.
inline constexpr int64_t kLargestFileSize = INT32_MAX;

struct Image;  // the bytes of a file, current layout, file order

// The points of a data set that carry data: `count` points from `first`.
// Spectra padded beyond the measured lines and an octave file's extra point
// after its last band lie outside it.
struct ValidRange {
  int32_t first;
  int32_t count;
};

// What decibels of values are taken against: `value` in the unit of the
// values (a power's squared), `text` as an axis states it ("20 µPa",
// "(1 µm/s²)²", "1 V", "1" for values without a unit).
struct DecibelReference {
  double value = 1;
  std::string text = "1";
};

// The unit of a data set's values as the format describes it: its label as
// the reader shows it, its factor to SI and its exponents, and the label of
// the amplitude that a power squares (empty when not known).
struct ValueUnit {
  std::string label;
  std::string amplitude_label;
  double factor = 1;
  int8_t exponents[8] = {};
  bool power = false;  // the values are powers: decibels are 10·log10
  bool known = false;  // factor and exponents are those of the values
};

// The time of a measurement, as the file header records it (the instrument's
// local time; the file names no time zone).
struct NQX_API Timestamp {
  int year, month, day, hour, minute;
  std::string iso8601() const;  // "1991-12-24T09:05"
};

// One result of a file: one data header and its vectors, rows x columns of
// them in every scan.
class NQX_API DataSet {
 public:
  int index() const { return index_; }  // of the data header, from 0
  // The data header (host order). Edits of it change what File::save()
  // writes, not what this DataSet reads: the accessors below and the values
  // follow the data header as the file stores it.
  const NqxDataHeader& header() const { return header_; }
  NqxDataHeader& header() { return header_; }
  std::string label() const;
  int32_t points() const { return stored_.point_count; }
  int32_t values_per_point() const { return stored_.y_per_point; }
  int32_t scans() const { return scans_; }
  int32_t rows() const { return stored_.row_count; }
  int32_t columns() const { return stored_.column_count; }
  bool is_complex() const { return stored_.y_is_complex != 0; }
  // The unit labels (UTF-8), empty when there is none: the x unit's label,
  // and the unit of the y values, which the data header states or else its
  // first vector's channels give (squared for powers: "g²", "(m/s)²"; one over
  // the other for a ratio; none for normalized values). The factors and
  // exponents of the stated units are in header().x_unit and header().y_unit.
  const std::string& x_unit() const { return x_unit_; }
  const std::string& y_unit() const { return y_unit_; }
  // The points that carry data: from the measurement's start index to its
  // stop index for frequency lines and bands, all points for other data, and
  // never beyond the data header's last valid index.
  ValidRange valid() const { return valid_; }
  // What the x values measure: "frequency" (also octave bands), "time" or
  // "order" as the x domain states it, or where the domain is unspecified as
  // the x unit names it; "x" when neither says, or when the x unit names
  // another quantity than the domain (a time record in "Hz").
  const std::string& x_quantity() const { return x_quantity_; }
  // The unit of the y values: label, factor to SI and exponents where the
  // file gives them (a stated unit, or the channels' units to the vector's
  // powers), and whether they are powers.
  const ValueUnit& value_unit() const { return value_unit_; }
  // The SI base units of the x unit and of the y values ("rad·s⁻¹",
  // "m²·s⁻⁴"), or in the plain form of netCDF tools ("rad s-1"); empty when
  // dimensionless or, for y, not known.
  std::string x_si_unit(bool plain = false) const;
  std::string y_si_unit(bool plain = false) const;
  // What decibels of the values are taken against: the reference of the
  // quantity (20 µPa for pressure, 1 µm/s² for acceleration, 1 nm/s for
  // velocity, 1 pm for displacement, squared for powers; 1 of the y unit for
  // any other), or `amplitude` of the y values' amplitude unit (squared for
  // powers).
  DecibelReference db_reference() const;
  DecibelReference db_reference(double amplitude) const;

  // The x value of every point: computed for linear and logarithmic spacing,
  // read from the x data when stored (a table per vector is that of the
  // given row and column).
  std::vector<double> x(int row = 0, int column = 0) const;
  // The values of one vector, values() of them, read from the file when
  // asked for (opening a file reads its headers only). y() and y_into() are
  // for real data, y_complex() and y_complex_into() for complex data; each
  // throws std::logic_error for the other kind, std::out_of_range for an index
  // outside the counts, and Error when the file cannot be read (it was closed,
  // or cut since it was opened) or there is no memory for the values.
  // y_into() and y_complex_into() fill the caller's buffer, which must hold
  // exactly values() elements (std::invalid_argument otherwise).
  size_t values() const;  // points() * values_per_point()
  std::vector<float> y(int scan, int row, int column) const;
  std::vector<std::complex<float>> y_complex(int scan, int row, int column) const;
  void y_into(int scan, int row, int column, std::span<float> out) const;
  void y_complex_into(int scan, int row, int column, std::span<std::complex<float>> out) const;
  // Part of one vector: the values of points first, first + 1, ... read from
  // the file alone (one read of just their bytes), as many points as `out`
  // holds values for (values_per_point() values each): a scan or a slice of
  // one of any file's size, in memory for just those points.
  // std::invalid_argument when out.size() is not a whole number of points,
  // std::out_of_range when the points run outside 0 .. points() - 1;
  // otherwise as y_into().
  void y_into(int scan, int row, int column, int32_t first, std::span<float> out) const;
  void y_complex_into(int scan, int row, int column, int32_t first, std::span<std::complex<float>> out) const;

 private:
  friend class File;
  int64_t vector_offset(int scan, int row, int column) const;
  void read_elements(int scan, int row, int column, size_t first, float* out, size_t count) const;
  void check_points(int32_t first, size_t values) const;

  std::shared_ptr<const Image> image_;
  int index_ = 0;
  NqxDataHeader header_{};  // to save
  NqxDataHeader stored_{};  // as read
  int32_t scans_ = 1;
  std::string x_unit_, y_unit_;
  ValidRange valid_{0, 0};
  std::string x_quantity_ = "x";
  ValueUnit value_unit_;
};

// A sound NQX file. Opening it reads and checks its headers and directory;
// the values stay in the file until a DataSet reads them, so a regular file
// stays open while a File or one of its DataSets refers to it (or until
// close()). Copies share the file; a DataSet stays valid after its File is
// gone.
class NQX_API File {
 public:
  // Opens the file and checks it; throws Error. A regular file is read as far
  // as its layout needs (its head: every record up to the y data); any other
  // source (a pipe, a device) whole, up to the largest size an NQX file can
  // have.
  static File open(const std::filesystem::path& path);
  // The same for the bytes of a file; `name` starts the error texts.
  static File from_bytes(std::span<const unsigned char> bytes, const std::string& name = "");

  const std::string& name() const { return name_; }
  const NqxFileHeader& file_header() const { return file_header_; }
  const NqxMeasHeader& measurement() const { return measurement_; }
  // The date and time of the measurement from the file header's year,
  // month_day and hour_minute; none when they hold no date (all 0, as in a
  // file whose source recorded none, or no day of the calendar).
  std::optional<Timestamp> timestamp() const;
  const std::vector<NqxVectorHeader>& vectors() const { return vectors_; }
  const std::vector<NqxChannelHeader>& channels() const { return channels_; }
  // The scan header when the file header refers to one.
  const std::optional<NqxScanHeader>& scan_header() const { return scan_header_; }
  // The scan variable's value of each of its scan_count scans (10TONQX's
  // scan numbers 1, 2, 3 ...), in the unit of scan_header()->scan_var_unit;
  // empty without a scan header.
  const std::vector<double>& scan_values() const { return scan_values_; }
  const std::vector<DataSet>& data() const { return data_; }
  // True when records of the older revision were brought to the current layout.
  bool upgraded() const { return upgraded_; }
  // The file's bytes in the current layout, in file order (big-endian),
  // values included (read from the file); throws Error as DataSet::y().
  std::vector<unsigned char> bytes() const;

  // --- Editing and saving ---------------------------------------------------
  //
  // The records above are copies of those read, and can be edited through the
  // accessors below and DataSet::header() before the file is saved:
  //
  //   nqx::File file = nqx::File::open("1.DAT");
  //   file.channels()[0].point_number = 7;
  //   file.save("1.DAT", /*overwrite=*/true);
  //
  // An edit changes what save() writes, not what the File reads. The lists
  // keep the lengths the file gives them, and the scan header its presence.
  NqxFileHeader& file_header() { return file_header_; }
  NqxMeasHeader& measurement() { return measurement_; }
  std::span<NqxVectorHeader> vectors() { return vectors_; }
  std::span<NqxChannelHeader> channels() { return channels_; }
  std::optional<NqxScanHeader>& scan_header() { return scan_header_; }
  std::span<DataSet> data() { return data_; }

  // The file's bytes with the edits: each field that differs from the file as
  // read is stored there, every other byte is as bytes() gives it, so that an
  // unedited file gives its own bytes. Throws Error when the edited file is
  // not sound ("a.nqx as edited: ..." and its first problem), or as bytes().
  std::vector<unsigned char> saved_bytes() const;
  // Writes saved_bytes() as the file `path`, as the converters write theirs:
  // into a temporary file that takes the name once it is complete and
  // synced, then the folder synced. An existing file is replaced only when
  // `overwrite` is true; a failure leaves no file behind and an existing one
  // as it was. Throws Error with the converters' texts ("File 'a.nqx'
  // exists"); `path` may be the file this File was read from. The values
  // are copied from the file a piece at a time, in memory for that piece only.
  void save(const std::filesystem::path& path, bool overwrite = false) const;
  // Closes the file: values not read yet can no longer be read (Error) by this
  // File, its copies or its DataSets. Nothing to do for a file read whole.
  void close();

 private:
  File() = default;
  static File from_image(std::shared_ptr<Image> image, const std::string& name);
  // Stores the edits over `bytes`, the file from its start (all of it, or
  // its head) of `size` bytes, and checks the result; false when the check
  // needed more bytes than are given. Throws Error when it is not sound.
  bool store_edits_over(std::vector<unsigned char>& bytes, int32_t size) const;

  std::shared_ptr<const Image> image_;
  std::string name_;
  bool upgraded_ = false;
  NqxFileHeader file_header_{};
  NqxMeasHeader measurement_{};
  std::vector<NqxVectorHeader> vectors_;
  std::vector<NqxChannelHeader> channels_;
  std::optional<NqxScanHeader> scan_header_;
  std::vector<double> scan_values_;
  std::vector<DataSet> data_;
};

// The layout problems of a file, one text each, empty when it is sound: the
// lines of nqxdump --check, each after the file's name as in File::open's
// error ("cut.nqx: y data at 1190: outside the file (1000 bytes)"); of bytes
// without a name. Reads no more of the file than its layout needs. Throws
// Error when the file cannot be read.
NQX_API std::vector<std::string> check(const std::filesystem::path& path);
NQX_API std::vector<std::string> check(std::span<const unsigned char> bytes);

// A text field of a record: its characters up to the first NUL or the end of
// the field.
NQX_API std::string text_of(const char* field, size_t size);

}  // namespace nqx
