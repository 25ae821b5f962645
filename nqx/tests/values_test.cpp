#include "nqx/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nqx {
namespace {

// How many units in the last place `value` lies from `reference`.
double ulps_apart(double value, double reference) { return std::fabs(value - reference) / (std::nextafter(std::fabs(reference), INFINITY) - std::fabs(reference)); }

TEST(LogarithmicX, LongAxesStayWithinAFewUnitsOfThePlainFormula) {
  const struct {
    double start, ratio;
  } axes[] = {
      {std::pow(10.0, -1.7), std::pow(10.0, 0.1)},  // third octaves, to the end of the double range
      {std::pow(10.0, 0.9), std::pow(10.0, 0.01)},
      {20, std::pow(2.0, 1.0 / 24)},
      {1e-3, 1.0001},
      {5, 0.999},  // falling
  };
  for (const auto& axis : axes) {
    SCOPED_TRACE(axis.ratio);
    double worst = 0;
    for (int32_t i = 0; i < 20000; ++i) {
      const double plain = axis.start * std::pow(axis.ratio, i);
      const double x = logarithmic_x(axis.start, axis.ratio, i);
      // Where ratio^i alone overflows or underflows the plain formula has no
      // value to compare with.
      if (!std::isnormal(plain) || !std::isnormal(std::pow(axis.ratio, i))) continue;
      worst = std::max(worst, ulps_apart(x, plain));
      ASSERT_LE(ulps_apart(x, plain), 15) << "point " << i << ": " << x << " against " << plain;
    }
    EXPECT_GT(worst, 0);  // the cleaning takes out what it may
  }
  // Point 3062 of the third-octave axis: 3.1622776601689263e304, not a value
  // that lost its last digits.
  const double at = logarithmic_x(std::pow(10.0, -1.7), std::pow(10.0, 0.1), 3062);
  EXPECT_LE(ulps_apart(at, std::pow(10.0, -1.7) * std::pow(std::pow(10.0, 0.1), 3062)), 15);
}

}  // namespace
}  // namespace nqx
