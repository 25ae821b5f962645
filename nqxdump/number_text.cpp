/*
 * Formats numbers through std::to_chars, whose shortest form depends on the type it is given, and
 * sorts element formats into single and not.
 */
#include "nqxdump/number_text.h"

#include <charconv>

#include "nqx/records.h"

namespace nqxdump {

using namespace nqx;

std::string shortest_text(double value, bool single) {
  char text[64];
  // The float nearest 0.1 gives "0.1" here; passed as a double it would give
  // "0.10000000149011612".
  const std::to_chars_result r = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                                        : std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

bool is_single_format(int16_t format) { return format != NQX_FORMAT_INT32 && format != NQX_FORMAT_FLOAT64; }

}  // namespace nqxdump
