// File::saved_bytes() and File::save(): the file as read, with the fields that
// were edited stored over it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "nqx/accessors.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqx/lists.h"
#include "nqx/nqx.h"
#include "nqx/output.h"

namespace nqx {

namespace {

// The fields of `edited` that differ from the record at `at` (file order) as
// it reads in host order, stored there.
template <typename Record>
void store_edits(const Record& edited, int16_t type, unsigned char* at) {
  // `type` must be the code that belongs to `Record`, because its field table drives both the swap
  // and the comparison.
  const std::span<const Field> fields = record_fields(type)->fields;
  Record original;
  // The swap works on a copy, so the bytes at `at` stay in file order.
  std::memcpy(&original, at, sizeof original);
  swap_fields(fields, &original);
  store_changed_fields(fields, &edited, &original, at);
}

// Where each record lies in the bytes as read, before any edit is stored.
struct RecordPlaces {
  int32_t meas_header;
  std::vector<int32_t> data_headers, vector_headers, channel_headers;
  // -1 means the file has no scan header; a real place is never negative.
  int32_t scan_header = -1;
};

// Keeps the order of the list, so entry i is the place of its i-th record.
std::vector<int32_t> places_of(NqxImage image, NqxList list) {
  std::vector<int32_t> places;
  for (const unsigned char* record : list_records(image, list)) places.push_back(offset_in(image, record));
  return places;
}

RecordPlaces places_in(NqxImage image) {
  RecordPlaces places;
  places.meas_header = offset_in(image, meas_header_of(image));
  places.data_headers = places_of(image, NqxList::data_headers);
  places.vector_headers = places_of(image, NqxList::vector_headers);
  places.channel_headers = places_of(image, NqxList::channel_headers);
  if (const unsigned char* scan = scan_header_of(image)) places.scan_header = offset_in(image, scan);
  return places;
}

}  // namespace

bool File::store_edits_over(std::vector<unsigned char>& bytes, int32_t size) const {
  bool needed_more = false;
  const NqxImage image{bytes.data(), size, static_cast<int32_t>(bytes.size()), &needed_more};
  const std::string edited = (name_.empty() ? std::string("the file") : base::printable_text(name_.c_str())) + " as edited: ";
  const RecordPlaces places = places_in(image);
  if (needed_more) return false;
  if (scan_header_.has_value() != (places.scan_header >= 0)) {
    throw Error(edited + "a scan header can be edited, not added or removed");
  }
  unsigned char* const at = bytes.data();
  store_edits(file_header_, NQX_FILE_HEADER, at + NQX_FILE_HEADER_AT);
  store_edits(measurement_, NQX_MEAS_HEADER, at + places.meas_header);
  for (size_t i = 0; i < data_.size(); ++i) store_edits(data_[i].header_, NQX_DATA_HEADER, at + places.data_headers[i]);
  for (size_t i = 0; i < vectors_.size(); ++i) store_edits(vectors_[i], NQX_VECTOR_HEADER, at + places.vector_headers[i]);
  for (size_t i = 0; i < channels_.size(); ++i) {
    store_edits(channels_[i], NQX_CHANNEL_HEADER, at + places.channel_headers[i]);
  }
  if (scan_header_) store_edits(*scan_header_, NQX_SCAN_HEADER, at + places.scan_header);
  const std::vector<std::string> problems = check_layout(image).problems();
  if (needed_more) return false;
  if (!problems.empty()) throw Error(edited + problems.front());
  return true;
}

std::vector<unsigned char> File::saved_bytes() const {
  std::vector<unsigned char> bytes = image_->whole();
  store_edits_over(bytes, static_cast<int32_t>(bytes.size()));
  return bytes;
}

void File::save(const std::filesystem::path& path, bool overwrite) const {
  // The head with the edits, then the rest of the file as it is, a piece at
  // a time; the whole file when the edited head cannot be checked alone.
  std::vector<unsigned char> head = image_->head;
  if (!store_edits_over(head, image_->size)) {
    write_whole_file(path, saved_bytes(), overwrite);
    return;
  }
  FileInPieces file(path, overwrite);
  file.write(head);
  constexpr size_t kPieceBytes = size_t{1} << 20;
  std::vector<unsigned char> piece(std::min(kPieceBytes, static_cast<size_t>(image_->size) - head.size()));
  for (int64_t at = static_cast<int64_t>(head.size()); at < image_->size;) {
    const size_t n = std::min(piece.size(), static_cast<size_t>(image_->size - at));
    image_->read(at, piece.data(), n);
    file.write({piece.data(), n});
    at += static_cast<int64_t>(n);
  }
  file.finish();
}

}  // namespace nqx
