#include "nqx/vectors.h"

#include <cstddef>

#include "nqx/accessors.h"
#include "nqx/byte_order.h"
#include "nqx/lists.h"

namespace nqx {

namespace {

// Sizes and offsets computed from a file's fields saturate far beyond any
// image, so that no damaged count or size can overflow the arithmetic.
constexpr int64_t kFar = int64_t{1} << 50;
int64_t saturated(__int128 value) {
  return value > kFar ? kFar : value < -kFar ? -kFar
                                             : static_cast<int64_t>(value);
}

// Bytes of n vectors of a data header, without the 32-bit limit.
int64_t wide_vector_bytes(const unsigned char* header, int64_t n) {
  const int64_t points = be16(header, offsetof(NqxDataHeader, point_count));
  const int64_t per_point = be16(header, offsetof(NqxDataHeader, y_per_point));
  const int64_t element = element_size(be16(header, offsetof(NqxDataHeader, y_data_format)));
  const bool complex = be16(header, offsetof(NqxDataHeader, y_is_complex)) != 0;
  return saturated(static_cast<__int128>(n) * points * per_point * element * (complex ? 2 : 1));
}

int64_t vectors_per_scan(const unsigned char* header) {
  return int64_t{be16(header, offsetof(NqxDataHeader, row_count))} *
         be16(header, offsetof(NqxDataHeader, column_count));
}

bool per_scan(const unsigned char* header) {
  return be16(header, offsetof(NqxDataHeader, per_scan)) != 0;
}

// Bytes of one stored x table of a data header.
int64_t x_table_bytes(const unsigned char* header) {
  return int64_t{be16(header, offsetof(NqxDataHeader, point_count))} *
         be16(header, offsetof(NqxDataHeader, x_per_point)) *
         element_size(be16(header, offsetof(NqxDataHeader, x_data_format)));
}

// Where the block of `length` bytes at `offset` from the first value of the
// x or y data record at `record_offset` starts in the file, when it lies
// inside both the record and the file; -1 otherwise.
int64_t data_values_offset(NqxImage image, int32_t record_offset, int64_t offset, int64_t length) {
  if (!fits(image, record_offset, NQX_RECORD_HEADER_SIZE)) return -1;
  const int64_t values_size =
      int64_t{be32(image.bytes + record_offset, offsetof(NqxRecordHeader, record_size))} -
      NQX_RECORD_HEADER_SIZE;
  if (offset < 0 || length < 0 || offset > values_size || length > values_size - offset) {
    return -1;
  }
  const int64_t start = int64_t{record_offset} + NQX_RECORD_HEADER_SIZE + offset;
  return in_file(image, start, length) ? start : -1;
}

// The same block in memory, when it is held.
const unsigned char* data_values_at(NqxImage image, int32_t record_offset, int64_t offset,
                                    int64_t length) {
  const int64_t start = data_values_offset(image, record_offset, offset, length);
  return start >= 0 && fits(image, start, length) ? image.bytes + start : nullptr;
}


}  // namespace

int32_t vector_bytes(const unsigned char* data_header, int32_t n) {
  const int64_t bytes = wide_vector_bytes(data_header, n);
  return (bytes < INT32_MIN || bytes > INT32_MAX) ? -1 : static_cast<int32_t>(bytes);
}

const unsigned char* y_vector_address(NqxImage image, int16_t d, int16_t r, int16_t c,
                                      int16_t s) {
  const int64_t offset = y_vector_offset(image, d, r, c, s);
  if (offset < 0) return nullptr;
  const unsigned char* header = data_header_at(image, d);
  return fits(image, offset, wide_vector_bytes(header, 1)) ? image.bytes + offset : nullptr;
}

int64_t y_vector_offset(NqxImage image, int16_t d, int16_t r, int16_t c, int16_t s) {
  if (!has_file_header(image)) return -1;
  const int32_t y_offset = file_header32(image, offsetof(NqxFileHeader, y_data_offset));
  if (y_offset == NQX_ABSENT) return -1;
  const int16_t header_count = file_header16(image, offsetof(NqxFileHeader, data_header_count));
  if (d < 0 || d >= header_count) return -1;

  int64_t scans = 1;
  bool scan_major = false;
  if (const unsigned char* scan_header = scan_header_of(image)) {
    scans = be16(scan_header, offsetof(NqxScanHeader, scan_count));
    scan_major = be16(scan_header, offsetof(NqxScanHeader, scan_order)) != 0;
  }
  int64_t scan = s;
  if (scan > scans - 1) {
    scan = scans - 1;
  } else if (scan < 0) {
    scan = 0;
  }

  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return -1;
  const int64_t ordinal = vector_ordinal(header, r, c);
  if (ordinal < 0) return -1;

  // A list whose record size is too small to move on by a prefix holds the
  // data headers before the first one read from the bytes of earlier ones:
  // only their vectors have a place in the y data.
  ListWalker headers(image, NqxList::data_headers);
  int64_t offset = 0;
  if (scan_major && per_scan(header)) {
    while (const unsigned char* other = headers.next()) {
      const int16_t i = static_cast<int16_t>(headers.index() - 1);
      const int64_t blocks = (per_scan(other) ? scan : 0) + (i < d ? 1 : 0);
      const int64_t vectors = vectors_per_scan(other) * blocks + (i == d ? ordinal : 0);
      offset = saturated(static_cast<__int128>(offset) + wide_vector_bytes(other, vectors));
    }
    if (headers.end() == ListWalker::End::not_found) return -1;
    if (headers.end() == ListWalker::End::no_progress && headers.index() <= d) return -1;
  } else {
    for (int16_t i = 0; i < d; ++i) {
      const unsigned char* other = headers.next();
      if (other == nullptr) return -1;
      const int64_t vectors = vectors_per_scan(other) * (per_scan(other) ? scans : 1);
      offset = saturated(static_cast<__int128>(offset) + wide_vector_bytes(other, vectors));
    }
    if (headers.next() == nullptr) return -1;  // header d lies within the one before
    const int64_t vectors = vectors_per_scan(header) * (per_scan(header) ? scan : 0) + ordinal;
    offset = saturated(static_cast<__int128>(offset) + wide_vector_bytes(header, vectors));
  }
  return data_values_offset(image, y_offset, offset, wide_vector_bytes(header, 1));
}

const unsigned char* x_vector_address(NqxImage image, int16_t d, int16_t r, int16_t c) {
  if (!has_file_header(image)) return nullptr;
  const int32_t x_offset = file_header32(image, offsetof(NqxFileHeader, x_data_offset));
  if (x_offset == NQX_ABSENT) return nullptr;
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return nullptr;
  const int16_t spacing = be16(header, offsetof(NqxDataHeader, x_spacing));
  const int64_t table = x_table_bytes(header);

  if (spacing == NQX_X_LINEAR || spacing == NQX_X_LOGARITHMIC) return nullptr;
  if (spacing == NQX_X_FILE_TABLE) return data_values_at(image, x_offset, 0, table);
  int64_t offset = 0;
  if (spacing == NQX_X_VECTOR_TABLES) {
    const int64_t ordinal = vector_ordinal(header, r, c);
    if (ordinal < 0) return nullptr;
    offset = saturated(static_cast<__int128>(ordinal) * table);
  }
  for (int16_t i = 0; i < d; ++i) {
    const unsigned char* other = data_header_at(image, i);
    if (other == nullptr) return nullptr;
    switch (be16(other, offsetof(NqxDataHeader, x_spacing))) {
      case NQX_X_FILE_TABLE: return data_values_at(image, x_offset, 0, table);
      case NQX_X_HEADER_TABLE: offset = saturated(static_cast<__int128>(offset) + x_table_bytes(other)); break;
      case NQX_X_VECTOR_TABLES:
        offset = saturated(static_cast<__int128>(offset) +
                           static_cast<__int128>(vectors_per_scan(other)) * x_table_bytes(other));
        break;
      default: break;
    }
  }
  return data_values_at(image, x_offset, offset, table);
}

}  // namespace nqx
