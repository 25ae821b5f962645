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

// The time that a file header records, read from the record as the file
// stores it (`file_header` at its first byte): timestamp_of its three fields.
std::optional<Timestamp> stored_timestamp(const unsigned char* file_header);

}  // namespace nqx
