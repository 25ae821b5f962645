#include <cstring>
#include <utility>

#include "frame/message_text.h"
#include "nqx/accessors.h"
#include "nqx/byte_order.h"
#include "nqx/layout.h"
#include "nqx/lists.h"
#include "nqx/nqx.h"
#include "nqx/source.h"
#include "nqx/timestamp.h"
#include "nqx/unit_labels.h"
#include "nqx/upgrade.h"
#include "nqx/valid_points.h"
#include "nqx/values.h"

namespace nqx {

struct Image {
  std::vector<unsigned char> bytes;
  NqxImage view() const { return {bytes.data(), static_cast<int32_t>(bytes.size())}; }
};

namespace {

// A record of the image in host order; the image is sound, so the record's
// fixed part lies inside it.
template <typename Record>
Record host_record(const unsigned char* at, void (*swap)(Record*)) {
  Record record;
  std::memcpy(&record, at, sizeof record);
  swap(&record);
  return record;
}

// The image to read: the file itself, or its upgrade when it holds records of
// the older layout.
std::shared_ptr<Image> current_image(std::vector<unsigned char> bytes, bool* upgraded) {
  auto image = std::make_shared<Image>();
  std::vector<unsigned char> wider =
      upgraded_image({bytes.data(), static_cast<int32_t>(bytes.size())});
  *upgraded = !wider.empty();
  image->bytes = *upgraded ? std::move(wider) : std::move(bytes);
  return image;
}

std::vector<unsigned char> copy_of(std::span<const unsigned char> bytes, const std::string& name) {
  if (bytes.size() > static_cast<size_t>(kLargestFileSize)) too_large(name.empty() ? "the bytes" : name);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> problems_of(std::vector<unsigned char> bytes) {
  bool upgraded = false;
  const std::shared_ptr<Image> image = current_image(std::move(bytes), &upgraded);
  return check_layout(image->view()).problems();
}

}  // namespace

std::string text_of(const char* field, size_t size) { return {field, strnlen(field, size)}; }

std::string DataSet::label() const {
  return text_of(header_.data_label, sizeof header_.data_label);
}

std::vector<double> DataSet::x(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) {
    throw std::out_of_range("data set " + std::to_string(index_) + ": no vector in row " +
                            std::to_string(row) + ", column " + std::to_string(column));
  }
  return x_values(image_->view(), static_cast<int16_t>(index_), static_cast<int16_t>(row),
                  static_cast<int16_t>(column));
}

const unsigned char* DataSet::values_of(int scan, int row, int column) const {
  if (scan < 0 || scan >= scans_ || row < 0 || row >= rows() || column < 0 ||
      column >= columns()) {
    throw std::out_of_range("data set " + std::to_string(index_) + ": no vector in scan " +
                            std::to_string(scan) + ", row " + std::to_string(row) +
                            ", column " + std::to_string(column));
  }
  const unsigned char* values =
      y_vector_address(image_->view(), static_cast<int16_t>(index_), static_cast<int16_t>(row),
                       static_cast<int16_t>(column), static_cast<int16_t>(scan));
  // The check has found every vector inside the y data.
  if (values == nullptr) throw Error("data set " + std::to_string(index_) + ": vector outside the y data");
  return values;
}

std::vector<float> DataSet::y(int scan, int row, int column) const {
  if (is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) +
                           " holds complex values: use y_complex()");
  }
  const unsigned char* values = values_of(scan, row, column);
  const size_t count = static_cast<size_t>(std::max(0, points() * values_per_point()));
  const int32_t element = element_size(header_.y_data_format);
  std::vector<float> y(count);
  for (size_t i = 0; i < count; ++i) {
    y[i] = static_cast<float>(element_value(values + i * element, header_.y_data_format));
  }
  return y;
}

std::vector<std::complex<float>> DataSet::y_complex(int scan, int row, int column) const {
  if (!is_complex()) {
    throw std::logic_error("data set " + std::to_string(index_) + " holds real values: use y()");
  }
  const unsigned char* values = values_of(scan, row, column);
  const size_t count = static_cast<size_t>(std::max(0, points() * values_per_point()));
  const int32_t element = element_size(header_.y_data_format);
  const int16_t format = header_.y_data_format;
  std::vector<std::complex<float>> y(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* pair = values + 2 * i * element;
    y[i] = {static_cast<float>(element_value(pair, format)),
            static_cast<float>(element_value(pair + element, format))};
  }
  return y;
}

File File::open(const std::filesystem::path& path) {
  bool upgraded = false;
  std::shared_ptr<Image> image = current_image(read_source(path), &upgraded);
  File file = from_image(std::move(image), path.string());
  file.upgraded_ = upgraded;
  return file;
}

File File::from_bytes(std::span<const unsigned char> bytes, const std::string& name) {
  bool upgraded = false;
  std::shared_ptr<Image> image = current_image(copy_of(bytes, name), &upgraded);
  File file = from_image(std::move(image), name);
  file.upgraded_ = upgraded;
  return file;
}

File File::from_image(std::shared_ptr<Image> image, const std::string& name) {
  const NqxImage view = image->view();
  const std::vector<std::string> problems = check_layout(view).problems();
  if (!problems.empty()) {
    throw Error(name.empty() ? problems.front() : frame::printable_text(name.c_str()) + ": " + problems.front());
  }

  File file;
  file.image_ = image;
  file.name_ = name;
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
  }
  ListWalker headers(view, NqxList::data_headers);
  while (const unsigned char* header = headers.next()) {
    DataSet set;
    set.image_ = image;
    set.index_ = headers.index() - 1;
    set.header_ = host_record(header, swap_data_header);
    set.scans_ = scans_of(view, header);
    set.x_unit_ = x_unit_label(view, static_cast<int16_t>(set.index_));
    set.y_unit_ = y_unit_label(view, static_cast<int16_t>(set.index_));
    set.valid_ = valid_points(view, header);
    file.data_.push_back(std::move(set));
  }
  return file;
}

std::optional<Timestamp> File::timestamp() const {
  return timestamp_of(file_header_.year, file_header_.month_day, file_header_.hour_minute);
}

std::span<const unsigned char> File::bytes() const { return image_->bytes; }

std::vector<std::string> check(const std::filesystem::path& path) {
  return problems_of(read_source(path));
}

std::vector<std::string> check(std::span<const unsigned char> bytes) {
  return problems_of(copy_of(bytes, ""));
}

}  // namespace nqx
