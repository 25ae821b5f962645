// nqx::Builder: a new file of one data set, laid out front to back with the
// head writer.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>
#include <stdexcept>
#include <string>

#include "nqx/byte_order.h"
#include "nqx/defaults.h"
#include "nqx/head_writer.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqx/output.h"
#include "nqx/units.h"
#include "nqx/write.h"

namespace nqx {

namespace {

// The shape's counts are narrowed to signed 16-bit header fields in bytes(), so a larger one would
// not survive the casts there.
constexpr int32_t kMostOfA16BitCount = INT16_MAX;

// The scan values of a new file: its scan numbers 1, 2, 3 ..., counted.
constexpr char kScanUnit[] = "count";

// The count is taken in 64 bits, so that a product such as rows times columns is judged whole
// before anything narrows it.
void check_count(const char* what, int64_t count, int64_t least) {
  if (count < least || count > kMostOfA16BitCount) {
    throw Error("a data set has " + std::to_string(least) + " to " + std::to_string(kMostOfA16BitCount) + " " + what +
                ", not " + std::to_string(count));
  }
}

// The product of rows and columns needs its own check, because the file header counts the vectors
// in 16 bits too: 200 rows and 200 columns pass singly, but their 40000 vectors are refused. Only
// the point count may be 0.
void check_shape(const Shape& shape, size_t values) {
  check_count("scans", shape.scans, 1);
  check_count("rows", shape.rows, 1);
  check_count("columns", shape.columns, 1);
  check_count("vectors in a scan (rows times columns)", int64_t{shape.rows} * shape.columns, 1);
  check_count("points", shape.points, 0);
  // The first factor makes the whole product 64-bit; within the limits above it stays below 2 to
  // the power 45. A complex value counts once here, not as two floats.
  const int64_t needed = int64_t{shape.scans} * shape.rows * shape.columns * shape.points;
  if (static_cast<int64_t>(values) != needed) {
    throw Error("the values are " + std::to_string(values) + ", the shape " + std::to_string(shape.scans) + " x " +
                std::to_string(shape.rows) + " x " + std::to_string(shape.columns) + " x " +
                std::to_string(shape.points) + " holds " + std::to_string(needed));
  }
}

// A unit block for a label: the unit table's row of that label, or a
// dimensionless unit of that name; an empty label gives an empty block of
// factor 1.
NqxUnit unit_of(const std::string& what, const std::string& label) {
  if (label.size() > sizeof(NqxUnit{}.label) - 1) {
    throw Error("the " + what + " '" + label + "' is longer than the " + std::to_string(sizeof(NqxUnit{}.label) - 1) +
                " characters of a unit label");
  }
  for (const char c : label) {
    if (c < 0x20 || c > 0x7E) throw Error("the " + what + " holds a character that is not printable ASCII");
  }
  if (!label.empty() && label.back() == ' ') throw Error("the " + what + " '" + label + "' ends in a blank");
  NqxUnit unit = compound_unit(label);
  std::memset(unit.label, 0, sizeof unit.label);
  std::memcpy(unit.label, label.data(), label.size());
  return unit;
}

// The comparison is bounded by the field's width and is exact, including case: "hz" is not "Hz".
bool is_unit(const NqxUnit& unit, const char* label) { return std::strncmp(unit.label, label, sizeof unit.label) == 0; }

// The domain follows from the label alone. Any other label, an empty one included, gives the
// unspecified code -99.
int16_t x_domain_of(const NqxUnit& x_unit) {
  if (is_unit(x_unit, "Hz")) return NQX_DOMAIN_FREQUENCY;
  if (is_unit(x_unit, "s")) return NQX_DOMAIN_TIME;
  return NQX_UNSPECIFIED;
}

// Row 0 gets point 1, row 1 point 2 and so on. The fields set here must come after
// init_channel_header, which fills the record first.
NqxChannelHeader default_channel(int row, const NqxUnit& y_unit) {
  NqxChannelHeader channel{};
  init_channel_header(&channel);
  channel.point_number = default_point_number(row);
  channel.direction = NQX_DIRECTION_NONE;
  channel.eu_unit = y_unit;
  return channel;
}

}  // namespace

Builder& Builder::values(const float* values, size_t count, Shape shape, bool complex, bool in_place) {
  check_shape(shape, count);
  shape_ = shape;
  complex_ = complex;
  has_y_ = true;
  const size_t floats = complex ? 2 * count : count;
  if (in_place) {
    y_.clear();
    in_place_ = std::span<const float>(values, floats);
  } else {
    y_.assign(values, values + floats);
    in_place_ = {};
  }
  channels_.clear();
  for (int row = 0; row < shape.rows; ++row) channels_.push_back(default_channel(row, y_unit_));
  return *this;
}

Builder& Builder::y(std::span<const float> values, Shape shape) {
  return this->values(values.data(), values.size(), shape, false, false);
}

Builder& Builder::y(std::span<const std::complex<float>> values, Shape shape) {
  // A complex float is its real and imaginary parts, one after the other.
  return this->values(reinterpret_cast<const float*>(values.data()), values.size(), shape, true, false);
}

Builder& Builder::y_in_place(std::span<const float> values, Shape shape) {
  return this->values(values.data(), values.size(), shape, false, true);
}

Builder& Builder::y_in_place(std::span<const std::complex<float>> values, Shape shape) {
  return this->values(reinterpret_cast<const float*>(values.data()), values.size(), shape, true, true);
}

// The length is not compared with the point count until bytes(), so x() and y() may be called in
// either order.
Builder& Builder::x(std::span<const double> values) {
  x_.assign(values.begin(), values.end());
  has_x_ = true;
  return *this;
}

// These two numbers describe the axis only while no x values are given; after x() the stored table
// takes precedence, whichever call came last.
Builder& Builder::x_axis(double start, double increment) {
  x_start_ = start;
  x_increment_ = increment;
  return *this;
}

Builder& Builder::x_unit(const std::string& label) {
  x_unit_ = unit_of("x unit", label);
  return *this;
}

// Channels that exist already are updated and later ones take the unit in values(), so the order
// of the two calls does not matter. A unit set by hand through channel() is overwritten.
Builder& Builder::y_unit(const std::string& label) {
  y_unit_ = unit_of("y unit", label);
  for (NqxChannelHeader& channel : channels_) channel.eu_unit = y_unit_;
  return *this;
}

Builder& Builder::label(const std::string& text) {
  if (text.size() > sizeof(NqxDataHeader{}.data_label) - 1 || text.find('\0') != std::string::npos) {
    throw Error("the label '" + text + "' is longer than the " + std::to_string(sizeof(NqxDataHeader{}.data_label) - 1) +
                " characters of a data label");
  }
  label_ = text;
  return *this;
}

// The reference points into the builder's own list, so changes made through it appear in the next
// bytes().
NqxChannelHeader& Builder::channel(int row) {
  if (row < 0 || static_cast<size_t>(row) >= channels_.size()) {
    throw std::out_of_range("the values have no row " + std::to_string(row));
  }
  return channels_[static_cast<size_t>(row)];
}

Builder& Builder::channel_count(int count) {
  if (count < 0 || count > kMostOfA16BitCount) {
    throw Error("a file has 0 to " + std::to_string(kMostOfA16BitCount) + " channel headers, not " +
                std::to_string(count));
  }
  while (channels_.size() > static_cast<size_t>(count)) channels_.pop_back();
  while (channels_.size() < static_cast<size_t>(count)) {
    channels_.push_back(default_channel(static_cast<int>(channels_.size()), y_unit_));
  }
  return *this;
}

Builder& Builder::scan_values(std::span<const float> values) {
  scan_values_.assign(values.begin(), values.end());
  return *this;
}

Builder& Builder::edit_records(std::function<void(const Records&)> edit) {
  edit_ = std::move(edit);
  return *this;
}

namespace {

// The fields of each record that lay the file out, put back as the builder
// laid them out after a caller's edit.
template <typename Record>
void keep_prefix(const Record& laid_out, Record* edited) {
  edited->record_type = laid_out.record_type;
  edited->record_size = laid_out.record_size;
  edited->attached_record_offset = laid_out.attached_record_offset;
}

void keep_layout(const NqxFileHeader& laid_out, NqxFileHeader* edited) {
  const NqxFileHeader edits = *edited;
  *edited = laid_out;
  edited->producer_code = edits.producer_code;
  edited->year = edits.year;
  edited->month_day = edits.month_day;
  edited->hour_minute = edits.hour_minute;
  std::memcpy(edited->version_label, edits.version_label, sizeof edits.version_label);
}

void keep_layout(const NqxDataHeader& laid_out, NqxDataHeader* edited) {
  keep_prefix(laid_out, edited);
  edited->point_count = laid_out.point_count;
  edited->x_spacing = laid_out.x_spacing;
  edited->x_data_format = laid_out.x_data_format;
  edited->x_per_point = laid_out.x_per_point;
  edited->y_data_format = laid_out.y_data_format;
  edited->y_per_point = laid_out.y_per_point;
  edited->y_is_complex = laid_out.y_is_complex;
  edited->first_vector_index = laid_out.first_vector_index;
  edited->row_count = laid_out.row_count;
  edited->column_count = laid_out.column_count;
  edited->per_scan = laid_out.per_scan;
}

void keep_layout(const NqxScanHeader& laid_out, NqxScanHeader* edited) {
  edited->record_type = laid_out.record_type;
  edited->record_size = laid_out.record_size;
  edited->scan_count = laid_out.scan_count;
  edited->last_scan_index = laid_out.last_scan_index;
  edited->scan_var_format = laid_out.scan_var_format;
}

// The records of the new file, host order, as its head lays them out.
struct HeadRecords {
  NqxFileHeader file{};
  NqxMeasHeader meas{};
  NqxDataHeader data{};
  std::vector<NqxVectorHeader> vectors;
  NqxScanHeader scan{};  // written only for a file of more than one scan
  FileContents contents;
};

// The measurement's valid points: all of them.
NqxMeasHeader meas_header(int32_t points) {
  NqxMeasHeader meas{};
  init_meas_header(&meas);
  meas.start_index = 0;
  meas.stop_index = static_cast<int16_t>(points - 1);
  return meas;
}

// A scan header of `scans` scans, numbered 1, 2, 3 ... unless scan values are
// given.
NqxScanHeader scan_header(int32_t scans) {
  NqxScanHeader scan{};
  init_scan_header(&scan);
  scan.record_size = NQX_SCAN_HEADER_SIZE + 4 * scans;
  scan.scan_count = static_cast<int16_t>(scans);
  scan.last_scan_index = static_cast<int16_t>(scans - 1);
  scan.scan_order = 1;
  set_unit(&scan.scan_var_unit, UNIT_NONE);
  set_unit_label(&scan.scan_var_unit, kScanUnit);
  return scan;
}

// One vector header per row and column: vector k is row k % rows, column
// k / rows, of the channel of its row.
std::vector<NqxVectorHeader> vector_headers(const Shape& s) {
  std::vector<NqxVectorHeader> vectors(static_cast<size_t>(s.rows * s.columns));
  for (size_t k = 0; k < vectors.size(); ++k) {
    NqxVectorHeader& vector = vectors[k];
    init_vector_header(&vector);
    vector.row_channel = static_cast<int16_t>(static_cast<int32_t>(k) % s.rows);
    vector.column_channel = -1;
    vector.row_power = NQX_POWER_SCALE;
    vector.column_power = 0;
  }
  return vectors;
}

// What the file holds besides its values, for the file header's directory.
FileContents contents_of(const Shape& s, size_t channels, bool has_x, const NqxScanHeader& scan) {
  FileContents contents;
  contents.data_headers = 1;
  contents.vector_headers = static_cast<int16_t>(s.rows * s.columns);
  contents.channel_headers = static_cast<int16_t>(channels);
  contents.scan_header = s.scans > 1;
  contents.scan_header_size = scan.record_size;
  contents.x_data = has_x;
  contents.x_data_size = NQX_RECORD_HEADER_SIZE + 8 * s.points;
  return contents;
}

NqxFileHeader file_header(const FileContents& contents) {
  NqxFileHeader file{};
  init_file_header(&file);
  set_directory(&file, contents);
  return file;
}

// The size of the whole file, `value_bytes` of values after the head of
// `file`; Error beyond what the format can address.
int64_t file_size_of(const NqxFileHeader& file, int64_t value_bytes) {
  const int64_t size = int64_t{file.y_data_offset} + NQX_RECORD_HEADER_SIZE + value_bytes;
  if (size > kLargestFileSize) {
    throw Error("the new file would be " + std::to_string(size) + " bytes, more than an NQX file can be (" +
                std::to_string(kLargestFileSize) + ")");
  }
  return size;
}

// The caller's edit over the records, the fields that lay the file out then
// put back as they were laid out.
void edit_keeping_layout(const std::function<void(const Builder::Records&)>& edit, HeadRecords* r) {
  const HeadRecords laid_out = *r;
  edit({r->file, r->meas, r->data, r->vectors, r->contents.scan_header ? &r->scan : nullptr});
  keep_layout(laid_out.file, &r->file);
  keep_prefix(laid_out.meas, &r->meas);
  keep_layout(laid_out.data, &r->data);
  for (size_t k = 0; k < r->vectors.size(); ++k) keep_prefix(laid_out.vectors[k], &r->vectors[k]);
  keep_layout(laid_out.scan, &r->scan);
}

// The records before the x and y data, in the order of the file: the format
// tag, the headers, and a scanned file's scan header with the scan values
// (1, 2, 3 ... where none were given).
void put_records(HeadWriter& head, const HeadRecords& r, std::span<const NqxChannelHeader> channels,
                 std::span<const float> scan_values) {
  head.format_tag();
  head.put(r.file);
  head.put(r.meas);
  head.put(r.data);
  for (const NqxVectorHeader& vector : r.vectors) head.put(vector);
  for (const NqxChannelHeader& channel : channels) head.put(channel);
  if (!r.contents.scan_header) return;
  head.put(r.scan);
  std::vector<float> numbers(static_cast<size_t>(r.scan.scan_count));
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<float>(i + 1);
  head.put_floats(scan_values.empty() ? std::span<const float>(numbers) : scan_values);
}

// The x data record: one double per point.
void put_x_data(HeadWriter& head, int32_t record_size, std::span<const double> x) {
  head.put(NqxRecordHeader{NQX_X_DATA, record_size});
  for (const double value : x) {
    unsigned char element[8];
    store_be_double(element, value);
    head.put_bytes(element, 8);
  }
}

}  // namespace

void Builder::check_counts() const {
  if (!has_y_) throw Error("a new file needs its values");
  if (!scan_values_.empty() && scan_values_.size() != static_cast<size_t>(shape_.scans)) {
    throw Error("the scan values are " + std::to_string(scan_values_.size()) + ", one per scan is " +
                std::to_string(shape_.scans));
  }
  if (has_x_ && x_.size() != static_cast<size_t>(shape_.points)) {
    throw Error("the x values are " + std::to_string(x_.size()) + ", one per point is " +
                std::to_string(shape_.points));
  }
}

NqxDataHeader Builder::data_header() const {
  const int32_t points = shape_.points;
  NqxDataHeader data{};
  init_data_header(&data);
  std::memset(data.data_label, 0, sizeof data.data_label);
  std::memcpy(data.data_label, label_.data(), label_.size());
  data.x_domain = x_domain_of(x_unit_);
  data.data_type = NQX_UNSPECIFIED;
  data.point_count = static_cast<int16_t>(points);
  data.last_valid_index = static_cast<int16_t>(points - 1);
  data.x_start = has_x_ && points > 0 ? x_.front() : x_start_;
  data.x_increment = has_x_ && points > 1 ? (x_.back() - x_.front()) / (points - 1) : x_increment_;
  data.x_start_f = static_cast<float>(data.x_start);
  data.x_increment_f = static_cast<float>(data.x_increment);
  data.x_spacing = has_x_ ? NQX_X_HEADER_TABLE : NQX_X_LINEAR;
  data.x_data_format = NQX_FORMAT_FLOAT64;
  data.x_per_point = has_x_ ? 1 : 0;
  data.y_data_format = NQX_FORMAT_FLOAT32;
  data.y_per_point = 1;
  data.y_is_complex = complex_ ? 1 : 0;
  data.y_is_normalized = 0;
  data.y_is_power = 0;
  data.y_is_valid = 1;
  data.first_vector_index = 0;
  data.row_count = static_cast<int16_t>(shape_.rows);
  data.column_count = static_cast<int16_t>(shape_.columns);
  data.x_unit = x_unit_;
  data.y_unit_valid = y_unit_.label[0] != '\0' ? 1 : 0;
  data.y_unit = y_unit_;
  data.per_scan = shape_.scans > 1 ? 1 : 0;
  data.freq_domain_flag = data.x_domain == NQX_DOMAIN_FREQUENCY ? 1 : 0;
  return data;
}

std::vector<unsigned char> Builder::head(int64_t* file_size) const {
  check_counts();
  HeadRecords records;
  records.meas = meas_header(shape_.points);
  records.data = data_header();
  records.vectors = vector_headers(shape_);
  records.scan = scan_header(shape_.scans);
  records.contents = contents_of(shape_, channels_.size(), has_x_, records.scan);
  records.file = file_header(records.contents);
  const int64_t value_bytes = int64_t{4} * static_cast<int64_t>(y_values().size());
  *file_size = file_size_of(records.file, value_bytes);
  if (edit_) edit_keeping_layout(edit_, &records);

  std::vector<unsigned char> bytes(static_cast<size_t>(*file_size - value_bytes));
  HeadWriter head(bytes);
  put_records(head, records, channels_, scan_values_);
  if (has_x_) put_x_data(head, records.contents.x_data_size, x_);
  head.put(NqxRecordHeader{NQX_Y_DATA, static_cast<int32_t>(NQX_RECORD_HEADER_SIZE + value_bytes)});
  return bytes;
}

namespace {

// The values in the file's order and byte order, a piece of at most
// kPieceBytes at a time given to `take`. The vectors of each scan lie column
// by column, the vector of row r and column c at ordinal c * rows + r.
constexpr size_t kPieceBytes = size_t{1} << 20;

template <typename Take>
void values_in_file_order(std::span<const float> y, const Shape& s, bool complex, Take take) {
  const size_t per_vector = static_cast<size_t>(s.points) * (complex ? 2 : 1);
  std::vector<unsigned char> piece(kPieceBytes);
  size_t used = 0;
  for (int32_t scan_index = 0; scan_index < s.scans; ++scan_index) {
    for (int32_t c = 0; c < s.columns; ++c) {
      for (int32_t r = 0; r < s.rows; ++r) {
        const size_t vector = (static_cast<size_t>(scan_index) * s.rows + r) * s.columns + c;
        const float* values = y.data() + vector * per_vector;
        for (size_t i = 0; i < per_vector; ++i) {
          store_be_float(piece.data() + used, values[i]);
          used += 4;
          if (used == piece.size()) {
            take(std::span<const unsigned char>(piece.data(), used));
            used = 0;
          }
        }
      }
    }
  }
  if (used > 0) take(std::span<const unsigned char>(piece.data(), used));
}

// The layout problems of a new file, as its head shows them.
void check_new_file(std::span<const unsigned char> head, int64_t file_size) {
  bool needed_more = false;
  const NqxImage image{head.data(), static_cast<int32_t>(file_size), static_cast<int32_t>(head.size()), &needed_more};
  const std::vector<std::string> problems = check_layout(image).problems();
  // The head holds every record: the check needs none of the values.
  if (needed_more) throw std::logic_error("the check of a new file needs more than its head");
  if (!problems.empty()) throw Error("the new file: " + problems.front());
}

}  // namespace

std::vector<unsigned char> Builder::bytes() const {
  int64_t size = 0;
  std::vector<unsigned char> bytes = head(&size);
  check_new_file(bytes, size);
  bytes.reserve(static_cast<size_t>(size));
  values_in_file_order(y_values(), shape_, complex_, [&](std::span<const unsigned char> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  });
  return bytes;
}

void Builder::write(const std::filesystem::path& path, bool overwrite) const {
  int64_t size = 0;
  const std::vector<unsigned char> head_bytes = head(&size);
  check_new_file(head_bytes, size);
  FileInPieces file(path, overwrite);
  file.write(head_bytes);
  values_in_file_order(y_values(), shape_, complex_, [&](std::span<const unsigned char> piece) { file.write(piece); });
  file.finish();
}

}  // namespace nqx
