#include "nqx/byte_order.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace nqx {

namespace {

// Four 32-bit words: the vector of the x86-64 baseline (SSE2) and of most
// other targets.
typedef uint32_t Words __attribute__((vector_size(16)));

// The bytes of each word reversed in shifts and masks, which vector units
// without a byte shuffle (the x86-64 baseline) also do.
inline Words reversed_words(Words w) {
  return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

// The host word of four bytes in memory order.
constexpr uint32_t host_word(std::array<unsigned char, 4> bytes) { return std::bit_cast<uint32_t>(bytes); }

}  // namespace

void reverse_bytes(void* destination, const void* source, size_t count) {
  unsigned char buffer[16];
  unsigned char* out = static_cast<unsigned char*>(destination);
  const unsigned char* in = static_cast<const unsigned char*>(source);
  if (count <= sizeof buffer) {
    // Through a copy, so that destination and source may be the same field.
    std::memcpy(buffer, in, count);
    for (size_t i = 0; i < count; ++i) out[count - 1 - i] = buffer[i];
    return;
  }
  // Longer runs are copied directly, so here the two ranges must not overlap: an early write would
  // destroy bytes still to be read.
  for (size_t i = 0; i < count; ++i) out[count - 1 - i] = in[i];
}

// The sign bit moves like any other bit: -2 is FFFE, which becomes FEFF, or -257.
int16_t swap16_value(int16_t value) {
  return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
}

int32_t swap32_value(int32_t value) {
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}

// Either the argument or the result is a reversed pattern and no meaningful number: 1.0 is
// 3F800000 and becomes 0000803F.
float swap_float_value(float value) {
  return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}

double swap_double_value(double value) {
  return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
}

void swap16_in_place(void* field) {
  uint16_t v;
  std::memcpy(&v, field, 2);
  v = __builtin_bswap16(v);
  std::memcpy(field, &v, 2);
}

void swap32_in_place(void* field) {
  uint32_t v;
  std::memcpy(&v, field, 4);
  v = __builtin_bswap32(v);
  std::memcpy(field, &v, 4);
}

namespace {

constexpr uint32_t kAllSet = host_word({0xFF, 0xFF, 0xFF, 0xFF});
constexpr uint32_t kTopClear = host_word({0x7F, 0xFF, 0xFF, 0xFF});
constexpr uint32_t kNegativeMax = std::bit_cast<uint32_t>(-std::numeric_limits<float>::max());
constexpr uint32_t kPositiveMax = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());

#if defined(__x86_64__)
// Processors with AVX2 reverse 32 bytes in one shuffle: the loops of one
// value at a time, which the compiler vectorises so, take a fifth of the
// baseline's time.
__attribute__((target("avx2"))) void swap_floats_avx2(unsigned char* at, size_t count) {
  for (size_t i = 0; i < count; ++i, at += 4) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    uint32_t bits = w == kAllSet ? kNegativeMax : __builtin_bswap32(w);
    bits = w == kTopClear ? kPositiveMax : bits;
    std::memcpy(at, &bits, 4);
  }
}

__attribute__((target("avx2"))) void reverse_floats_avx2(unsigned char* at, size_t count) {
  for (size_t i = 0; i < count; ++i, at += 4) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    w = __builtin_bswap32(w);
    std::memcpy(at, &w, 4);
  }
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void swap_floats_in_place(void* values, size_t count) {
#if defined(__x86_64__)
  if (has_avx2()) return swap_floats_avx2(static_cast<unsigned char*>(values), count);
#endif
  swap_floats_in_place_baseline(values, count);
}

void reverse_floats_in_place(void* values, size_t count) {
#if defined(__x86_64__)
  if (has_avx2()) return reverse_floats_avx2(static_cast<unsigned char*>(values), count);
#endif
  reverse_floats_in_place_baseline(values, count);
}

void swap_floats_in_place_baseline(void* values, size_t count) {
  auto* at = static_cast<unsigned char*>(values);
  size_t i = 0;
  for (; i + 4 <= count; i += 4, at += sizeof(Words)) {
    Words w;
    std::memcpy(&w, at, sizeof w);
    // All bits set in the words that hold one of the two patterns.
    const auto negative = reinterpret_cast<Words>(w == kAllSet);
    const auto positive = reinterpret_cast<Words>(w == kTopClear);
    w = (reversed_words(w) & ~(negative | positive)) | (negative & kNegativeMax) | (positive & kPositiveMax);
    std::memcpy(at, &w, sizeof w);
  }
  for (; i < count; ++i, at += 4) swap_float_in_place(at);
}

void reverse_floats_in_place_baseline(void* values, size_t count) {
  auto* at = static_cast<unsigned char*>(values);
  size_t i = 0;
  for (; i + 4 <= count; i += 4, at += sizeof(Words)) {
    Words w;
    std::memcpy(&w, at, sizeof w);
    w = reversed_words(w);
    std::memcpy(at, &w, sizeof w);
  }
  for (; i < count; ++i, at += 4) swap32_in_place(at);
}

int16_t load16(const void* field) {
  int16_t v;
  std::memcpy(&v, field, 2);
  return v;
}
int32_t load32(const void* field) {
  int32_t v;
  std::memcpy(&v, field, 4);
  return v;
}
float load_float(const void* field) {
  float v;
  std::memcpy(&v, field, 4);
  return v;
}
double load_double(const void* field) {
  double v;
  std::memcpy(&v, field, 8);
  return v;
}
void store16(void* field, int16_t value) { std::memcpy(field, &value, 2); }
void store32(void* field, int32_t value) { std::memcpy(field, &value, 4); }
void store_double(void* field, double value) { std::memcpy(field, &value, 8); }

// The file bytes 01 02 load as 0201 on a little-endian host and swap to 0102, which is 258.
int16_t load_be16(const void* field) { return swap16_value(load16(field)); }
int32_t load_be32(const void* field) { return swap32_value(load32(field)); }
float load_be_float(const void* field) {
  uint32_t bits;
  std::memcpy(&bits, field, 4);
  return std::bit_cast<float>(__builtin_bswap32(bits));
}
void store_be16(void* field, int16_t value) { store16(field, swap16_value(value)); }
void store_be32(void* field, int32_t value) { store32(field, swap32_value(value)); }
// Swapped as bit patterns, so that no swapped value passes through a float.
void store_be_float(void* field, float value) {
  const uint32_t bits = __builtin_bswap32(std::bit_cast<uint32_t>(value));
  std::memcpy(field, &bits, 4);
}
void store_be_double(void* field, double value) {
  const uint64_t bits = __builtin_bswap64(std::bit_cast<uint64_t>(value));
  std::memcpy(field, &bits, 8);
}

double load_be_double(const void* field) {
  uint64_t bits;
  std::memcpy(&bits, field, 8);
  return std::bit_cast<double>(__builtin_bswap64(bits));
}

}  // namespace nqx
