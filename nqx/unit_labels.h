// The unit labels of a data set's values, derived once for every reader (the
// library, the Python module, nqxdump's CSV, JSON, charts and page): the label
// of the x unit, and the unit of the y values, which a file states or leaves
// to its channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nqx/image.h"
#include "nqx/nqx.h"
#include "nqx/quantities.h"

namespace nqx {

// A fixed-size text field up to its NUL, every byte that is not printable
// ASCII shown as '?'.
std::string printable_field(const char* field, size_t size);

// The label of a unit block (any byte order: the label is text), printable,
// without trailing blanks; empty when it is blank.
std::string unit_label(const unsigned char* unit);

// The label of data header d's x unit; empty when it is blank or d is not found.
std::string x_unit_label(NqxImage image, int16_t d);

// The unit of data header d's y values: the one it states, which is already
// that of the values ("V^2" for powers); or else the one its first vector's
// channels give, one over the other for a ratio (a frequency response), squared
// for powers ("g²", "(m/s)²"); none for normalized values (coherence). Empty
// when there is none. UTF-8.
std::string y_unit_label(NqxImage image, int16_t d);

// The unit of the quantity that data header d's first vector's channels give,
// before a power squares it: a channel's unit, or one over the other for a
// ratio ("g/lbf"). Empty when there is none.
std::string channel_y_unit_label(NqxImage image, int16_t d);

// The x quantity of data header d (unknown when d is not found).
XQuantity x_quantity(NqxImage image, int16_t d);
// True when data header d's x unit names another quantity than its x domain.
bool x_unit_contradicts_domain(NqxImage image, int16_t d);
// The SI form of data header d's x unit; empty when it is dimensionless.
std::string x_si_unit(NqxImage image, int16_t d);
// The unit of data header d's values: the one it states, or else the product
// of its first vector's channels' units to the vector's powers (squared for
// powers, one over the other for a ratio); none for normalized values.
ValueUnit value_unit(NqxImage image, int16_t d);

}  // namespace nqx
