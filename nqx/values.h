// The values of an NQX image: elements of every format code, and the x values
// of a vector, computed or read from the x data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nqx/accessors.h"

namespace nqx {

// An element of an NQX format code (file order): 16-bit or 32-bit integer,
// float, double; other codes are 4-byte floats.
double element_value(const unsigned char* element, int16_t format);
// The elements from `elements` on, as many as `out` holds, decoded by
// element_value, in one loop per format.
void decode_elements(const unsigned char* elements, int16_t format, std::span<double> out);

// Point i of logarithmically spaced x values, start * ratio^i, in the shortest
// decimal form that the two stored values determine: the ratio's rounding,
// carried i times, is no digit of the result (1000, not 1000.0000000000001)
// for the first 12 steps; beyond them at most 13 units in the last place of
// start * ratio^i are taken out, however long the axis.
double logarithmic_x(double start, double ratio, int32_t i);

// Point i of evenly spaced x values, start + i * increment, likewise without
// the increment's rounding (0.3, not 0.30000000000000004, for 3 * 0.1).
double linear_x(double start, double increment, int32_t i);

// The x values of row r, column c of data header d: computed from x_start and
// x_increment (spacing 0 and 1) or read from the x data. Empty when they are
// stored but not inside the x data.
std::vector<double> x_values(NqxImage image, int16_t d, int16_t r, int16_t c);

// The scan header's value of scan s (the speed of a run-up's scan, a
// waterfall's scan number), in its scan_var_unit; none when the file has no
// scan header or the value does not lie inside the record and the image.
std::optional<double> scan_value(NqxImage image, int32_t s);

}  // namespace nqx
