// The values of an NQX image as CSV: a header row, then one row per point with
// the x value and each vector's and scan's values (real and imaginary parts in
// separate columns).
#pragma once

#include <cstdio>

#include "nqx/accessors.h"

namespace nqxdump {

// Writes nothing and returns false for a file with more vectors than can be
// collected (see collect_series).
bool write_csv(FILE* out, nqx::NqxImage image);

}  // namespace nqxdump
