#include "nqx/unit_labels.h"

#include <algorithm>

#include "nqx/accessors.h"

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

// The unit of the measured quantity that data header d's first vector's
// channels give: a channel's unit, or one over the other for a ratio.
std::string channel_y_unit(NqxImage image, int16_t d) {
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

}  // namespace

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
  const std::string unit = channel_y_unit(image, d);
  return be16(header, offsetof(NqxDataHeader, y_is_power)) != 0 ? squared(unit) : unit;
}

}  // namespace nqx
