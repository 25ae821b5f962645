// An SVG chart of the first data header's values: magnitude over x, with
// axes, ticks and the unit labels of the file; logarithmic x for
// logarithmically spaced x values; one line per vector and scan.
#pragma once

#include <cstdio>

#include "nqx/accessors.h"

void write_svg(FILE* out, NqxImage image);
