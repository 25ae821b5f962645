// An SVG chart of the first data header's values: magnitude over x, with
// axes, ticks and the unit labels of the file; logarithmic x for
// logarithmically spaced x values; one line per vector and scan.
#pragma once

#include <cstdio>

#include "nqx/accessors.h"

namespace nqxdump {

// Writes nothing and returns false for a file with more vectors than can be
// collected (see collect_series).
bool write_svg(FILE* out, nqx::NqxImage image);

}  // namespace nqxdump
