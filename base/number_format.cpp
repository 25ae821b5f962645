/*
 * Formats text piece by piece: literal characters are copied, and a conversion is split into
 * flags, width, precision, length and type. Floating conversions are built on std::to_chars, which
 * ignores the locale, and get their sign, exponent width and padding here; the others are
 * reassembled and passed to snprintf one at a time. Arguments come in order from one va_list
 * passed by reference, so fetching one with the wrong type would misread those after it. A
 * separate fast path writes finite listing values straight into the caller's buffer, with no
 * format text and no terminator.
 */
#include "base/number_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace base {

namespace {

// One conversion of a format text, taken apart.
struct Conversion {
  std::string flags;
  // -1 means that no width was given; parsing turns a negative '*' width into a positive one plus
  // the '-' flag.
  int width = -1;
  std::string precision;  // ".6", or empty
  std::string length;     // "l", "ll", "h", ...
  char type = 0;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
std::string format_one(const std::string& conversion, T value) {
  char small[128];
  // snprintf returns the full length even when it had to cut, so a result of 128 characters or
  // more is made a second time in a buffer of exactly that size plus the terminator.
  const int n = std::snprintf(small, sizeof small, conversion.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), conversion.c_str(), value);
  big.resize(n);
  return big;
}
#pragma GCC diagnostic pop

// Gives the exponent of an exponent-form number at least three digits.
void widen_exponent(std::string& text) {
  const size_t e = text.find_last_of("eE");
  if (e == std::string::npos || e + 1 >= text.size()) return;
  const size_t sign = e + 1;
  if (text[sign] != '+' && text[sign] != '-') return;
  size_t digits = 0;
  while (sign + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[sign + 1 + digits])))
    ++digits;
  // Two digits gain one zero, so 1e+05 becomes 1e+005; exponents that already have three or more
  // digits, such as 1e+100, stay as they are.
  if (digits > 0 && digits < 3) text.insert(sign + 1, 3 - digits, '0');
}

void pad_to_width(std::string& text, const Conversion& c) {
  if (c.width < 0 || text.size() >= static_cast<size_t>(c.width)) return;
  const size_t missing = c.width - text.size();
  // Tested before the '0' flag, because '-' overrides it: zeros on the right would change the
  // number.
  if (c.flags.find('-') != std::string::npos) {
    text.append(missing, ' ');
    return;
  }
  // Infinities and NaNs are padded with blanks even under the '0' flag, as printf does.
  const bool finite = text.find_first_of("0123456789") != std::string::npos &&
                      text.find_first_of("iInN") == std::string::npos;
  if (c.flags.find('0') != std::string::npos && finite) {
    // Zeros go after the sign: -3.14159 under "%08.2f" is first "-3.14", lacks 3 characters and
    // becomes "-0003.14".
    const size_t at = (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) ? 1 : 0;
    text.insert(at, missing, '0');
    return;
  }
  text.insert(0, missing, ' ');
}

// --- floating conversions, the same in every locale -------------------------

// The digits of `value` (finite or not) as printf's conversion `type` with
// `precision` writes them in the "C" locale, without sign flags or padding.
template <typename T>
std::string plain_floating(T value, char type, int precision, bool alternate) {
  const bool upper = type == 'E' || type == 'G' || type == 'F' || type == 'A';
  const char lower_type = static_cast<char>(type | 0x20);
  char text[6000];  // the longest fixed form of a long double
  std::to_chars_result r{};
  std::string out;
  if (!std::isfinite(value)) {
    out = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  } else if (lower_type == 'a') {
    r = precision < 0 ? std::to_chars(text, text + sizeof text, value, std::chars_format::hex)
                      : std::to_chars(text, text + sizeof text, value, std::chars_format::hex, precision);
    out.assign(text, r.ptr);
    // std::to_chars writes hexadecimal without the "0x" prefix, which belongs after a minus sign.
    out.insert(out[0] == '-' ? 1 : 0, "0x");
    if (alternate && out.find('.') == std::string::npos) out.insert(out.find('p'), ".");
  } else {
    if (precision < 0) precision = 6;
    const bool general = lower_type == 'g';
    bool scientific = lower_type == 'e';
    if (general) {
      // %g: the exponent X of the %e form decides; P significant digits.
      if (precision == 0) precision = 1;
      r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, precision - 1);
      *r.ptr = '\0';
      // The exponent is read from the rounded text, since rounding can raise it: 999999.5 at 6
      // digits becomes 1.00000e+06, so X is 6 and not 5.
      const int exponent = std::atoi(std::strchr(text, 'e') + 1);
      scientific = !(precision > exponent && exponent >= -4);
      // Turns P significant digits into digits after the point. With P = 6, 100000 has X = 5 and
      // takes the fixed form with 0 decimals, while 1000000 has X = 6 and takes the exponent form
      // with 5.
      precision = scientific ? precision - 1 : precision - 1 - exponent;
    }
    r = std::to_chars(text, text + sizeof text, value,
                      scientific ? std::chars_format::scientific : std::chars_format::fixed, precision);
    out.assign(text, r.ptr);
    const size_t e = scientific ? out.find('e') : out.size();
    std::string mantissa = out.substr(0, e);
    std::string tail = out.substr(e);
    // Zeros are dropped only behind a decimal point; without that test 100000 would shrink to 1.
    // The exponent is kept apart in the tail so that its own zeros survive.
    if (general && !alternate && mantissa.find('.') != std::string::npos) {
      mantissa.erase(mantissa.find_last_not_of('0') + 1);
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    if (alternate && mantissa.find('.') == std::string::npos) mantissa += '.';
    out = mantissa + tail;
  }
  // Done last, so that the exponent letter, hexadecimal digits, the "0x" prefix and "inf" or "nan"
  // all change case together.
  if (upper) {
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return out;
}

template <typename T>
std::string floating_conversion(const Conversion& c, T value) {
  // An empty precision gives -1, the default; a lone "." gives 0; ".3" gives 3. A negative '*'
  // argument arrives as ".-1" and so counts as not given.
  const int precision = c.precision.size() > 1 ? std::atoi(c.precision.c_str() + 1) : (c.precision.empty() ? -1 : 0);
  std::string text = plain_floating(value, c.type, precision, c.flags.find('#') != std::string::npos);
  // A negative value already carries its sign; otherwise '+' takes precedence over the blank flag.
  if (text[0] != '-') {
    if (c.flags.find('+') != std::string::npos) {
      text.insert(0, "+");
    } else if (c.flags.find(' ') != std::string::npos) {
      text.insert(0, " ");
    }
  }
  return text;
}

// A floating-point argument under conversion `c`, padded to its width.
std::string floating_number(const Conversion& c, va_list& args) {
  std::string text = c.length == "L" ? floating_conversion(c, va_arg(args, long double))
                                     : floating_conversion(c, va_arg(args, double));
  // Widening must come before padding so that the third exponent digit counts towards the width:
  // 1.5 under "%12.4e" becomes "1.5000e+000", 11 characters, and then gets one blank.
  if (c.type == 'e' || c.type == 'E' || c.type == 'g' || c.type == 'G') widen_exponent(text);
  pad_to_width(text, c);
  return text;
}

std::string other_conversion(const Conversion& c, va_list& args) {
  // Without the grouping flag, which would bring in the locale's separators.
  std::string flags = c.flags;
  flags.erase(std::remove(flags.begin(), flags.end(), '\''), flags.end());
  const std::string head = "%" + flags + (c.width >= 0 ? std::to_string(c.width) : "") + c.precision;
  const std::string& l = c.length;
  switch (c.type) {
    case 'd':
    case 'i':
      if (l == "l") return format_one(head + "ld", va_arg(args, long));
      if (l == "ll") return format_one(head + "lld", va_arg(args, long long));
      if (l == "z") return format_one(head + "zd", va_arg(args, ptrdiff_t));
      if (l == "j") return format_one(head + "jd", va_arg(args, intmax_t));
      // Arguments for h and hh are promoted to int by the call, so int is what is fetched. The
      // length stays in the conversion to let snprintf narrow the value: 300 under "%hhd" prints
      // 44.
      return format_one(head + l + "d", va_arg(args, int));
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const std::string t(1, c.type);
      if (l == "l") return format_one(head + "l" + t, va_arg(args, unsigned long));
      if (l == "ll") return format_one(head + "ll" + t, va_arg(args, unsigned long long));
      if (l == "z") return format_one(head + "z" + t, va_arg(args, size_t));
      if (l == "j") return format_one(head + "j" + t, va_arg(args, uintmax_t));
      return format_one(head + l + t, va_arg(args, unsigned int));
    }
    case 'c': return format_one(head + "c", va_arg(args, int));
    case 's': return format_one(head + "s", va_arg(args, const char*));
    case 'p': return format_one(head + "p", va_arg(args, void*));
    default: return std::string();
  }
}

// Reads the conversion that starts after a '%' at format[i]; returns the index after it.
size_t parse_conversion(const char* format, size_t i, Conversion& c, va_list& args) {
  while (format[i] && std::strchr("-+ #0'", format[i])) c.flags += format[i++];
  if (format[i] == '*') {
    c.width = va_arg(args, int);
    if (c.width < 0) {
      // As in printf, a negative width argument means left alignment: -5 with 42 under "%*d" gives
      // 42 and three blanks.
      c.flags += '-';
      c.width = -c.width;
    }
    ++i;
  } else if (std::isdigit(static_cast<unsigned char>(format[i]))) {
    c.width = 0;
    while (std::isdigit(static_cast<unsigned char>(format[i]))) c.width = c.width * 10 + (format[i++] - '0');
  }
  if (format[i] == '.') {
    c.precision = ".";
    ++i;
    if (format[i] == '*') {
      c.precision += std::to_string(va_arg(args, int));
      ++i;
    } else {
      while (std::isdigit(static_cast<unsigned char>(format[i]))) c.precision += format[i++];
    }
  }
  while (format[i] && std::strchr("hlLzjt", format[i])) c.length += format[i++];
  if (c.length == "t") c.length = "z";
  c.type = format[i];
  // At the end of the format the index stays on the terminator, so that the caller's loop stops
  // there instead of stepping over it.
  return format[i] ? i + 1 : i;
}

std::string format_all(const char* format, va_list args) {
  std::string out;
  va_list rest;
  // Reading from a copy leaves the caller's list unread. It also gives a true va_list to pass by
  // reference: where that type is an array, the parameter itself is only a pointer.
  va_copy(rest, args);
  for (size_t i = 0; format[i];) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Conversion c;
    i = parse_conversion(format, i + 1, c, rest);
    // strchr also finds the terminating zero of its list, so without the second test a lone '%' at
    // the end of the format would fetch a double that was not passed.
    if (std::strchr("eEgGfFaA", c.type) != nullptr && c.type != '\0') {
      out += floating_number(c, rest);
    } else {
      out += other_conversion(c, rest);
    }
  }
  va_end(rest);
  return out;
}

}  // namespace

int vformat_listing(char* out, size_t capacity, const char* format, va_list args) {
  const std::string text = format_all(format, args);
  // A capacity of 0 writes nothing, not even a terminator, so out is not touched and the call only
  // measures.
  if (capacity > 0) {
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

int format_listing(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformat_listing(out, capacity, format, args);
  va_end(args);
  return n;
}

std::string listing_text(const char* format, va_list args) { return format_all(format, args); }

void format_listing_value(char* out, double value) {
  if (!std::isfinite(value)) {
    // One byte more than the width, for the terminator that format_listing writes; only the 14
    // characters before it are copied out.
    char text[LISTING_VALUE_WIDTH + 1];
    format_listing(text, sizeof text, "%14.6e", value);
    std::memcpy(out, text, LISTING_VALUE_WIDTH);
    return;
  }
  // Correctly rounded like printf's "%.6e" (halfway cases to even), with an
  // exponent of two or three digits: at most 14 characters.
  char text[LISTING_VALUE_WIDTH + 2];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
  size_t length = static_cast<size_t>(r.ptr - text);
  // With two exponent digits the sign is third from the end. 1.5 comes as "1.500000e+00", 12
  // characters; moving the last two digits right and putting a '0' before them gives
  // "1.500000e+000".
  if (text[length - 3] == '+' || text[length - 3] == '-') {  // two exponent digits: widen to three
    text[length] = text[length - 1];
    text[length - 1] = text[length - 2];
    text[length - 2] = '0';
    ++length;
  }
  // Cannot go below zero: the longest form, such as -1.234567e-100, has exactly 14 characters.
  const size_t padding = LISTING_VALUE_WIDTH - length;
  std::memset(out, ' ', padding);
  std::memcpy(out + padding, text, length);
}

char* put_listing_value(char* out, double value) {
  format_listing_value(out, value);
  return out + LISTING_VALUE_WIDTH;
}

namespace {

char* right_aligned(char* out, const char* text, size_t length, int width) {
  // Text longer than the width is written whole, never cut, so the buffer must hold the larger of
  // the two. A width of zero or less adds no padding.
  const size_t padding = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
  std::memset(out, ' ', padding);
  std::memcpy(out + padding, text, length);
  return out + padding + length;
}

}  // namespace

char* put_listing_integer(char* out, long value, int width) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  return right_aligned(out, digits, static_cast<size_t>(r.ptr - digits), width);
}

char* put_listing_text(char* out, const char* text, int width) { return right_aligned(out, text, std::strlen(text), width); }

char* format_value_line(char* out, const float* values, size_t count) {
  *out++ = '\t';
  for (size_t i = 0; i < count; ++i) {
    // The blank precedes each value but the first: 3 values take 1 + 42 + 2 + 1 = 46 characters,
    // which is what listing_line_size(3) gives.
    if (i > 0) *out++ = ' ';
    out = put_listing_value(out, static_cast<double>(values[i]));
  }
  *out++ = '\n';
  return out;
}

}  // namespace base
