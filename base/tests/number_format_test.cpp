/*
 * Checks a printf-like formatter that writes exponents with at least three digits, and a faster
 * routine for single values in the form of %14.6e. The general formatter is first tested against
 * literal strings. It then serves as the reference for the fast one, so an error in the general
 * formatter can also mislead the later comparisons.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace base;

namespace {

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  char buffer[256];
  format_listing(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The third exponent digit counts towards the field width: 1.000000e+000 has 13 characters, so
// %14.6e pads it with one space and %016.6e with three zeros.
TEST(ListingFormat, ExponentsHaveASignAndThreeDigits) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"%14.6e", 1.0, " 1.000000e+000"},
      {"%14.6e", -3.4028234663852886e38, "-3.402823e+038"},
      {"%14.6e", 1234.56, " 1.234560e+003"},
      {"%14.6e", 0.0, " 0.000000e+000"},
      {"%14.6e", 1e-300, " 1.000000e-300"},
      {"%lg", 2000000.0, "2e+006"},
      {"%g", 1e-5, "1e-005"},
      {"%g", -2.5e10, "-2.5e+010"},
      {"%lg", 51200.0, "51200"},
      {"%lg", 0.5, "0.5"},
      {"%e", 1e100, "1.000000e+100"},
      {"%-14.2e|", 1.0, "1.00e+000     |"},
      {"%014.6e", -1.0, "-1.000000e+000"},
      {"%016.6e", 1.0, "0001.000000e+000"},
      {"%E", 1.0, "1.000000E+000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatted(c.format, c.value), c.expected);
  }
}

TEST(ListingFormat, NonFiniteValuesAndOtherConversionsAreUnchanged) {
  EXPECT_EQ(formatted("%14.6e", std::numeric_limits<double>::infinity()), "           inf");
  EXPECT_EQ(formatted("%g", std::nan("")), "nan");
  EXPECT_EQ(formatted("\t%s: %d\n", "Data Type", -99), "\tData Type: -99\n");
  // 4294967296 is 2^32, which would print as 0 if the long were cut to 32 bits.
  EXPECT_EQ(formatted("%s: %ld %u 0x%x %c %%", "a", 4294967296L, 65535u, 0xffu, 'Z'),
            "a: 4294967296 65535 0xff Z %");
  EXPECT_EQ(formatted("%s", "1e+05"), "1e+05") << "text is never rewritten";
  // 2.25 lies exactly between 2.2 and 2.3 and goes to the even digit; the star takes 4 as the
  // width before 7 is printed.
  EXPECT_EQ(formatted("%5.1f|%*d", 2.25, 4, 7), "  2.2|   7");
}

TEST(ListingFormat, SeveralNumbersInOneLine) {
  EXPECT_EQ(formatted("\t%14.6e %14.6e\n", 1.0, -0.5), "\t 1.000000e+000 -5.000000e-001\n");
}

TEST(ListingFormat, TruncatesToCapacityAndReturnsTheFullLength) {
  char small[6];
  // Five characters and the terminator fit; the result is still the full length of 1.000000e+000,
  // as with snprintf.
  EXPECT_EQ(format_listing(small, sizeof small, "%e", 1.0), 13);
  EXPECT_STREQ(small, "1.000");
}

// The fast value form must give every character that the general formatter gives.
std::string fast_value(double value) {
  char text[LISTING_VALUE_WIDTH];
  format_listing_value(text, value);
  // The length comes from the array, not from a terminator, so padding and width are compared too.
  return std::string(text, sizeof text);
}

void expect_same_as_general(double value) {
  // A failed ASSERT leaves only this helper, so the caller's loop goes on; hexfloat shows the
  // exact value.
  ASSERT_EQ(fast_value(value), formatted("%14.6e", value)) << std::hexfloat << value;
}

TEST(ListingValue, SpecialValuesAsTheGeneralFormatterGivesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const float largest = std::numeric_limits<float>::max();
  // 9999999.5 rounds up through all its nines to 1.000000e+007, so the exponent changes too.
  // 12345675 and 12345665 are ties that go to the even digit: up to 1.234568 and down to 1.234566.
  const double values[] = {0.0,     -0.0,     1.0,      -1.0,       0.5,      largest, -largest,
                           1e-45,   -1e-45,   1.17549435e-38, 9.9999995e-1, 9.9999996e-1, 9999999.5, 99999995.0,
                           1e38,    1e-38,    1e100,    1e-300,     1.7976931348623157e308, 4.9e-324, inf,
                           -inf,    std::nan(""), -std::nan(""), 12345675.0, 12345665.0, 1.2345675, 0.125};
  for (double value : values) expect_same_as_general(value);
  EXPECT_EQ(fast_value(1.0), " 1.000000e+000");
  EXPECT_EQ(fast_value(-3.4028234663852886e38), "-3.402823e+038");
}

// Halfway cases are where a fast formatter most often differs: integers of
// eight digits and more end in an exact 5 after the seventh digit, as do short
// binary fractions.
TEST(ListingValue, HalfwayCasesRoundAsTheGeneralFormatterRounds) {
  // The odd multiple of 5 makes the last digit alternate between 0 and 5, so every second
  // eight-digit value is an exact tie, such as 10006185.
  for (int64_t i = 10000000; i < 100000000; i += 5 * 1237) expect_same_as_general(static_cast<double>(i));
  // These products are exact: i = 1 gives 4.8828125, a tie between 4.882812 and 4.882813.
  for (int64_t i = 1; i < 2000; ++i) expect_same_as_general(static_cast<double>(i * 5) / 1024.0 * 1e3);
  // Covers each power of two a double can hold, from the smallest subnormal to the largest
  // exponent.
  for (int e = -1074; e <= 1023; ++e) expect_same_as_general(std::ldexp(1.0, e));
  for (int e = -149; e <= 127; ++e) {
    expect_same_as_general(std::ldexp(1.5, e));
    expect_same_as_general(std::nextafter(static_cast<float>(std::ldexp(1.0, e)), 0.0f));
  }
}

TEST(ListingValue, RandomFloatsAndDoublesAsTheGeneralFormatterGivesThem) {
  // The fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937_64 random(12);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    expect_same_as_general(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits))));
    if (i % 4 == 0) expect_same_as_general(std::bit_cast<double>(bits));
  }
}

}  // namespace
