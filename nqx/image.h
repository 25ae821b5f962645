// A whole NQX file held in memory in file order (big-endian, starting with the
// format tag), and the few reads that every reader of such an image makes: a
// big-endian field of a record, a record's type and size, the file header and
// its fields, and whether a range of bytes lies inside the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nqx/byte_order.h"
#include "nqx/records.h"

namespace nqx {

// The image of a file. Usually all of it is in memory; a file read lazily
// holds only its head (every record, up to the y data's prefix) at `bytes`,
// and its y values stay in the file until they are asked for.
struct NqxImage {
  const unsigned char* bytes;
  int32_t size;  // bytes of the file
  // Bytes of it held at `bytes`, from its start; negative: all of them.
  int32_t held = -1;
  // When not null, set to true by a lookup refused bytes of the file that
  // are not held: the head was not enough for what it looked up.
  bool* needed_more = nullptr;
};

inline int32_t held_bytes(NqxImage image) {
  return image.held < 0 || image.held > image.size ? image.size : image.held;
}

// True when the `length` bytes at `offset` lie inside the file.
inline bool in_file(NqxImage image, int64_t offset, int64_t length) {
  return image.bytes != nullptr && image.size >= 0 && offset >= 0 && length >= 0 && offset <= image.size &&
         length <= image.size - offset;
}

// True when the `length` bytes at `offset` lie inside the file and are held
// in memory, so that they can be read; every read of the image is guarded by
// it. A range of the file that is not held is noted in needed_more.
inline bool fits(NqxImage image, int64_t offset, int64_t length) {
  if (!in_file(image, offset, length)) return false;
  if (length <= held_bytes(image) - offset) return true;
  if (image.needed_more != nullptr) *image.needed_more = true;
  return false;
}

// Of the `length` bytes from `at` (inside the held bytes) on, as many as
// are held, none past the file's end; notes in needed_more when the file has
// more of them than are held. For reads of a record that may run short.
inline int64_t held_within(NqxImage image, const unsigned char* at, int64_t length) {
  const int64_t offset = at - image.bytes;
  const int64_t held = held_bytes(image) - offset > 0 ? held_bytes(image) - offset : 0;
  if (length <= held) return length > 0 ? length : 0;
  if (image.needed_more != nullptr && image.size - offset > held) *image.needed_more = true;
  return held;
}

// Big-endian fields at a byte offset from the start of a record.
inline int16_t be16(const unsigned char* record, size_t field) { return load_be16(record + field); }
inline int32_t be32(const unsigned char* record, size_t field) { return load_be32(record + field); }

// The prefix of a record.
inline int16_t record_type(const unsigned char* record) {
  return be16(record, offsetof(NqxRecordHeader, record_type));
}
inline int32_t record_size(const unsigned char* record) {
  return be32(record, offsetof(NqxRecordHeader, record_size));
}

// The record's offset in the image.
inline int32_t offset_in(NqxImage image, const unsigned char* record) {
  return static_cast<int32_t>(record - image.bytes);
}

// True when the whole file header lies inside the image.
inline bool has_file_header(NqxImage image) { return fits(image, NQX_FILE_HEADER_AT, NQX_FILE_HEADER_SIZE); }

// The file header and its fields; only for an image that has_file_header.
inline const unsigned char* file_header(NqxImage image) { return image.bytes + NQX_FILE_HEADER_AT; }
inline int16_t file_header16(NqxImage image, size_t field) { return be16(file_header(image), field); }
inline int32_t file_header32(NqxImage image, size_t field) { return be32(file_header(image), field); }

}  // namespace nqx
