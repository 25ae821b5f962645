#include "nqx/values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nqx/byte_order.h"
#include "nqx/vectors.h"

namespace nqx {

namespace {

// The shortest decimal within `tolerance` of `value`: what is left of a value
// once the roundings of the stored values that made it are taken out.
double shortest_within(double value, double tolerance) {
  if (!std::isfinite(value) || value == 0) return value;
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    // As "%.*g" would print it, and read back, in every locale.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    double candidate = value;
    std::from_chars(text, end.ptr, candidate);
    if (std::fabs(candidate - value) <= tolerance) return candidate;
  }
  return value;
}

constexpr double kHalfUnit = 0x1p-53;  // a double's rounding, relative to its value
// The steps of a logarithmic axis whose roundings the shortest decimal may
// take out (the bands of an octave axis, and band 23 of a third-octave axis
// from 10^0.7 is 1000); at most 13 units in the last place, however long the
// axis.
constexpr double kMostCleanedSteps = 12;

}  // namespace

double logarithmic_x(double start, double ratio, int32_t i) {
  if (i == 0) return start;
  const long double exact = static_cast<long double>(start) * std::pow(static_cast<long double>(ratio), i);
  const double value = static_cast<double>(exact);
  // Each step may carry the ratio's own rounding; those of the first steps
  // are taken out, and no more: along a long axis the value stays within 13
  // units in the last place of start * ratio^i.
  const double steps = std::min(std::fabs(static_cast<double>(i)), kMostCleanedSteps);
  return shortest_within(value, std::fabs(value) * kHalfUnit * (steps + 1));
}

double linear_x(double start, double increment, int32_t i) {
  // No shortcut for point 0: an increment that is not finite makes every x,
  // the first too, not a number.
  const long double step = static_cast<long double>(increment) * i;
  const long double sum = start + step;
  const double value = static_cast<double>(sum);
  if (static_cast<long double>(value) == sum) return value;  // nothing was rounded
  // The increment's rounding, i times, the start's and the sum's.
  const double tolerance =
      kHalfUnit * (static_cast<double>(std::fabs(step)) + std::fabs(start) + std::fabs(value));
  return shortest_within(value, tolerance);
}

double element_value(const unsigned char* element, int16_t format) {
  switch (format) {
    case NQX_FORMAT_INT16: return load_be16(element);
    case NQX_FORMAT_INT32: return load_be32(element);
    case NQX_FORMAT_FLOAT64: return load_be_double(element);
    default: return load_be_float(element);
  }
}

namespace {

template <typename Load>
void decode_each(const unsigned char* elements, size_t size, std::span<double> out, Load load) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = load(elements + i * size);
}

// Big-endian floats a piece at a time: reversed four at a time, then widened
// (a loop the compiler vectorises).
void decode_floats(const unsigned char* elements, std::span<double> out) {
  constexpr size_t kPiece = 256;
  float piece[kPiece];
  for (size_t done = 0; done < out.size(); done += kPiece) {
    const size_t n = std::min(kPiece, out.size() - done);
    std::memcpy(piece, elements + 4 * done, 4 * n);
    reverse_floats_in_place(piece, n);  // as load_be_float
    for (size_t i = 0; i < n; ++i) out[done + i] = piece[i];
  }
}

}  // namespace

void decode_elements(const unsigned char* elements, int16_t format, std::span<double> out) {
  switch (format) {
    case NQX_FORMAT_INT16: return decode_each(elements, 2, out, [](const unsigned char* e) { return load_be16(e); });
    case NQX_FORMAT_INT32: return decode_each(elements, 4, out, [](const unsigned char* e) { return load_be32(e); });
    case NQX_FORMAT_FLOAT64: return decode_each(elements, 8, out, [](const unsigned char* e) { return load_be_double(e); });
    default: return decode_floats(elements, out);  // the scan values of a file open with it
  }
}

std::vector<double> x_values(NqxImage image, int16_t d, int16_t r, int16_t c) {
  std::vector<double> x;
  const unsigned char* h = data_header_at(image, d);
  if (h == nullptr) return x;
  const int16_t points = be16(h, offsetof(NqxDataHeader, point_count));
  const int16_t spacing = be16(h, offsetof(NqxDataHeader, x_spacing));
  const double start = load_be_double(h + offsetof(NqxDataHeader, x_start));
  const double increment = load_be_double(h + offsetof(NqxDataHeader, x_increment));
  if (points <= 0) return x;
  if (spacing == NQX_X_LINEAR || spacing == NQX_X_LOGARITHMIC) {
    for (int32_t i = 0; i < points; ++i) {
      x.push_back(spacing == NQX_X_LINEAR ? linear_x(start, increment, i) : logarithmic_x(start, increment, i));
    }
    return x;
  }
  const unsigned char* table = x_vector_address(image, d, r, c);
  if (table == nullptr) return x;
  // The table holds point_count * x_per_point elements; the first of each
  // point is its x value.
  const int16_t format = be16(h, offsetof(NqxDataHeader, x_data_format));
  const int32_t per_point = be16(h, offsetof(NqxDataHeader, x_per_point));
  const int64_t step = int64_t{per_point} * element_size(format);
  if (step <= 0) return x;
  for (int64_t i = 0; i < points; ++i) x.push_back(element_value(table + i * step, format));
  return x;
}

std::optional<double> scan_value(NqxImage image, int32_t s) {
  const unsigned char* scan = scan_header_of(image);
  if (scan == nullptr || s < 0 || held_within(image, scan, NQX_SCAN_HEADER_SIZE) < NQX_SCAN_HEADER_SIZE) return std::nullopt;
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int64_t element = element_size(format);
  const int64_t at = NQX_SCAN_HEADER_SIZE + int64_t{s} * element;
  if (at + element > int64_t{record_size(scan)} || held_within(image, scan, at + element) < at + element) {
    return std::nullopt;
  }
  return element_value(scan + at, format);
}

}  // namespace nqx
