// What both converters decide alike: the century of a two-digit year, the
// comparison of a source text field, and the window corrections.
#include "nqx/converting.h"

#include <gtest/gtest.h>

#include <bit>

using namespace nqx;

namespace {

TEST(Converting, TwoDigitYearsFrom70AreOfTheLastCentury) {
  const struct {
    int two_digit, year;
  } cases[] = {{0, 2000}, {69, 2069}, {70, 1970}, {99, 1999}, {-5, 1995}, {127, 2027}};
  for (const auto& c : cases) EXPECT_EQ(four_digit_year(c.two_digit), c.year) << c.two_digit;
}

TEST(Converting, ATextFieldMatchesUpToItsNulOrItsWidth) {
  const char filled[3] = {'H', 'z', 'x'};  // fills its width: no NUL
  const struct {
    const char* field;
    size_t width;
    const char* text;
    bool same;
  } cases[] = {
      {"Hz\0junk", 8, "Hz", true},
      {"Hz", 3, "H", false},
      {"Hz", 3, "Hzz", false},
      {filled, 2, "Hz", true},
      {filled, 3, "Hzx", true},
      {"", 4, "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(text_field_is(c.field, c.width, c.text), c.same) << c.text;
}

TEST(Converting, SetWindowSetsTypeAndAllThreeCorrections) {
  NqxChannelHeader header{};
  set_window(&header, kFlatTopWindow);
  EXPECT_EQ(header.window_type, NQX_WINDOW_FLAT_TOP);
  EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(header.window_bandwidth)), 0x40747063u);
  EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(header.window_power_corr)), 0x40197CAFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(header.window_amp_corr)), 0x4095FB34u);
  set_window(&header, uncorrected_window(NQX_WINDOW_FORCE));
  EXPECT_EQ(header.window_type, NQX_WINDOW_FORCE);
  EXPECT_EQ(static_cast<float>(header.window_power_corr), 1.0f);
  // The band factor is a double: 400 lines give 512 points, not 511.
  EXPECT_EQ(static_cast<int>(400 * kBandFactor), 512);
}

}  // namespace
