#include "nqx/unit_labels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "nqx/accessors.h"
#include "nqx/units.h"

namespace nqx {

namespace {

// "g" becomes "g²"; a compound unit is bracketed: "(m/s)²".
std::string squared(const std::string& unit) {
  if (unit.empty()) return unit;
  const bool simple = std::all_of(unit.begin(), unit.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return (simple ? unit : "(" + unit + ")") + "\u00b2";
}

std::string channel_unit(NqxImage image, int16_t channel) {
  const unsigned char* c = channel_header_at(image, channel);
  return c == nullptr ? "" : unit_label(c + offsetof(NqxChannelHeader, eu_unit));
}

// The unit that the data header states for its values; empty when it states
// none.
std::string stated_y_unit(const unsigned char* header) {
  if (be16(header, offsetof(NqxDataHeader, y_unit_valid)) != 1) return "";
  return unit_label(header + offsetof(NqxDataHeader, y_unit));
}

}  // namespace

std::string channel_y_unit_label(NqxImage image, int16_t d) {
  const unsigned char* v = vector_header_of(image, d, 0, 0);
  if (v == nullptr) return "";
  const int16_t row = be16(v, offsetof(NqxVectorHeader, row_channel));
  const int16_t column = be16(v, offsetof(NqxVectorHeader, column_channel));
  const int16_t column_power = be16(v, offsetof(NqxVectorHeader, column_power));
  const std::string unit = channel_unit(image, row);
  if (column >= 0 && column != row && column_power == -NQX_POWER_SCALE) {
    // A ratio whose response has no unit (or no channel header) is not
    // stated: "/V" would say what is not known.
    if (unit.empty()) return "";
    const std::string reference = channel_unit(image, column);
    if (reference == unit) return "";
    return reference.empty() ? unit : unit + "/" + reference;
  }
  return unit;
}

std::string printable_field(const char* field, size_t size) {
  std::string text;
  for (size_t n = 0; n < size && field[n] != '\0'; ++n) {
    const auto c = static_cast<unsigned char>(field[n]);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return text;
}

std::string unit_label(const unsigned char* unit) {
  std::string label =
      printable_field(reinterpret_cast<const char*>(unit + offsetof(NqxUnit, label)), sizeof(NqxUnit{}.label));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

std::string x_unit_label(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  return header == nullptr ? "" : unit_label(header + offsetof(NqxDataHeader, x_unit));
}

std::string y_unit_label(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr || be16(header, offsetof(NqxDataHeader, y_is_normalized)) != 0) return "";
  const std::string stated = stated_y_unit(header);
  if (!stated.empty()) return stated;
  const std::string unit = channel_y_unit_label(image, d);
  return be16(header, offsetof(NqxDataHeader, y_is_power)) != 0 ? squared(unit) : unit;
}

XQuantity x_quantity(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return XQuantity::unknown;
  const auto* unit = header + offsetof(NqxDataHeader, x_unit);
  return x_quantity(be16(header, offsetof(NqxDataHeader, x_domain)), unit_label(unit),
                    reinterpret_cast<const int8_t*>(unit + offsetof(NqxUnit, exponents)));
}

bool x_unit_contradicts_domain(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return false;
  const auto* unit = header + offsetof(NqxDataHeader, x_unit);
  return x_unit_contradicts_domain(be16(header, offsetof(NqxDataHeader, x_domain)), unit_label(unit),
                                   reinterpret_cast<const int8_t*>(unit + offsetof(NqxUnit, exponents)));
}

std::string x_si_unit(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return "";
  return si_unit(reinterpret_cast<const int8_t*>(header + offsetof(NqxDataHeader, x_unit) + offsetof(NqxUnit, exponents)));
}

namespace {

using Exponents = std::array<int, 8>;  // half units, as NqxUnit stores them

// The factor and exponents of a unit block of the image (big-endian).
struct BlockUnit {
  double factor;
  Exponents exponents;
};

// The factor of the unit that a label names: that of its row of the unit
// table, also under a suffix of integration or derivation ("g*s", "in/s/s":
// seconds have the factor 1); else the one stored. 10TONQX stores 1.0 for
// every channel unit, so the label is the truer account of what a value is.
double factor_of(const std::string& label, float stored) {
  std::string base = label;
  while (!base.empty()) {
    if (const int16_t code = unit_code_of(base); code != UNIT_NONE) {
      NqxUnit row{};
      set_unit(&row, code);
      return row.factor;
    }
    bool stripped = false;
    for (const std::string_view suffix : {"*s^2", "*s", "/s"}) {
      if (base.size() > suffix.size() && base.ends_with(suffix)) {
        base.resize(base.size() - suffix.size());
        stripped = true;
        break;
      }
    }
    if (!stripped) break;
  }
  return stored;
}

BlockUnit block_unit(const unsigned char* unit) {
  int8_t stored[8];
  std::memcpy(stored, unit + offsetof(NqxUnit, exponents), sizeof stored);
  BlockUnit block{factor_of(unit_label(unit), load_be_float(unit + offsetof(NqxUnit, factor))), {}};
  for (size_t i = 0; i < block.exponents.size(); ++i) block.exponents[i] = stored[i];
  return block;
}

bool set_exponents(ValueUnit* unit, const Exponents& e) {
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] < INT8_MIN || e[i] > INT8_MAX) return false;
    unit->exponents[i] = static_cast<int8_t>(e[i]);
  }
  return true;
}

// The unit of the quantity that data header d's first vector's channels
// give, as the y unit's label takes it: a channel's unit, or one over the
// other for a ratio.
bool channel_unit(NqxImage image, int16_t d, ValueUnit* unit) {
  const unsigned char* v = vector_header_of(image, d, 0, 0);
  if (v == nullptr) return false;
  const int16_t row = be16(v, offsetof(NqxVectorHeader, row_channel));
  const int16_t column = be16(v, offsetof(NqxVectorHeader, column_channel));
  const unsigned char* row_header = channel_header_at(image, row);
  if (row_header == nullptr) return false;
  BlockUnit quantity = block_unit(row_header + offsetof(NqxChannelHeader, eu_unit));
  if (column >= 0 && column != row &&
      be16(v, offsetof(NqxVectorHeader, column_power)) == -NQX_POWER_SCALE) {
    const unsigned char* column_header = channel_header_at(image, column);
    if (column_header == nullptr) return false;
    const BlockUnit reference = block_unit(column_header + offsetof(NqxChannelHeader, eu_unit));
    quantity.factor /= reference.factor;
    for (size_t i = 0; i < quantity.exponents.size(); ++i) quantity.exponents[i] -= reference.exponents[i];
  }
  if (unit->power) {
    quantity.factor *= quantity.factor;
    for (int& e : quantity.exponents) e *= 2;
  }
  unit->factor = quantity.factor;
  return set_exponents(unit, quantity.exponents);
}

// The amplitude's label of a stated power unit: "V" of "V^2" or "V²".
std::string amplitude_of_stated(const std::string& label) {
  for (const std::string_view square : {"^2", "\u00b2"}) {
    if (label.size() > square.size() && label.ends_with(square)) {
      std::string amplitude = label.substr(0, label.size() - square.size());
      if (amplitude.size() > 2 && amplitude.front() == '(' && amplitude.back() == ')') {
        amplitude = amplitude.substr(1, amplitude.size() - 2);
      }
      return amplitude;
    }
  }
  return "";
}

}  // namespace

ValueUnit value_unit(NqxImage image, int16_t d) {
  ValueUnit unit;
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return unit;
  unit.label = y_unit_label(image, d);
  unit.power = be16(header, offsetof(NqxDataHeader, y_is_power)) != 0;
  if (be16(header, offsetof(NqxDataHeader, y_is_normalized)) != 0) {
    unit.known = true;  // dimensionless
    return unit;
  }
  if (be16(header, offsetof(NqxDataHeader, y_unit_valid)) == 1 && !unit_label(header + offsetof(NqxDataHeader, y_unit)).empty()) {
    const BlockUnit stated = block_unit(header + offsetof(NqxDataHeader, y_unit));
    unit.factor = stated.factor;
    unit.known = set_exponents(&unit, stated.exponents);
    unit.amplitude_label = unit.power ? amplitude_of_stated(unit.label) : unit.label;
    return unit;
  }
  unit.amplitude_label = channel_y_unit_label(image, d);
  unit.known = channel_unit(image, d, &unit);
  return unit;
}

}  // namespace nqx
