#include "nqx/upgrade.h"

#include <algorithm>
#include <cstddef>

#include "nqx/byte_order.h"
#include "nqx/layout.h"

namespace nqx {
namespace {

int32_t current_size(int16_t type) {
  switch (type) {
    case NQX_MEAS_HEADER: return NQX_MEAS_HEADER_SIZE;
    case NQX_DATA_HEADER: return NQX_DATA_HEADER_SIZE;
    case NQX_CHANNEL_HEADER: return NQX_CHANNEL_HEADER_SIZE;
    default: return 0;
  }
}

// A record of the older layout, whole inside the bytes held. One that the
// file holds but its head does not is noted (fits), so that the file is read
// whole and widened as a whole.
bool is_older(NqxImage image, const WalkedRecord& record) {
  const int32_t older = older_size(record.type);
  return older > 0 && record.size >= older && record.size < current_size(record.type) &&
         fits(image, record.offset, record.size);
}

// Where a byte of the old image lies in the new one: behind every record
// before it that grew.
class OffsetMap {
 public:
  void grow(int32_t at, int32_t by) {
    starts_.push_back(at);
    moved_.push_back((moved_.empty() ? 0 : moved_.back()) + by);
  }
  int64_t total() const { return moved_.empty() ? 0 : moved_.back(); }
  int64_t map(int32_t offset) const {
    // The records that start before the offset.
    const auto before = std::lower_bound(starts_.begin(), starts_.end(), offset) - starts_.begin();
    return before == 0 ? offset : offset + moved_[static_cast<size_t>(before) - 1];
  }

 private:
  std::vector<int32_t> starts_;
  std::vector<int64_t> moved_;
};

// An offset field that is not -1 follows the bytes it names.
void move_offset(unsigned char* field, const OffsetMap& map) {
  const int32_t offset = load_be32(field);
  if (offset != NQX_ABSENT) store_be32(field, static_cast<int32_t>(map.map(offset)));
}

// Measurement, data, vector and channel headers carry an attached record
// offset right after their prefix.
constexpr size_t kAttachedField = offsetof(NqxMeasHeader, attached_record_offset);
constexpr size_t kAttachedEnd = kAttachedField + 4;

bool has_attached_offset(int16_t type) {
  return type >= NQX_MEAS_HEADER && type <= NQX_CHANNEL_HEADER;
}

}  // namespace

int32_t older_size(int16_t type) {
  switch (type) {
    case NQX_MEAS_HEADER: return offsetof(NqxMeasHeader, center_freq);
    case NQX_DATA_HEADER: return offsetof(NqxDataHeader, x_start);
    case NQX_CHANNEL_HEADER: return offsetof(NqxChannelHeader, spare_146);
    default: return 0;
  }
}

std::vector<unsigned char> upgraded_image(NqxImage image) {
  const int32_t held = held_bytes(image);
  if (held < NQX_FORMAT_TAG_SIZE + NQX_FILE_HEADER_SIZE) return {};
  const std::vector<WalkedRecord> walk = walk_records(image);
  OffsetMap map;
  for (const WalkedRecord& record : walk) {
    if (is_older(image, record)) map.grow(record.offset, current_size(record.type) - record.size);
  }
  if (map.total() == 0 || image.size + map.total() > INT32_MAX) return {};

  std::vector<unsigned char> out;
  out.reserve(static_cast<size_t>(held + map.total()));
  const unsigned char* bytes = image.bytes;
  out.insert(out.end(), bytes, bytes + NQX_FORMAT_TAG_SIZE);
  int64_t copied_to = NQX_FORMAT_TAG_SIZE;
  std::vector<size_t> placed;  // where each walked record starts in `out`
  for (const WalkedRecord& record : walk) {
    placed.push_back(out.size());
    const int64_t record_end = int64_t{record.offset} + record.size;
    // A record that runs past the bytes held is copied only as far as they
    // go, and that differs from a copy of the whole file: a head that holds
    // less than the file is not enough.
    if (record_end > held && held < image.size && image.needed_more != nullptr) *image.needed_more = true;
    const int64_t end = std::min<int64_t>(record_end, held);
    out.insert(out.end(), bytes + record.offset, bytes + end);
    copied_to = end;
    if (is_older(image, record)) {
      const size_t start = placed.back();
      out.resize(start + static_cast<size_t>(current_size(record.type)));
      upgrade_record(out.data() + start, current_size(record.type));
    }
  }
  out.insert(out.end(), bytes + copied_to, bytes + held);

  for (size_t field = offsetof(NqxFileHeader, data_header_offset); field < NQX_FILE_HEADER_SIZE;
       field += 4) {
    move_offset(out.data() + NQX_FORMAT_TAG_SIZE + field, map);
  }
  for (size_t i = 0; i < walk.size(); ++i) {
    if (has_attached_offset(walk[i].type) && walk[i].size >= int32_t{kAttachedEnd} &&
        placed[i] + kAttachedEnd <= out.size()) {
      move_offset(out.data() + placed[i] + kAttachedField, map);
    }
  }
  sync_all_records(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

}  // namespace nqx
