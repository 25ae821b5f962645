#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/message_text.h"
#include "nqx/accessors.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqx/lists.h"
#include "nqx/quantities.h"
#include "nqx/nqx.h"
#include "nqx/source.h"
#include "nqx/timestamp.h"
#include "nqx/unit_labels.h"
#include "nqx/upgrade.h"
#include "nqx/valid_points.h"
#include "nqx/values.h"
#include "nqx/vectors.h"

namespace nqx {

namespace {

// A record of the image in host order; the image is sound, so the record's
// fixed part lies inside its head.
template <typename Record>
Record host_record(const unsigned char* at, void (*swap)(Record*)) {
  // Copied out with memcpy because a record may lie at any address in the image, and so that the
  // swap leaves the image in file order.
  Record record;
  std::memcpy(&record, at, sizeof record);
  swap(&record);
  return record;
}

std::vector<unsigned char> copy_of(std::span<const unsigned char> bytes, const std::string& name) {
  // The size is tested before any memory is requested.
  if (bytes.size() > static_cast<size_t>(kLargestFileSize)) too_large(name.empty() ? "the bytes" : name);
  std::vector<unsigned char> copy = allocate_bytes(bytes.size(), name.empty() ? "the bytes" : name);
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  return copy;
}

// The problems of the check, each after the name when there is one, as an
// error line and nqxdump --check show them.
std::vector<std::string> named_problems(const LayoutReport& report, const std::string& name) {
  std::vector<std::string> problems = report.problems();
  // Without a name the problems stay as the report words them, with no empty prefix.
  if (!name.empty()) {
    for (std::string& problem : problems) problem = base::printable_text(name.c_str()) + ": " + problem;
  }
  return problems;
}

}  // namespace

// Stops at the field's width when there is no NUL.
std::string text_of(const char* field, size_t size) { return {field, strnlen(field, size)}; }

std::string DataSet::label() const {
  return text_of(stored_.data_label, sizeof stored_.data_label);
}

std::vector<double> DataSet::x(int row, int column) const {
  // Tested as int, before the casts below: a row of 65536 would narrow to 0 and silently select
  // the first row.
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) {
    throw std::out_of_range("data set " + std::to_string(index_) + ": no vector in row " +
                            std::to_string(row) + ", column " + std::to_string(column));
  }
  return x_values(image_->view(), static_cast<int16_t>(index_), static_cast<int16_t>(row),
                  static_cast<int16_t>(column));
}

int64_t DataSet::vector_offset(int scan, int row, int column) const {
  // As in x(), the test must precede the narrowing casts.
  if (scan < 0 || scan >= scans_ || row < 0 || row >= rows() || column < 0 ||
      column >= columns()) {
    throw std::out_of_range("data set " + std::to_string(index_) + ": no vector in scan " +
                            std::to_string(scan) + ", row " + std::to_string(row) +
                            ", column " + std::to_string(column));
  }
  const int64_t offset =
      y_vector_offset(image_->view(), static_cast<int16_t>(index_), static_cast<int16_t>(row),
                      static_cast<int16_t>(column), static_cast<int16_t>(scan));
  // The check has found every vector inside the y data.
  if (offset < 0) throw Error("data set " + std::to_string(index_) + ": vector outside the y data");
  return offset;
}

// A negative product becomes 0; converted directly it would turn into a huge size. A complex value
// counts as one here.
size_t DataSet::values() const { return static_cast<size_t>(std::max(0, points() * values_per_point())); }

void DataSet::read_elements(int scan, int row, int column, size_t first, float* out, size_t count) const {
  const int64_t offset = vector_offset(scan, row, column);
  const int16_t format = stored_.y_data_format;
  const auto element = static_cast<int64_t>(element_size(format));
  image_->read_elements(offset + static_cast<int64_t>(first) * element, format, count, out);
}

void DataSet::check_points(int32_t first, size_t values) const {
  const auto per_point = static_cast<size_t>(std::max(1, values_per_point()));
  if (values % per_point != 0) {
    throw std::invalid_argument("data set " + std::to_string(index_) + ": " + std::to_string(values) +
                                " values are not a whole number of points of " + std::to_string(per_point));
  }
  const size_t count = values / per_point;
  if (first < 0 || first > points() || count > static_cast<size_t>(points() - first)) {
    throw std::out_of_range("data set " + std::to_string(index_) + ": no points " + std::to_string(first) +
                            " to " + std::to_string(static_cast<int64_t>(first) + static_cast<int64_t>(count) - 1) +
                            " in a vector of " + std::to_string(points()));
  }
}

void DataSet::y_into(int scan, int row, int column, std::span<float> out) const {
  if (is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds complex values: use y_complex_into()");
  }
  if (out.size() != values()) {
    throw std::invalid_argument("data set " + std::to_string(index_) + ": a vector holds " +
                                std::to_string(values()) + " values, not " + std::to_string(out.size()));
  }
  read_elements(scan, row, column, 0, out.data(), out.size());
}

void DataSet::y_complex_into(int scan, int row, int column, std::span<std::complex<float>> out) const {
  if (!is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds real values: use y_into()");
  }
  if (out.size() != values()) {
    throw std::invalid_argument("data set " + std::to_string(index_) + ": a vector holds " +
                                std::to_string(values()) + " values, not " + std::to_string(out.size()));
  }
  // A complex float is its real and imaginary parts, one after the other.
  read_elements(scan, row, column, 0, reinterpret_cast<float*>(out.data()), 2 * out.size());
}

void DataSet::y_into(int scan, int row, int column, int32_t first, std::span<float> out) const {
  if (is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds complex values: use y_complex_into()");
  }
  check_points(first, out.size());
  read_elements(scan, row, column, static_cast<size_t>(first) * static_cast<size_t>(values_per_point()), out.data(),
                out.size());
}

void DataSet::y_complex_into(int scan, int row, int column, int32_t first,
                             std::span<std::complex<float>> out) const {
  if (!is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds real values: use y_into()");
  }
  check_points(first, out.size());
  // Two elements, real and imaginary, for each value.
  read_elements(scan, row, column, 2 * static_cast<size_t>(first) * static_cast<size_t>(values_per_point()),
                reinterpret_cast<float*>(out.data()), 2 * out.size());
}

namespace {

// A vector of `count` values; Error when there is no memory for it.
template <typename Value>
std::vector<Value> values_vector(size_t count, const std::string& name) {
  // Turns a failed allocation into the library's Error with the size in bytes: 513 complex floats
  // make 513 * 8 = 4104.
  try {
    return std::vector<Value>(count);
  } catch (const std::bad_alloc&) {
    throw Error((name.empty() ? "" : base::printable_text(name.c_str()) + ": ") +
                "Memory allocation failed for " + std::to_string(count * sizeof(Value)) + " bytes");
  }
}

}  // namespace

std::vector<float> DataSet::y(int scan, int row, int column) const {
  // y_into() would refuse this as well, but checking here comes before the allocation and lets the
  // message name the matching call, y_complex().
  if (is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) +
                           " holds complex values: use y_complex()");
  }
  std::vector<float> y = values_vector<float>(values(), image_->name);
  y_into(scan, row, column, y);
  return y;
}

std::vector<std::complex<float>> DataSet::y_complex(int scan, int row, int column) const {
  if (!is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds real values: use y()");
  }
  std::vector<std::complex<float>> y = values_vector<std::complex<float>>(values(), image_->name);
  y_complex_into(scan, row, column, y);
  return y;
}

File File::open(const std::filesystem::path& path) {
  auto image = std::make_shared<Image>();
  // Assigns only the HeldImage part of the shared Image.
  static_cast<HeldImage&>(*image) = hold_file(path);
  image->name = path.string();
  return from_image(std::move(image), path.string());
}

File File::from_bytes(std::span<const unsigned char> bytes, const std::string& name) {
  auto image = std::make_shared<Image>();
  // The bytes are copied first, so the caller may release its own once this returns.
  static_cast<HeldImage&>(*image) = hold_bytes(copy_of(bytes, name));
  image->name = name;
  return from_image(std::move(image), name);
}

File File::from_image(std::shared_ptr<Image> image, const std::string& name) {
  const NqxImage view = image->view();
  const std::vector<std::string> problems = named_problems(image->report, name);
  if (!problems.empty()) throw Error(problems.front(), 0, name, 0, Error::Kind::not_sound);

  File file;
  file.image_ = image;
  file.name_ = name;
  file.upgraded_ = image->upgraded;
  file.file_header_ = host_record(nqx::file_header(view), swap_file_header);
  file.measurement_ = host_record(meas_header_of(view), swap_meas_header);
  for (const unsigned char* vector : list_records(view, NqxList::vector_headers)) {
    file.vectors_.push_back(host_record(vector, swap_vector_header));
  }
  for (const unsigned char* channel : list_records(view, NqxList::channel_headers)) {
    file.channels_.push_back(host_record(channel, swap_channel_header));
  }
  if (const unsigned char* scan = scan_header_of(view)) {
    file.scan_header_ = host_record(scan, swap_scan_header);
    // The check has found a value for each scan inside the file's head.
    const int16_t format = file.scan_header_->scan_var_format;
    file.scan_values_.resize(static_cast<size_t>(std::max<int32_t>(file.scan_header_->scan_count, 0)));
    decode_elements(scan + NQX_SCAN_HEADER_SIZE, format, file.scan_values_);
  }
  ListWalker headers(view, NqxList::data_headers);
  while (const unsigned char* header = headers.next()) {
    DataSet set;
    set.image_ = image;
    set.index_ = headers.index() - 1;
    set.stored_ = host_record(header, swap_data_header);
    set.header_ = set.stored_;
    set.scans_ = scans_of(view, header);
    set.x_unit_ = x_unit_label(view, static_cast<int16_t>(set.index_));
    set.y_unit_ = y_unit_label(view, static_cast<int16_t>(set.index_));
    set.valid_ = valid_points(view, header);
    set.x_quantity_ = x_quantity_name(x_quantity(view, static_cast<int16_t>(set.index_)));
    set.value_unit_ = value_unit(view, static_cast<int16_t>(set.index_));
    file.data_.push_back(std::move(set));
  }
  return file;
}

std::string DataSet::x_si_unit(bool plain) const {
  const int8_t* exponents = stored_.x_unit.exponents;
  return plain ? si_unit_plain(exponents) : si_unit(exponents);
}

std::string DataSet::y_si_unit(bool plain) const {
  if (!value_unit_.known) return "";
  return plain ? si_unit_plain(value_unit_.exponents) : si_unit(value_unit_.exponents);
}

DecibelReference DataSet::db_reference() const { return decibel_reference(value_unit_); }

DecibelReference DataSet::db_reference(double amplitude) const { return decibel_reference(value_unit_, amplitude); }

std::optional<Timestamp> File::timestamp() const {
  return timestamp_of(file_header_.year, file_header_.month_day, file_header_.hour_minute);
}

std::vector<unsigned char> File::bytes() const { return image_->whole(); }

void File::close() {
  // An image without a source has nothing to close. The image is shared, so this also affects the
  // DataSets taken from this File.
  if (image_->source != nullptr) image_->source->close();
}

std::vector<std::string> check(const std::filesystem::path& path) {
  // Layout problems are returned, but an exception from hold_file() passes through to the caller.
  return named_problems(hold_file(path).report, path.string());
}

std::vector<std::string> check(std::span<const unsigned char> bytes) {
  return hold_bytes(copy_of(bytes, "")).report.problems();
}

}  // namespace nqx
