// Numbers as text that reads back as the same value: the shortest decimal
// form, as a float for values stored in 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace nqxdump {

// "0.1", "1000", "3e-07", "1.5e+20"; "nan", "inf" and "-inf" for the values
// that are not finite. `single`: the value came from a float (or a 16-bit
// integer) and reads back as that float.
std::string shortest_text(double value, bool single);

// True for the element formats whose values a float holds exactly.
bool is_single_format(int16_t format);

}  // namespace nqxdump
