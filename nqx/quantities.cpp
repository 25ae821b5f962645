#include "nqx/quantities.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "nqx/codes.h"

namespace nqx {

namespace {

using Exponents = std::array<int, 8>;  // half units, as NqxUnit stores them

Exponents exponents_of(const int8_t stored[8]) {
  Exponents e{};
  for (int i = 0; i < 8; ++i) e[static_cast<size_t>(i)] = stored[i];
  return e;
}

constexpr Exponents kSeconds{0, 0, 2, 0, 0, 0, 0, 0};
constexpr Exponents kPerSecond{0, 0, -2, 0, 0, 0, 0, 0};
constexpr Exponents kRadiansPerSecond{0, 0, -2, 0, 0, 0, 0, 2};

XQuantity domain_quantity(int16_t x_domain) {
  switch (x_domain) {
    case NQX_DOMAIN_FREQUENCY:
    case NQX_DOMAIN_OCTAVE: return XQuantity::frequency;
    case NQX_DOMAIN_TIME: return XQuantity::time;
    default: return XQuantity::unknown;
  }
}

// One quantity that decibels are commonly taken of, with its reference.
struct ReferenceQuantity {
  Exponents exponents;
  double reference;  // in SI units
  const char* text;  // the reference as an axis states it
};

const ReferenceQuantity kReferenceQuantities[] = {
    {{2, -2, -4, 0, 0, 0, 0, 0}, 20e-6, "20 \u00b5Pa"},      // pressure, kg·m⁻¹·s⁻²
    {{0, 2, -4, 0, 0, 0, 0, 0}, 1e-6, "1 \u00b5m/s\u00b2"},  // acceleration
    {{0, 2, -2, 0, 0, 0, 0, 0}, 1e-9, "1 nm/s"},             // velocity
    {{0, 2, 0, 0, 0, 0, 0, 0}, 1e-12, "1 pm"},               // displacement
};

Exponents doubled(const Exponents& e) {
  Exponents twice{};
  for (size_t i = 0; i < e.size(); ++i) twice[i] = 2 * e[i];
  return twice;
}

const ReferenceQuantity* reference_quantity(const ValueUnit& unit) {
  if (!unit.known || !(unit.factor > 0) || !std::isfinite(unit.factor)) return nullptr;
  const Exponents e = exponents_of(unit.exponents);
  for (const ReferenceQuantity& q : kReferenceQuantities) {
    if ((unit.power ? doubled(q.exponents) : q.exponents) == e) return &q;
  }
  return nullptr;
}

const char* const kSuperscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                     "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};

// n in superscript digits, with a superscript minus: "⁻¹²".
std::string superscript(int n) {
  std::string text = n < 0 ? "\u207b" : "";
  for (char digit : std::to_string(std::abs(n))) text += kSuperscripts[digit - '0'];
  return text;
}

// The symbol of each exponent position, plane angle first as in "rad·s⁻¹".
struct BaseUnit {
  int position;
  const char* symbol;
};
const BaseUnit kBaseUnits[] = {{7, "rad"}, {0, "kg"}, {1, "m"}, {2, "s"}, {3, "A"}, {4, "[4]"}, {5, "[5]"}, {6, "[6]"}};

// The SI form with `separator` between the factors and `power(half units)`
// giving the text after a symbol.
template <typename Power>
std::string si_form(const int8_t exponents[8], const char* separator, Power power) {
  std::string text;
  for (const BaseUnit& base : kBaseUnits) {
    const int half_units = exponents[base.position];
    if (half_units == 0) continue;
    if (!text.empty()) text += separator;
    text += base.symbol;
    text += power(half_units);
  }
  return text;
}

std::string half_power(int half_units) {
  char text[16];
  std::snprintf(text, sizeof text, "^%g", half_units / 2.0);
  return text;
}

// A value as a reference states it: "1e-06", "2e-05", "0.5".
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const char* x_quantity_name(XQuantity quantity) {
  switch (quantity) {
    case XQuantity::frequency: return "frequency";
    case XQuantity::time: return "time";
    case XQuantity::order: return "order";
    case XQuantity::unknown: break;
  }
  return "x";
}

XQuantity unit_quantity(std::string_view label, const int8_t exponents[8]) {
  for (const char* unit : {"Hz", "kHz", "rpm"})
    if (label == unit) return XQuantity::frequency;
  for (const char* unit : {"s", "ms", "min", "h"})
    if (label == unit) return XQuantity::time;
  if (label == "ORD") return XQuantity::order;
  const Exponents e = exponents_of(exponents);
  if (e == kSeconds) return XQuantity::time;
  if (e == kPerSecond || e == kRadiansPerSecond) return XQuantity::frequency;
  return XQuantity::unknown;
}

XQuantity x_quantity(int16_t x_domain, std::string_view x_unit_label, const int8_t x_unit_exponents[8]) {
  const XQuantity stated = domain_quantity(x_domain);
  const XQuantity of_unit = unit_quantity(x_unit_label, x_unit_exponents);
  if (stated == XQuantity::unknown) return of_unit;
  if (of_unit == XQuantity::unknown || of_unit == stated) return stated;
  // Orders are frequencies relative to a shaft's: an order spectrum is a
  // frequency-domain result.
  if (stated == XQuantity::frequency && of_unit == XQuantity::order) return XQuantity::order;
  return XQuantity::unknown;
}

bool x_unit_contradicts_domain(int16_t x_domain, std::string_view x_unit_label, const int8_t x_unit_exponents[8]) {
  return domain_quantity(x_domain) != XQuantity::unknown &&
         x_quantity(x_domain, x_unit_label, x_unit_exponents) == XQuantity::unknown;
}

std::string si_unit(const int8_t exponents[8]) {
  return si_form(exponents, "\u00b7", [](int half_units) {
    if (half_units % 2 != 0) return half_power(half_units);
    return half_units == 2 ? std::string() : superscript(half_units / 2);
  });
}

std::string si_unit_plain(const int8_t exponents[8]) {
  return si_form(exponents, " ", [](int half_units) {
    if (half_units % 2 != 0) return half_power(half_units);
    return half_units == 2 ? std::string() : std::to_string(half_units / 2);
  });
}

DecibelReference decibel_reference(const ValueUnit& unit) {
  if (const ReferenceQuantity* q = reference_quantity(unit)) {
    if (unit.power) return {q->reference * q->reference / unit.factor, "(" + std::string(q->text) + ")\u00b2"};
    return {q->reference / unit.factor, q->text};
  }
  return {1, unit.label.empty() ? "1" : "1 " + unit.label};
}

DecibelReference decibel_reference(const ValueUnit& unit, double value) {
  if (!unit.power) return {value, unit.label.empty() ? number_text(value) : number_text(value) + " " + unit.label};
  if (!unit.amplitude_label.empty()) {
    return {value * value, "(" + number_text(value) + " " + unit.amplitude_label + ")\u00b2"};
  }
  return {value * value, "(" + number_text(value) + ")\u00b2" + (unit.label.empty() ? "" : " " + unit.label)};
}

double decibels(double value, bool power, double reference) {
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return -INFINITY;
  if (!(magnitude > 0)) return NAN;
  return (power ? 10 : 20) * std::log10(magnitude / reference);
}

}  // namespace nqx
