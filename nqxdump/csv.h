// The values of an NQX image as CSV: a row of column names, a row of units,
// then one row per point with the x value and each vector's and scan's values
// (real and imaginary parts in separate columns), over the points that carry
// data (every point with `all_points`). Data headers whose x values are the
// same share one x column.
#pragma once

#include <cstdio>

#include "nqx/accessors.h"

namespace nqxdump {

// Only data header `only` when it is not negative. Writes nothing and returns
// false for a file with more vectors than can be collected (see
// collect_series).
bool write_csv(FILE* out, nqx::NqxImage image, int only = -1, bool all_points = false);

}  // namespace nqxdump
