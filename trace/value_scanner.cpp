#include "trace/value_scanner.h"

#include <bit>
#include <charconv>
#include <limits>
#include <type_traits>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace trace {

namespace {

// --- characters -------------------------------------------------------------

// The byte before the next one stays in the block across a refill, so one
// character can always be given back, as ungetc does.
int next_char(TextValueInput* in) {
  if (in->at == in->end) {
    if (in->drained) return EOF;
    size_t kept = 0;
    if (in->end > 0) {
      in->block[0] = in->block[in->end - 1];
      kept = 1;
    }
    const size_t n = std::fread(in->block + kept, 1, TEXT_VALUE_BLOCK - kept, in->stream);
    if (n < TEXT_VALUE_BLOCK - kept) in->drained = true;
    in->at = kept;
    in->end = kept + n;
    std::memset(in->block + in->end, 0, 8);
    if (n == 0) return EOF;
  }
  return in->block[in->at++];
}

void give_back(TextValueInput* in, int c) {
  if (c != EOF) --in->at;
}

// Characters straight from a stream, one given back with ungetc, as fscanf
// reads them.
int next_char(FILE* stream) { return std::getc(stream); }
void give_back(FILE* stream, int c) {
  if (c != EOF) std::ungetc(c, stream);
}

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// --- the number as read -------------------------------------------------------

// Enough significant digits to round any decimal or hexadecimal number to a
// float correctly; later digits only tell whether the rest is zero.
constexpr int kKeptDigits = 800;
// Caps that keep the sums exact for any file size: a written exponent beyond
// kWrittenCap, or a total beyond kExponentCap, is out of every float's range.
constexpr int64_t kWrittenCap = 1000000000000000;
constexpr int64_t kExponentCap = 1000000000;

struct NumberText {
  bool negative = false;
  bool hexadecimal = false;
  const char* special = nullptr;  // "inf", "infinity" or "nan" when it is one of them
  int digit_count = 0;            // significant digits kept in `digits`
  bool dropped_nonzero = false;   // a digit beyond the kept ones was not zero
  int64_t shift = 0;              // digit positions (hexadecimal: of 4 bits) the kept digits are moved by
  int64_t exponent = 0;           // the exponent written after e (decimal) or p (binary), capped
  bool exponent_negative = false;
  char digits[kKeptDigits + 1];
};

void add_digit(NumberText* n, int c, bool after_point) {
  if (n->digit_count == 0 && c == '0') {  // a leading zero only moves the point
    if (after_point) --n->shift;
    return;
  }
  if (n->digit_count < kKeptDigits) {
    n->digits[n->digit_count++] = static_cast<char>(c);
    if (after_point) --n->shift;
  } else {
    if (c != '0') n->dropped_nonzero = true;
    if (!after_point) ++n->shift;
  }
}

void add_exponent_digit(NumberText* n, int c) {
  if (n->exponent < kWrittenCap) n->exponent = n->exponent * 10 + (c - '0');
}

// Reads one of the words "nan", "inf" and "infinity" after its first letter,
// letter case ignored; false at the first letter that does not fit.
template <typename Input>
bool read_word_rest(Input* in, const char* rest) {
  for (; *rest != '\0'; ++rest) {
    if (lower(next_char(in)) != *rest) return false;
  }
  return true;
}

template <typename Input>
bool read_special(Input* in, int first, NumberText* n) {
  if (lower(first) == 'n') {
    n->special = "nan";
    return read_word_rest(in, "an");
  }
  n->special = "inf";
  if (!read_word_rest(in, "nf")) return false;
  const int c = next_char(in);
  if (lower(c) != 'i') {
    give_back(in, c);
    return true;
  }
  n->special = "infinity";
  return read_word_rest(in, "nity");
}

// Reads the characters of one number as fscanf's "%f" collects them: a sign,
// a word, or "0x" and hexadecimal digits, digits with one point, and an
// exponent letter after a digit with an optional sign and digits. The first
// character that does not fit is given back. False where fscanf fails.
template <typename Input>
bool read_number_text(Input* in, NumberText* n) {
  int c;
  do {
    c = next_char(in);
  } while (is_space(c));
  if (c == EOF) return false;

  if (c == '-' || c == '+') {
    n->negative = c == '-';
    c = next_char(in);
    if (c == EOF) return false;
  }
  if (lower(c) == 'n' || lower(c) == 'i') return read_special(in, c, n);

  bool got_digit = false, got_point = false, got_exponent = false, exponent_sign_allowed = false;
  bool got_character = false;  // anything after the sign
  int exponent_letter = 'e';
  if (c == '0') {
    got_character = true;
    c = next_char(in);
    if (lower(c) == 'x') {
      n->hexadecimal = true;
      exponent_letter = 'p';
      c = next_char(in);
    } else {
      got_digit = true;
    }
  }
  for (;; c = next_char(in)) {
    const bool sign_allowed = exponent_sign_allowed;
    exponent_sign_allowed = false;
    if (got_exponent ? is_digit(c) : (n->hexadecimal ? is_hex_digit(c) : is_digit(c))) {
      if (got_exponent) {
        add_exponent_digit(n, c);
      } else {
        add_digit(n, c, got_point);
      }
      got_digit = true;
    } else if (sign_allowed && (c == '-' || c == '+')) {
      n->exponent_negative = c == '-';
    } else if (got_digit && !got_exponent && lower(c) == exponent_letter) {
      got_exponent = got_point = true;
      exponent_sign_allowed = true;
    } else if (!got_point && c == '.') {
      got_point = true;
    } else {
      give_back(in, c);
      break;
    }
    got_character = true;
  }
  if (!got_character) return false;                     // a sign alone
  if (n->hexadecimal && !got_digit && !got_point) return false;  // "0x" alone
  // What the conversion then accepts: a number needs a digit ("." alone and
  // "0x." fall back to their leading "0" or to nothing).
  return got_digit || n->hexadecimal;
}

// --- conversion -------------------------------------------------------------

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kNegativePowersOfTen[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                           1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                           1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// The common case without a library call: up to 19 digits w and a small
// exponent give, in one conversion and one multiplication, a double within
// three units in its last place of the exact value (w beyond 2^53 and 10^-k
// are each rounded once, the product once more). That double rounds to the
// correct float unless it lies within a few such units of a point halfway
// between two floats (where the exact value may lie on the other side), or
// outside the normal float range; those are left to the exact conversion.
bool convert_quickly(uint64_t w, int64_t exponent, bool negative, float* value) {
  if (exponent < -22 || exponent > 22) return false;
  if (w == 0) {
    *value = negative ? -0.0f : 0.0f;
    return true;
  }
  const double d = static_cast<double>(w) * (exponent >= 0 ? kPowersOfTen[exponent] : kNegativePowersOfTen[-exponent]);
  if (!(d > static_cast<double>(FLT_MIN) && d <= static_cast<double>(FLT_MAX))) return false;
  // The 29 bits below a float's precision: 0x10000000 is a halfway point.
  // A margin of 16 units covers the three of the error.
  const uint64_t below_float = std::bit_cast<uint64_t>(d) & 0x1FFFFFFFu;
  if (below_float - (0x10000000u - 16) <= 32) return false;
  const float f = static_cast<float>(d);
  *value = negative ? -f : f;
  return true;
}

bool convert_quickly(const NumberText& n, int64_t exponent, float* value) {
  if (n.digit_count > 19 || n.dropped_nonzero) return false;
  uint64_t w = 0;
  for (int i = 0; i < n.digit_count; ++i) w = w * 10 + static_cast<uint64_t>(n.digits[i] - '0');
  return convert_quickly(w, exponent, n.negative, value);
}

// --- the usual number, eight characters at a time ---------------------------

constexpr uint64_t kPowersOfTenInt[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Eight characters from p on, the first in the lowest byte.
uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of each byte of `word` that is not a decimal digit.
uint64_t non_digits(uint64_t word) {
  const uint64_t x = word ^ 0x3030303030303030u;  // digits become 0 to 9
  return (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
}

// The value of the first n (1 to 8) characters of `word`, all digits: the
// bytes after them are shifted out, leading zero digits take their place, and
// the digits are combined in pairs, fours and eights.
uint64_t digits_value(uint64_t word, int n) {
  uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - n));
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FFu) * 0x000F424000000064u) + (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
         32;
}

// A run of digits: where it ends, and the value of the digits before and in
// it (which wraps beyond 19 digits, which the caller refuses).
struct DigitRun {
  const unsigned char* end;
  uint64_t w;
};

// Reads the run of digits at p, eight at a time, after digits of value w.
// The zero bytes behind the block end every run.
[[gnu::always_inline]] inline DigitRun read_digit_run(const unsigned char* p, uint64_t w) {
  for (;;) {
    const uint64_t word = load_word(p);
    const uint64_t stops = non_digits(word);
    const int n = stops == 0 ? 8 : std::countr_zero(stops) / 8;
    if (n == 0) return {p, w};
    w = w * kPowersOfTenInt[n] + digits_value(word, n);
    p += n;
    if (n < 8) return {p, w};
  }
}

// The characters of a plain decimal number (digits, a point, an exponent)
// converted exactly, as strtof converts them; false where the result lies
// beyond the float range (left to the general conversion).
bool convert_plain_text(const unsigned char* begin, const unsigned char* end, bool negative, float* value) {
  const char* const first = reinterpret_cast<const char*>(begin);
  const char* const last = reinterpret_cast<const char*>(end);
  float v = 0;
  const std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return false;
  *value = negative ? -v : v;
  return true;
}

// The usual number, read straight from the block: blanks, a sign, digits
// with one point, an exponent with digits, ended inside the bytes read (or by
// the end of the stream). The zero bytes behind the block end every loop. It
// consumes what the general reading below consumes; anything else (and a
// value beyond the float range) is left to that reading: false, with nothing
// consumed. Up to 19 digits are converted by convert_quickly where it can,
// other numbers by from_chars over their characters.
[[gnu::always_inline]] inline bool scan_short_number(TextValueInput* in, float* value) {
  const unsigned char* p = in->block + in->at;
  const unsigned char* const end = in->block + in->end;
  while (is_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (p[0] == '0' && lower(p[1]) == 'x') return false;
  const unsigned char* const digits = p;
  DigitRun run = read_digit_run(p, 0);
  p = run.end;
  ptrdiff_t count = p - digits;
  int64_t exponent = 0;
  if (*p == '.') {
    const unsigned char* const fraction = ++p;
    run = read_digit_run(p, run.w);
    p = run.end;
    exponent = -(p - fraction);
    count += p - fraction;
  }
  if (count == 0) return false;
  if (lower(*p) == 'e') {
    ++p;
    const bool exponent_negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!is_digit(*p)) return false;
    int64_t written = 0;
    for (; is_digit(*p); ++p) {
      if (written < 1000) written = written * 10 + (*p - '0');  // beyond, convert_quickly refuses it
    }
    exponent += exponent_negative ? -written : written;
  }
  if (p >= end && !in->drained) return false;  // the number may go on in the next block
  if (count > 19 || !convert_quickly(run.w, exponent, negative, value)) {
    if (!convert_plain_text(digits, p, negative, value)) return false;
  }
  in->at = static_cast<size_t>(p - in->block);
  return true;
}

// The number written out again in a short form of the same value, and
// converted as strtof and strtod convert it in the "C" locale: correctly
// rounded, beyond the type's range the infinity or the zero of its sign,
// whatever locale the process has set.
template <typename T>
T convert_exactly(const NumberText& n, int64_t exponent) {
  char text[kKeptDigits + 48];
  char* p = text;
  if (n.negative) *p++ = '-';
  std::chars_format format = std::chars_format::general;
  if (n.special != nullptr) {
    const size_t length = std::strlen(n.special);
    std::memcpy(p, n.special, length);
    p += length;
  } else {
    if (n.hexadecimal) format = std::chars_format::hex;  // digits without "0x"
    if (n.digit_count == 0) {
      *p++ = '0';
    } else {
      std::memcpy(p, n.digits, static_cast<size_t>(n.digit_count));
      p += n.digit_count;
    }
    if (n.dropped_nonzero) *p++ = '1';
    *p++ = n.hexadecimal ? 'p' : 'e';
    p = std::to_chars(p, text + sizeof text, exponent).ptr;
  }
  T value = 0;
  const std::from_chars_result r = std::from_chars(text, p, value, format);
  if (r.ec == std::errc::result_out_of_range) {
    // Far beyond the range either way: the magnitude tells which end.
    const int64_t digits = n.digit_count + (n.dropped_nonzero ? 1 : 0);
    const bool large = (n.hexadecimal ? 4 * digits : digits) + exponent > 0;
    value = large ? std::numeric_limits<T>::infinity() : T(0);
    if (n.negative) value = -value;
  }
  return value;
}

// The general reading of one number and its exact conversion.
template <typename T, typename Input>
bool scan_number(Input* input, T* value) {
  NumberText n;
  if (!read_number_text(input, &n)) return false;
  // Digits moved by the point, then the written exponent.
  int64_t written = n.exponent_negative ? -n.exponent : n.exponent;
  int64_t exponent = (n.hexadecimal ? 4 * n.shift : n.shift) + written;
  if (n.dropped_nonzero) exponent -= n.hexadecimal ? 4 : 1;
  if (exponent > kExponentCap) exponent = kExponentCap;
  if (exponent < -kExponentCap) exponent = -kExponentCap;
  if constexpr (std::is_same_v<T, float>) {
    if (n.special == nullptr && !n.hexadecimal && convert_quickly(n, exponent, value)) return true;
  }
  *value = convert_exactly<T>(n, exponent);
  return true;
}

}  // namespace

void start_text_values(TextValueInput* input, FILE* stream) {
  input->stream = stream;
  input->at = 0;
  input->end = 0;
  input->drained = false;
  std::memset(input->block, 0, 8);
}

bool scan_text_float(TextValueInput* input, float* value) {
  if (scan_short_number(input, value)) return true;
  return scan_number(input, value);
}

bool read_text_double(FILE* stream, double* value) { return scan_number(stream, value); }

size_t scan_text_floats(TextValueInput* input, uint32_t* bits, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float v;
    if (!scan_short_number(input, &v) && !scan_number(input, &v)) return i;
    bits[i] = std::bit_cast<uint32_t>(v);
  }
  return count;
}

}  // namespace trace
