#include "nqx/valid_points.h"

#include <algorithm>

#include "nqx/accessors.h"

namespace nqx {

ValidRange valid_range(int32_t points, int32_t last_valid, std::optional<IndexRange> lines) {
  if (points <= 0 || last_valid == -1) return {0, 0};
  const int32_t last = last_valid >= 0 && last_valid < points ? last_valid : points - 1;
  if (!lines || lines->start < 0 || lines->start > last) return {0, last + 1};
  if (lines->stop == lines->start - 1) return {lines->start, 0};
  if (lines->start > lines->stop) return {0, last + 1};
  return {lines->start, std::min(last, lines->stop) - lines->start + 1};
}

ValidRange valid_points(NqxImage image, const unsigned char* header) {
  const int16_t domain = be16(header, offsetof(NqxDataHeader, x_domain));
  const unsigned char* meas = meas_header_of(image);
  std::optional<IndexRange> lines;
  if (meas != nullptr && (domain == NQX_DOMAIN_FREQUENCY || domain == NQX_DOMAIN_OCTAVE)) {
    lines = IndexRange{be16(meas, offsetof(NqxMeasHeader, start_index)), be16(meas, offsetof(NqxMeasHeader, stop_index))};
  }
  return valid_range(be16(header, offsetof(NqxDataHeader, point_count)),
                     be16(header, offsetof(NqxDataHeader, last_valid_index)), lines);
}

}  // namespace nqx
