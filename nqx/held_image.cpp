#include "nqx/held_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "nqx/accessors.h"
#include "nqx/byte_order.h"
#include "nqx/nqx.h"
#include "nqx/upgrade.h"
#include "nqx/values.h"

namespace nqx {

namespace {

// Held first of a file whose y data offset lies outside it: the check of
// such a file rarely needs more.
constexpr int64_t kProbeBytes = int64_t{1} << 20;

// The bytes to hold first: the file up to the end of the y data's prefix.
int64_t head_extent(const Source& source) {
  unsigned char start[NQX_FILE_HEADER_AT + NQX_FILE_HEADER_SIZE];
  if (source.size() < static_cast<int64_t>(sizeof start)) return source.size();
  source.read(0, start, sizeof start);
  const int32_t y = load_be32(start + NQX_FILE_HEADER_AT + offsetof(NqxFileHeader, y_data_offset));
  if (y >= 0 && int64_t{y} + NQX_RECORD_HEADER_SIZE <= source.size()) return int64_t{y} + NQX_RECORD_HEADER_SIZE;
  return std::min(source.size(), kProbeBytes);
}

// Elements decoded a piece of this many bytes at a time.
constexpr size_t kDecodePiece = 64 * 1024;

template <typename Number>
void decode_elements(const HeldImage& image, int64_t offset, int16_t format, size_t count, Number* out) {
  if constexpr (std::is_same_v<Number, float>) {
    if (format != NQX_FORMAT_INT16 && format != NQX_FORMAT_INT32 && format != NQX_FORMAT_FLOAT64) {
      // Floats: read straight into the caller's buffer, then swapped in place.
      image.read(offset, out, count * 4);
      if constexpr (std::endian::native == std::endian::little) reverse_floats_in_place(out, count);
      return;
    }
  }
  const size_t element = static_cast<size_t>(element_size(format));
  unsigned char piece[kDecodePiece];
  const size_t per_piece = kDecodePiece / element;
  for (size_t done = 0; done < count; done += per_piece) {
    const size_t n = std::min(per_piece, count - done);
    image.read(offset + static_cast<int64_t>(done * element), piece, n * element);
    for (size_t i = 0; i < n; ++i) out[done + i] = static_cast<Number>(element_value(piece + i * element, format));
  }
}

// Widens records of the older revision and checks the layout; returns false
// when a lookup needed bytes that the head does not hold.
bool widen_and_check(HeldImage& held) {
  bool needed_more = false;
  NqxImage view = held.view();
  view.needed_more = &needed_more;
  std::vector<unsigned char> wider = upgraded_image(view);
  if (!wider.empty()) {
    held.stored_head = held.head;
    const auto growth = static_cast<int32_t>(wider.size() - held.head.size());
    held.head = std::move(wider);
    held.size += growth;
    held.shift = growth;
    held.upgraded = true;
  }
  view = held.view();
  view.needed_more = &needed_more;
  held.report = check_layout(view);
  return !needed_more;
}

}  // namespace

LayoutReport HeldImage::report_as_read() const {
  LayoutReport shown = report;
  if (upgraded) {
    shown.findings.insert(shown.findings.begin(),
                          {false, "records of the older revision, read in the current layout", "", -1, -1});
  }
  return shown;
}

void HeldImage::read(int64_t offset, void* out, size_t length) const {
  if (length == 0) return;  // `out` may then be the null data() of an empty buffer
  auto* at = static_cast<unsigned char*>(out);
  const auto in_head = static_cast<int64_t>(head.size());
  if (offset < in_head) {
    const size_t here = std::min(length, static_cast<size_t>(in_head - offset));
    std::memcpy(at, head.data() + offset, here);
    at += here;
    offset += static_cast<int64_t>(here);
    length -= here;
  }
  if (length == 0) return;
  if (source == nullptr) throw Error("read beyond the image");  // the check keeps every read inside
  source->read(offset - shift, at, length);
}

std::vector<unsigned char> HeldImage::whole() const {
  std::vector<unsigned char> bytes = allocate_bytes(static_cast<size_t>(size), source ? source->name() : "");
  read(0, bytes.data(), bytes.size());
  return bytes;
}

void HeldImage::read_elements(int64_t offset, int16_t format, size_t count, float* out) const {
  decode_elements(*this, offset, format, count, out);
}

void HeldImage::read_elements(int64_t offset, int16_t format, size_t count, double* out) const {
  decode_elements(*this, offset, format, count, out);
}

HeldImage hold_file(const std::filesystem::path& path) {
  std::shared_ptr<Source> source = Source::open(path);
  if (!source->is_regular()) return hold_bytes(source->take_bytes());
  HeldImage held;
  int64_t extent = head_extent(*source);
  for (;;) {
    held = HeldImage{};
    held.head = allocate_bytes(static_cast<size_t>(extent), source->name());
    source->read(0, held.head.data(), held.head.size());
    held.size = static_cast<int32_t>(source->size());
    if (extent < source->size()) held.source = source;
    if (widen_and_check(held) || extent == source->size()) return held;
    extent = source->size();  // a record lies behind the head: hold it all
  }
}

HeldImage held_as_is(std::span<const unsigned char> bytes) {
  HeldImage held;
  held.head.assign(bytes.begin(), bytes.end());
  held.size = static_cast<int32_t>(bytes.size());
  return held;
}

HeldImage hold_bytes(std::vector<unsigned char> bytes) {
  HeldImage held;
  held.size = static_cast<int32_t>(bytes.size());
  held.head = std::move(bytes);
  widen_and_check(held);
  return held;
}

}  // namespace nqx
