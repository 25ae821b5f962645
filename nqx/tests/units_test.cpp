#include "nqx/units.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

using namespace nqx;

namespace {

struct UnitCase {
  int16_t code;
  const char* label;
  uint32_t factor_bits;  // the float nearest to the decimal factor
  // In half units: 2 is a power of one, so {0, 2, -4, ...} is length over time squared.
  std::vector<int8_t> exponents;
};

std::vector<int8_t> exponents_of(const NqxUnit& u) { return std::vector<int8_t>(u.exponents, u.exponents + 8); }

TEST(SetUnit, TableRows) {
  const UnitCase cases[] = {
      {0, " ", 0x3F800000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {101, "lbm", std::bit_cast<uint32_t>(0.45359f), {2, 0, 0, 0, 0, 0, 0, 0}},
      {102, "in", std::bit_cast<uint32_t>(0.0254f), {0, 2, 0, 0, 0, 0, 0, 0}},
      {104, "s", 0x3F800000, {0, 0, 2, 0, 0, 0, 0, 0}},
      {105, "h", 0x45610000, {0, 0, 2, 0, 0, 0, 0, 0}},
      {108, "lbf", std::bit_cast<uint32_t>(4.4482f), {2, 2, -4, 0, 0, 0, 0, 0}},
      {109, "in/s", std::bit_cast<uint32_t>(0.0254f), {0, 2, -2, 0, 0, 0, 0, 0}},
      {111, "g", std::bit_cast<uint32_t>(9.80665f), {0, 2, -4, 0, 0, 0, 0, 0}},
      {112, "psi", std::bit_cast<uint32_t>(6894.8f), {2, -2, -4, 0, 0, 0, 0, 0}},
      {115, "BTU/h*f^2", std::bit_cast<uint32_t>(3.1547f), {2, 0, -6, 0, 0, 0, 0, 0}},
      {116, "Hz", 0x40C90FE4, {0, 0, -2, 0, 0, 0, 0, 2}},
      {117, "rpm", 0x3DD67770, {0, 0, -2, 0, 0, 0, 0, 2}},
      {118, "A", 0x3F800000, {0, 0, 0, 2, 0, 0, 0, 0}},
      {120, "V", 0x3F800000, {2, 4, -6, -2, 0, 0, 0, 0}},
      {121, "Ohm", 0x3F800000, {2, 4, -6, -4, 0, 0, 0, 0}},
      {122, "pC", std::bit_cast<uint32_t>(1e-12f), {0, 0, 2, 2, 0, 0, 0, 0}},
      {124, "m/s", 0x3F800000, {0, 2, -2, 0, 0, 0, 0, 0}},
      {125, "kgf", std::bit_cast<uint32_t>(9.80665f), {2, 2, -4, 0, 0, 0, 0, 0}},
      {126, "SPL", std::bit_cast<uint32_t>(2e-05f), {2, -2, -4, 0, 0, 0, 0, 0}},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.code);
    NqxUnit u;
    std::memset(&u, 0, sizeof u);
    set_unit(&u, c.code);
    EXPECT_STREQ(u.label, c.label);
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(u.factor)), c.factor_bits);
    EXPECT_EQ(exponents_of(u), c.exponents);
  }
}

TEST(SetUnit, HertzIsTheSixDigitFactorNotTwoPi) {
  NqxUnit u{};
  set_unit(&u, UNIT_HZ);
  // As floats the two are close but distinct: 2 pi is 0x40C90FDB and 6.28319 is 0x40C90FE4, nine
  // steps apart.
  EXPECT_NE(static_cast<float>(u.factor), static_cast<float>(2 * 3.14159265358979323846));
  EXPECT_EQ(static_cast<float>(u.factor), 6.28319f);
}

TEST(SetUnit, LbAndLbfDifferOnlyInTheLabel) {
  NqxUnit lb{}, lbf{};
  set_unit(&lb, UNIT_LB);
  set_unit(&lbf, UNIT_LBF);
  EXPECT_STREQ(lb.label, "lb");
  // With the labels made equal, the memcmp below covers the factor and the exponents.
  std::memcpy(lb.label, lbf.label, sizeof lb.label);
  EXPECT_EQ(std::memcmp(&lb, &lbf, sizeof lb), 0);
}

TEST(SetUnit, UnknownCodesLeaveTheBlockUntouched) {
  // 1 and 100 lie in the gap below the first real unit, 127 is one past the last, and the
  // negatives test the sign handling.
  for (int16_t code : {int16_t{1}, int16_t{100}, int16_t{127}, int16_t{-1}, int16_t{-32768}, int16_t{32767}}) {
    SCOPED_TRACE(code);
    NqxUnit u;
    // A nonzero fill also exposes a stray write of zeros.
    std::memset(&u, 0xA5, sizeof u);
    NqxUnit before = u;
    set_unit(&u, code);
    EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0);
  }
}

TEST(SetUnit, OnlyTheLabelAndItsNulAreCopied) {
  NqxUnit u{};
  // Nine characters and a NUL; "V" and its NUL replace the first two bytes and the other eight
  // must survive.
  std::memcpy(u.label, "BTU/h*f^2", 10);
  set_unit(&u, UNIT_V);
  EXPECT_EQ(std::memcmp(u.label, "V\0U/h*f^2\0", 10), 0);
}

}  // namespace

TEST(CompoundUnit, RowsTheirPowersProductsAndQuotients) {
  struct Case {
    const char* label;
    float factor;
    int8_t exponents[8];
  };
  const Case cases[] = {
      {"g", 9.80665f, {0, 2, -4, 0, 0, 0, 0, 0}},
      {"m/s^2", 1.0f, {0, 2, -4, 0, 0, 0, 0, 0}},
      {"m/s/s", 1.0f, {0, 2, -4, 0, 0, 0, 0, 0}},
      {"V^2", 1.0f, {4, 8, -12, -4, 0, 0, 0, 0}},
      {"V^2/Hz", static_cast<float>(1 / static_cast<double>(6.28319f)), {4, 8, -10, -4, 0, 0, 0, -2}},
      {"g^2/Hz", static_cast<float>(static_cast<double>(9.80665f) * 9.80665f / 6.28319f), {0, 4, -6, 0, 0, 0, 0, -2}},
      {"lbf*s", 4.4482f, {2, 2, -2, 0, 0, 0, 0, 0}},
      {"in/lbf", static_cast<float>(static_cast<double>(0.0254f) / 4.4482f), {-2, 0, 4, 0, 0, 0, 0, 0}},
      // Not of the table: dimensionless, factor 1.
      {"EU", 1.0f, {}},
      {"furlong/s", 1.0f, {}},
      {"s^x", 1.0f, {}},
      {"m/", 1.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NqxUnit unit = compound_unit(c.label);
    EXPECT_FLOAT_EQ(unit.factor, c.factor);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(unit.exponents[i], c.exponents[i]) << i;
  }
}
