// The values of an NQX image: elements of every format code, and the x values
// of a vector, computed or read from the x data.
#pragma once

#include <cstdint>
#include <vector>

#include "nqx/accessors.h"

namespace nqx {

// An element of an NQX format code (file order): 16-bit or 32-bit integer,
// float, double; other codes are 4-byte floats.
double element_value(const unsigned char* element, int16_t format);

// The x values of row r, column c of data header d: computed from x_start and
// x_increment (spacing 0 and 1) or read from the x data. Empty when they are
// stored but not inside the x data.
std::vector<double> x_values(NqxImage image, int16_t d, int16_t r, int16_t c);

}  // namespace nqx
