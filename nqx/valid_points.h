// The points of a data set that carry data: the one valid range that every
// reader applies (the library, the Python module, nqxdump's CSV, listing and
// charts), so that a padded spectrum or an octave file's extra point never
// reaches an analysis as a measured value.
#pragma once

#include "nqx/image.h"
#include "nqx/nqx.h"

namespace nqx {

// For frequency lines and bands the points from the measurement header's
// start index to its stop index, for other data all of them; never beyond the
// data header's last valid index (a negative or too large one counts as the
// last point). Empty for a data header of no points.
ValidRange valid_points(NqxImage image, const unsigned char* data_header);

}  // namespace nqx
