// Byte reversal between host order and the big-endian order of NQX files.
// Every routine works through memcpy, so fields at any address (packed fields
// at odd offsets) are safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "nqx/records.h"

namespace nqx {

// destination byte n-1-i = source byte i.
void reverse_bytes(void* destination, const void* source, size_t count);

int16_t swap16_value(int16_t value);
int32_t swap32_value(int32_t value);
float swap_float_value(float value);  // no special patterns
double swap_double_value(double value);

// In place on a 2-, 4- or 8-byte field at any address.
void swap16_in_place(void* field);
void swap32_in_place(void* field);
// Reverses the 4 bytes, except that the bytes FF FF FF FF become the host-order
// bytes of -3.4028235e38 and 7F FF FF FF those of +3.4028235e38. Returns the new value.
// Inline, as the converters call them for every value.
inline float swap_float_in_place(void* field) {
  static constexpr unsigned char kNegativeNan[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr unsigned char kPositiveNan[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  uint32_t bits;
  if (std::memcmp(field, kNegativeNan, 4) == 0) {
    bits = std::bit_cast<uint32_t>(-std::numeric_limits<float>::max());
  } else if (std::memcmp(field, kPositiveNan, 4) == 0) {
    bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  } else {
    std::memcpy(&bits, field, 4);
    bits = __builtin_bswap32(bits);
  }
  std::memcpy(field, &bits, 4);
  return std::bit_cast<float>(bits);
}
// swap_float_in_place on each of `count` floats from `values` (any address),
// a vector at a time: of 32 bytes where the processor has AVX2, else of 16.
void swap_floats_in_place(void* values, size_t count);
// The 4 bytes of each of `count` elements from `values` (any address)
// reversed, with no special patterns (load_be_float), as fast.
void reverse_floats_in_place(void* values, size_t count);
// The same in the x86-64 baseline's vectors of 16 bytes (SSE2), which every
// processor does; the two above use them where AVX2 is missing.
void swap_floats_in_place_baseline(void* values, size_t count);
void reverse_floats_in_place_baseline(void* values, size_t count);

inline double swap_double_in_place(void* field) {
  uint64_t v;
  std::memcpy(&v, field, 8);
  v = __builtin_bswap64(v);
  std::memcpy(field, &v, 8);
  return std::bit_cast<double>(v);
}

// The routines that convert whole records are those of fields.h, driven by
// the records' field tables.

// Host-order loads and stores of fields at any address.
int16_t load16(const void* field);
int32_t load32(const void* field);
float load_float(const void* field);
double load_double(const void* field);
void store16(void* field, int16_t value);
void store32(void* field, int32_t value);
inline void store_float(void* field, float value) { std::memcpy(field, &value, 4); }
void store_double(void* field, double value);

// Loads of big-endian fields (file order) at any address.
int16_t load_be16(const void* field);
int32_t load_be32(const void* field);
float load_be_float(const void* field);  // plain reversal, no special patterns
double load_be_double(const void* field);

// Stores of big-endian fields (file order) at any address.
void store_be16(void* field, int16_t value);
void store_be32(void* field, int32_t value);
void store_be_float(void* field, float value);  // plain reversal, no special patterns
void store_be_double(void* field, double value);

}  // namespace nqx
