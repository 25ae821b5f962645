/*
 * Checks that format_listing works like printf except that exponents have at least three digits.
 * Most tests go through formatted(), which supplies an ample buffer; the truncation test calls the
 * function itself with a small one.
 */
#include "frame/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace frame;

namespace {

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  char buffer[256];
  format_listing(buffer, sizeof buffer, format, args...);
  return buffer;
}

TEST(ListingFormat, ExponentsHaveASignAndThreeDigits) {
  // The width applies to the lengthened number: 1.0 under %14.6e becomes 13 characters and gets
  // one space, not two. Likewise %016.6e adds three zeros, and %-14.2e puts five spaces after its
  // 9 characters.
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
  EXPECT_EQ(formatted("%s: %ld %u 0x%x %c %%", "a", 4294967296L, 65535u, 0xffu, 'Z'),
            "a: 4294967296 65535 0xff Z %");
  EXPECT_EQ(formatted("%s", "1e+05"), "1e+05") << "text is never rewritten";
  // 2.25 is exact in binary, so the tie rounds to the even digit, 2.2. The star takes its width,
  // 4, from the arguments.
  EXPECT_EQ(formatted("%5.1f|%*d", 2.25, 4, 7), "  2.2|   7");
}

TEST(ListingFormat, SeveralNumbersInOneLine) {
  // Each number is padded by itself: the first gets a space, while the second fills all 14 places.
  EXPECT_EQ(formatted("\t%14.6e %14.6e\n", 1.0, -0.5), "\t 1.000000e+000 -5.000000e-001\n");
}

TEST(ListingFormat, TruncatesToCapacityAndReturnsTheFullLength) {
  char small[6];
  // As with snprintf, the result is the untruncated length: "1.000000e+000" has 13 characters, of
  // which five and the null fit.
  EXPECT_EQ(format_listing(small, sizeof small, "%e", 1.0), 13);
  EXPECT_STREQ(small, "1.000");
}

}  // namespace
