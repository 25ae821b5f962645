// Where the values of each vector of an NQX image lie: the y values of a
// vector in a scan, the stored x values of a vector, by the value order of
// the format (the data headers in list order, scan by scan where the file
// says so). Built on the record lookups of accessors.h and the list walk of
// lists.h; like them, it reads nothing outside the image.
#pragma once

#include <cstdint>

#include "nqx/image.h"

namespace nqx {

// n vectors of a data header (file order): n * point_count * y_per_point *
// element size, doubled for complex values. -1 when the result does not fit in
// 32 bits.
int32_t vector_bytes(const unsigned char* data_header, int32_t n);

// First byte of the y values of row r, column c of data header d in scan s (s
// clamped into 0 .. scan_count - 1). Null unless the whole vector lies inside
// the image. A data header list whose record size is smaller than the 6-byte
// prefix ends before its first record that lies within the one before.
const unsigned char* y_vector_address(NqxImage image, int16_t d, int16_t r, int16_t c, int16_t s);

// The same vector's offset in the file, whether it is held or not: -1 unless
// the whole vector lies inside the y data and the file.
int64_t y_vector_offset(NqxImage image, int16_t d, int16_t r, int16_t c, int16_t s);

// First byte of the stored x values of row r, column c of data header d; null
// for x_spacing 0 and 1 (x values not stored). Null unless the table of
// point_count * x_per_point elements lies inside the image.
const unsigned char* x_vector_address(NqxImage image, int16_t d, int16_t r, int16_t c);

}  // namespace nqx
