// printf-style output whose exponent form always has a sign and at least three
// digits ("1.000000e+000", "2e+006", "1e-005"), as the listings print numbers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace base {

// Formats like snprintf in the "C" locale, whatever locale the process has
// set (numbers always with a decimal point, never grouped); every %e, %E, %g
// and %G conversion gets a three-digit exponent. Returns the length of the full text (which may exceed capacity - 1).
int format_listing(char* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vformat_listing(char* out, size_t capacity, const char* format, va_list args);

// The whole text that vformat_listing gives.
std::string listing_text(const char* format, va_list args);

// The 14 characters that "%14.6e" gives for `value` under format_listing,
// without a terminator: the fast form for listings of many values.
constexpr size_t LISTING_VALUE_WIDTH = 14;
void format_listing_value(char* out, double value);

// The pieces of a listing line of values, each written at `out`; each returns
// the end of what it wrote. A value as "%14.6e" gives it under format_listing,
// an integer as "%*ld", a text as "%*s", each right-aligned in `width`.
char* put_listing_value(char* out, double value);
char* put_listing_integer(char* out, long value, int width);
char* put_listing_text(char* out, const char* text, int width);

// A line of `count` values, "\t%14.6e %14.6e ...\n", as the converters list
// them; returns its end. It takes listing_line_size(count) characters.
constexpr size_t listing_line_size(size_t count) { return 1 + count * (LISTING_VALUE_WIDTH + 1); }
char* format_value_line(char* out, const float* values, size_t count);

}  // namespace base
