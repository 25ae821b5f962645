#include "nqx/quantities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "nqx/codes.h"
#include "nqx/units.h"

namespace nqx {
namespace {

NqxUnit unit_of(int16_t code, const char* label = nullptr) {
  NqxUnit unit{};
  set_unit(&unit, code);
  if (label != nullptr) set_unit_label(&unit, label);
  return unit;
}

TEST(XQuantity, TheDomainDecidesWhereItIsStatedTheUnitWhereItIsNot) {
  struct Case {
    int16_t domain;
    NqxUnit unit;
    const char* quantity;
    bool contradiction;
  };
  const Case cases[] = {
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_HZ), "frequency", false},
      {NQX_DOMAIN_OCTAVE, unit_of(UNIT_HZ), "frequency", false},
      {NQX_DOMAIN_TIME, unit_of(UNIT_S), "time", false},
      // A unit of no quantity leaves the domain's.
      {NQX_DOMAIN_TIME, unit_of(UNIT_NONE, "pts"), "time", false},
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_NONE, "EU"), "frequency", false},
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_NONE), "frequency", false},
      // An order axis is a frequency-domain result's.
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_NONE, "ORD"), "order", false},
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_RPM), "frequency", false},
      // The domain unspecified: the unit's quantity, by label or dimension.
      {NQX_UNSPECIFIED, unit_of(UNIT_HZ), "frequency", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_S), "time", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_MIN), "time", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_NONE, "ORD"), "order", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_NONE, "ms"), "time", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_S, "sec"), "time", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_NONE, "pts"), "x", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_NONE, "EU"), "x", false},
      {NQX_UNSPECIFIED, unit_of(UNIT_NONE), "x", false},
      {7, unit_of(UNIT_HZ), "frequency", false},  // a code no domain has
      // Where they contradict, neither is taken for the other.
      {NQX_DOMAIN_TIME, unit_of(UNIT_HZ), "x", true},
      {NQX_DOMAIN_TIME, unit_of(UNIT_NONE, "ORD"), "x", true},
      {NQX_DOMAIN_FREQUENCY, unit_of(UNIT_S), "x", true},
      {NQX_DOMAIN_OCTAVE, unit_of(UNIT_H), "x", true},
  };
  for (const Case& c : cases) {
    const std::string label = c.unit.label;
    SCOPED_TRACE(std::to_string(c.domain) + " '" + label + "'");
    EXPECT_STREQ(x_quantity_name(x_quantity(c.domain, label, c.unit.exponents)), c.quantity);
    EXPECT_EQ(x_unit_contradicts_domain(c.domain, label, c.unit.exponents), c.contradiction);
  }
}

TEST(SiUnit, TheExponentsOfEveryUnitOfTheTableAndTheirPlainForm) {
  struct Case {
    int16_t code;
    const char* si;
    const char* plain;
  };
  const Case cases[] = {
      {UNIT_NONE, "", ""},
      {UNIT_M, "m", "m"},
      {UNIT_S, "s", "s"},
      {UNIT_G, "m\u00b7s\u207b\u00b2", "m s-2"},
      {UNIT_IN_PER_S, "m\u00b7s\u207b\u00b9", "m s-1"},
      {UNIT_HZ, "rad\u00b7s\u207b\u00b9", "rad s-1"},
      {UNIT_V, "kg\u00b7m\u00b2\u00b7s\u207b\u00b3\u00b7A\u207b\u00b9", "kg m2 s-3 A-1"},
      {UNIT_PSI, "kg\u00b7m\u207b\u00b9\u00b7s\u207b\u00b2", "kg m-1 s-2"},
      {UNIT_PC, "s\u00b7A", "s A"},
      {UNIT_OHM, "kg\u00b7m\u00b2\u00b7s\u207b\u00b3\u00b7A\u207b\u00b2", "kg m2 s-3 A-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const NqxUnit unit = unit_of(c.code);
    EXPECT_EQ(si_unit(unit.exponents), c.si);
    EXPECT_EQ(si_unit_plain(unit.exponents), c.plain);
  }
  // Half powers, powers of ten and more, and the three unnamed dimensions.
  const int8_t odd[8] = {0, 0, -3, 0, 24, 0, 0, 0};
  EXPECT_EQ(si_unit(odd), "s^-1.5\u00b7[4]\u00b9\u00b2");
  EXPECT_EQ(si_unit_plain(odd), "s^-1.5 [4]12");
}

ValueUnit value_unit_of(int16_t code, bool power, const char* label) {
  ValueUnit unit;
  const NqxUnit block = unit_of(code);
  unit.label = label;
  unit.factor = block.factor;
  for (int i = 0; i < 8; ++i) unit.exponents[i] = static_cast<int8_t>(block.exponents[i] * (power ? 2 : 1));
  if (power) unit.factor *= unit.factor;
  unit.power = power;
  unit.known = true;
  return unit;
}

TEST(DecibelReference, TheReferenceOfTheQuantityInTheUnitOfTheValues) {
  struct Case {
    ValueUnit unit;
    double value;
    const char* text;
  };
  const double g = static_cast<double>(9.80665f), inch = static_cast<double>(0.0254f);
  const Case cases[] = {
      {value_unit_of(UNIT_PSI, false, "psi"), 20e-6 / static_cast<double>(6894.8f), "20 \u00b5Pa"},
      {value_unit_of(UNIT_SPL, false, "SPL"), 20e-6 / static_cast<double>(2e-5f), "20 \u00b5Pa"},
      {value_unit_of(UNIT_G, false, "g"), 1e-6 / g, "1 \u00b5m/s\u00b2"},
      {value_unit_of(UNIT_G, true, "g\u00b2"), 1e-12 / (g * g), "(1 \u00b5m/s\u00b2)\u00b2"},
      {value_unit_of(UNIT_IN_PER_S, false, "in/s"), 1e-9 / inch, "1 nm/s"},
      {value_unit_of(UNIT_M, false, "m"), 1e-12, "1 pm"},
      {value_unit_of(UNIT_PSI, true, "psi\u00b2"), 4e-10 / std::pow(static_cast<double>(6894.8f), 2),
       "(20 \u00b5Pa)\u00b2"},
      // Every other quantity: 1 of the values' unit.
      {value_unit_of(UNIT_V, false, "V"), 1, "1 V"},
      {value_unit_of(UNIT_V, true, "V\u00b2"), 1, "1 V\u00b2"},
      {value_unit_of(UNIT_NONE, false, ""), 1, "1"},
      {ValueUnit{"g/lbf", "g/lbf", 2.2, {0, 0, 0, 0, 0, 0, 0, 0}, false, true}, 1, "1 g/lbf"},
      // A unit whose factor or dimension the file does not give.
      {ValueUnit{"g", "g", 1, {0, 2, -4, 0, 0, 0, 0, 0}, false, false}, 1, "1 g"},
      {ValueUnit{"g", "g", 0, {0, 2, -4, 0, 0, 0, 0, 0}, false, true}, 1, "1 g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit.label);
    const DecibelReference reference = decibel_reference(c.unit);
    EXPECT_DOUBLE_EQ(reference.value, c.value);
    EXPECT_EQ(reference.text, c.text);
  }
}

TEST(DecibelReference, OneChosenByTheUserIsOfTheAmplitudeAndSquaredForPowers) {
  ValueUnit power = value_unit_of(UNIT_G, true, "g\u00b2");
  power.amplitude_label = "g";
  EXPECT_EQ(decibel_reference(power, 1e-6).text, "(1e-06 g)\u00b2");
  EXPECT_DOUBLE_EQ(decibel_reference(power, 1e-6).value, 1e-12);
  power.amplitude_label = "";
  power.label = "V^2";
  EXPECT_EQ(decibel_reference(power, 2).text, "(2)\u00b2 V^2");
  EXPECT_EQ(decibel_reference(value_unit_of(UNIT_V, false, "V"), 0.5).text, "0.5 V");
  EXPECT_EQ(decibel_reference(value_unit_of(UNIT_NONE, false, ""), 0.5).text, "0.5");
}

TEST(Decibels, TenForPowersTwentyForMagnitudesAgainstTheReference) {
  EXPECT_DOUBLE_EQ(decibels(1, false, 20e-6), 20 * std::log10(1 / 20e-6));
  EXPECT_DOUBLE_EQ(decibels(-10, false, 1), 20);  // a signed value by its magnitude
  EXPECT_DOUBLE_EQ(decibels(100, true, 1), 20);
  EXPECT_EQ(decibels(0, true, 1), -INFINITY);
  EXPECT_TRUE(std::isnan(decibels(NAN, false, 1)));
}

}  // namespace
}  // namespace nqx
