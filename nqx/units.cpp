#include "nqx/units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nqx {

namespace {

// One row of the unit table; the exponents are in half units.
struct UnitRow {
  int16_t code;
  const char* label;
  float factor;
  int8_t mass, length, time, current, angle;
};

// Each factor is the float nearest to the decimal value written.
const UnitRow kUnits[] = {
    {0, " ", 1.0f, 0, 0, 0, 0, 0},
    {101, "lbm", 0.45359f, 2, 0, 0, 0, 0},
    {102, "in", 0.0254f, 0, 2, 0, 0, 0},
    {103, "ft", 0.3048f, 0, 2, 0, 0, 0},
    {104, "s", 1.0f, 0, 0, 2, 0, 0},
    {105, "h", 3600.0f, 0, 0, 2, 0, 0},
    {106, "min", 60.0f, 0, 0, 2, 0, 0},
    {107, "lb", 4.4482f, 2, 2, -4, 0, 0},
    {108, "lbf", 4.4482f, 2, 2, -4, 0, 0},
    {109, "in/s", 0.0254f, 0, 2, -2, 0, 0},
    {110, "in/s^2", 0.0254f, 0, 2, -4, 0, 0},
    {111, "g", 9.80665f, 0, 2, -4, 0, 0},
    {112, "psi", 6894.8f, 2, -2, -4, 0, 0},
    {113, "BTU", 1055.1f, 2, 4, -4, 0, 0},
    {114, "W/m^2", 1.0f, 2, 0, -6, 0, 0},
    {115, "BTU/h*f^2", 3.1547f, 2, 0, -6, 0, 0},
    {116, "Hz", 6.28319f, 0, 0, -2, 0, 2},
    {117, "rpm", 0.10472f, 0, 0, -2, 0, 2},
    {118, "A", 1.0f, 0, 0, 0, 2, 0},
    {119, "W", 1.0f, 2, 4, -6, 0, 0},
    {120, "V", 1.0f, 2, 4, -6, -2, 0},
    {121, "Ohm", 1.0f, 2, 4, -6, -4, 0},
    {122, "pC", 1e-12f, 0, 0, 2, 2, 0},
    {123, "m", 1.0f, 0, 2, 0, 0, 0},
    {124, "m/s", 1.0f, 0, 2, -2, 0, 0},
    {125, "kgf", 9.80665f, 2, 2, -4, 0, 0},
    {126, "SPL", 2e-05f, 2, -2, -4, 0, 0},
};

const UnitRow* find_unit(int16_t code) {
  // As unsigned, a negative code becomes large (-1 is 65535), so one comparison rejects both ends.
  const auto unsigned_code = static_cast<uint16_t>(code);
  if (unsigned_code > UNIT_SPL) return nullptr;
  for (const UnitRow& row : kUnits)
    if (row.code == code) return &row;
  return nullptr;  // 1 to 100
}

}  // namespace

void set_unit(NqxUnit* unit, int16_t code) {
  const UnitRow* row = find_unit(code);
  if (row == nullptr) return;
  // The longest label, "BTU/h*f^2", takes ten bytes with its NUL; a longer one would have to fit
  // the field.
  std::memcpy(unit->label, row->label, std::strlen(row->label) + 1);
  unit->factor = row->factor;
  // Slots 4 to 6 have no table column and are written as zero; angle goes last.
  const int8_t exponents[8] = {row->mass, row->length, row->time, row->current, 0, 0, 0, row->angle};
  std::memcpy(unit->exponents, exponents, sizeof exponents);
}

void set_unit_label(NqxUnit* unit, const char* label) {
  // Factor and exponents stay as they were, so only the text changes.
  const size_t length = std::min<size_t>(std::strlen(label), sizeof unit->label - 1);
  std::memcpy(unit->label, label, length);
  unit->label[length] = '\0';
}

int16_t unit_code_of(std::string_view label) {
  for (const UnitRow& row : kUnits) {
    // The match is exact, including case: "hz" does not find "Hz".
    if (row.code != UNIT_NONE && label == row.label) return row.code;
  }
  return UNIT_NONE;
}

namespace {

// A factor of a compound label: a row of the table to a whole power ("s^2").
bool power_of_row(std::string_view text, double* factor, int exponents[8]) {
  int power = 1;
  if (const size_t caret = text.find('^'); caret != std::string_view::npos) {
    const std::string_view digits = text.substr(caret + 1);
    if (digits.size() != 1 || digits[0] < '1' || digits[0] > '9') return false;
    power = digits[0] - '0';
    text = text.substr(0, caret);
  }
  const int16_t code = unit_code_of(text);
  if (code == UNIT_NONE) return false;
  NqxUnit row{};
  set_unit(&row, code);
  *factor = std::pow(static_cast<double>(row.factor), power);
  for (int i = 0; i < 8; ++i) exponents[i] = row.exponents[i] * power;
  return true;
}

}  // namespace

NqxUnit compound_unit(std::string_view label) {
  NqxUnit unit{};
  set_unit(&unit, unit_code_of(label));
  if (unit_code_of(label) != UNIT_NONE || label.empty()) return unit;
  double factor = 1;
  int exponents[8] = {};
  size_t at = 0;
  int sign = 1;
  while (at <= label.size()) {
    const size_t end = std::min(label.find_first_of("*/", at), label.size());
    double part_factor = 1;
    int part[8] = {};
    if (!power_of_row(label.substr(at, end - at), &part_factor, part)) return unit;
    factor = sign > 0 ? factor * part_factor : factor / part_factor;
    for (int i = 0; i < 8; ++i) exponents[i] += sign * part[i];
    if (end == label.size()) break;
    sign = label[end] == '/' ? -1 : 1;
    at = end + 1;
  }
  for (int e : exponents) {
    if (e < INT8_MIN || e > INT8_MAX) return unit;
  }
  unit.factor = static_cast<float>(factor);
  for (int i = 0; i < 8; ++i) unit.exponents[i] = static_cast<int8_t>(exponents[i]);
  return unit;
}

}  // namespace nqx
