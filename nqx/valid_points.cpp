/*
 * Clamps the last valid index into the points, then narrows frequency and octave data to the
 * measurement header's index window.
 */
#include "nqx/valid_points.h"

#include <algorithm>

#include "nqx/accessors.h"

namespace nqx {

ValidRange valid_points(NqxImage image, const unsigned char* header) {
  const int32_t points = be16(header, offsetof(NqxDataHeader, point_count));
  if (points <= 0) return {0, 0};
  int32_t last = be16(header, offsetof(NqxDataHeader, last_valid_index));
  if (last < 0 || last >= points) last = points - 1;
  int32_t first = 0;
  const int16_t domain = be16(header, offsetof(NqxDataHeader, x_domain));
  const unsigned char* meas = meas_header_of(image);
  if (meas != nullptr && (domain == NQX_DOMAIN_FREQUENCY || domain == NQX_DOMAIN_OCTAVE)) {
    const int32_t start = be16(meas, offsetof(NqxMeasHeader, start_index));
    const int32_t stop = be16(meas, offsetof(NqxMeasHeader, stop_index));
    // A window starting past the last valid point is ignored whole: start 120 with last 99 leaves
    // points 0 to 99.
    if (start >= 0 && start <= stop && start <= last) {
      first = start;
      last = std::min(last, stop);
    }
  }
  return {first, last - first + 1};
}

}  // namespace nqx
