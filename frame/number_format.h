// printf-style output whose exponent form always has a sign and at least three
// digits ("1.000000e+000", "2e+006", "1e-005"), as the listings print numbers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace frame {

// Formats like snprintf in the "C" locale, whatever locale the process has
// set (numbers always with a decimal point, never grouped); every %e, %E, %g
// and %G conversion gets a three-digit exponent. Returns the length of the full text (which may exceed capacity - 1).
int format_listing(char* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vformat_listing(char* out, size_t capacity, const char* format, va_list args);

// The stream that print_listing writes to: standard output, or the stream of
// the innermost ListingTo scope of this thread.
FILE* listing_stream();

// False inside a ListingTo scope without a stream: a caller that asked for no
// listing (nothing is printed, and standard output is none of the run's business).
bool listing_wanted();

class ListingTo {
 public:
  explicit ListingTo(FILE* stream);  // null: no listing
  ~ListingTo();
  ListingTo(const ListingTo&) = delete;
  ListingTo& operator=(const ListingTo&) = delete;

 private:
  friend FILE* listing_stream();
  friend bool listing_wanted();
  FILE* stream_;
  const ListingTo* previous_;
};

// Prints like fprintf/printf with three-digit exponents; print_listing to the
// listing stream.
int fprint_listing(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int print_listing(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes listing text that is already formatted to the listing stream, in
// pieces smaller than a stream buffer, so that a failed write leaves its bytes
// buffered and its reason to be found, as a line printed with print_listing does.
void write_listing(const char* text, size_t size);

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

}  // namespace frame
