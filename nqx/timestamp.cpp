#include "nqx/timestamp.h"

#include <cstddef>
#include <cstdio>

#include "nqx/image.h"

namespace nqx {

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Timestamp> timestamp_of(int16_t year, int16_t month_day, int16_t hour_minute) {
  const Timestamp t{year, month_day / 100, month_day % 100, hour_minute / 100, hour_minute % 100};
  // Years of four digits, as the format has them and ISO 8601 writes them.
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return std::nullopt;
  // days_in_month indexes a twelve-entry table, so the month check above must come first.
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  // The sign needs its own test: -30 splits into hour 0 and minute -30, which neither upper bound
  // catches.
  if (hour_minute < 0 || t.hour > 23 || t.minute > 59) return std::nullopt;
  return t;
}

std::string Timestamp::iso8601() const {
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
  return text;
}

std::optional<Timestamp> stored_timestamp(const unsigned char* file_header) {
  return timestamp_of(be16(file_header, offsetof(NqxFileHeader, year)),
                      be16(file_header, offsetof(NqxFileHeader, month_day)),
                      be16(file_header, offsetof(NqxFileHeader, hour_minute)));
}

}  // namespace nqx
