// The time of a measurement from the file header's three date fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nqx/nqx.h"

namespace nqx {

// year, month * 100 + day, hour * 100 + minute as the file header holds them;
// none when they hold no date and time of the calendar (all three 0 in a file
// that records none, or a month 13, a 31 April, a 24:00).
std::optional<Timestamp> timestamp_of(int16_t year, int16_t month_day, int16_t hour_minute);

}  // namespace nqx
