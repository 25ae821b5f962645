// Bringing a whole image of the older revision to the current layout.
#pragma once

#include <cstdint>
#include <vector>

#include "nqx/accessors.h"

namespace nqx {

// The record sizes of the older revision's shorter layouts (0 for the kinds
// without one): the measurement header ended before center_freq, the data
// header before x_start, the channel header before spare_146.
int32_t older_size(int16_t type);

// The image with every measurement, data and channel header of the older
// layout that a walk from offset 2 meets widened to the current layout
// (upgrade_record), the records behind it moved on, every list offset of the
// file header and every attached record offset following its record, and
// the single-precision copies set from their doubles. Of an image that holds
// only its head, the head widened: the bytes behind it (the y values) move by
// the growth, the result's size less the bytes held. Empty when no record is
// of the older layout, or when the result would exceed the largest NQX file.
std::vector<unsigned char> upgraded_image(NqxImage image);

}  // namespace nqx
