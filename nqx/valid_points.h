// The points of a data set that carry data: the one valid range that every
// reader applies (the library, the Python module, nqxdump's CSV, listing and
// charts), so that a padded spectrum or an octave file's extra point never
// reaches an analysis as a measured value.
#pragma once

#include <cstdint>
#include <optional>

#include "nqx/image.h"
#include "nqx/nqx.h"

namespace nqx {

// The measurement header's first and last valid line (start_index,
// stop_index).
struct IndexRange {
  int32_t start;
  int32_t stop;
};

// The valid range of `points` points, and the one rule for indexes that do
// not agree:
//  - no points: empty;
//  - the last valid point is last_valid; -1 says there is none (an octave
//    entry without bands), so the range is empty; any other index outside
//    the points (-99, unspecified, or one beyond them) counts as the last
//    point;
//  - for frequency lines and bands, `lines` (the measurement's start and stop
//    index) narrows it to start .. stop where 0 <= start <= stop and start is
//    not beyond the last valid point; stop = start - 1 states no line (empty);
//    any other pair (start > stop + 1, start < 0, start beyond the last
//    valid point) says nothing that can be trusted, and every point up to
//    the last valid one is taken.
ValidRange valid_range(int32_t points, int32_t last_valid, std::optional<IndexRange> lines);

// valid_range of a data header: its point count and last valid index, and
// for frequency lines and bands (x domain 0 or 6) the measurement header's
// start and stop index.
ValidRange valid_points(NqxImage image, const unsigned char* data_header);

}  // namespace nqx
