// Engineering-unit codes and the unit blocks they stand for.
#pragma once

#include <cstdint>
#include <string_view>

#include "nqx/records.h"

namespace nqx {

// Unit codes the converters pass (0 and 101 to 126 are defined).
enum NqxUnitCode : int16_t {
  UNIT_NONE = 0,
  UNIT_LBM = 101,
  UNIT_IN = 102,
  UNIT_FT = 103,
  UNIT_S = 104,
  UNIT_H = 105,
  UNIT_MIN = 106,
  UNIT_LB = 107,
  UNIT_LBF = 108,
  UNIT_IN_PER_S = 109,
  UNIT_IN_PER_S2 = 110,
  UNIT_G = 111,
  UNIT_PSI = 112,
  UNIT_BTU = 113,
  UNIT_W_PER_M2 = 114,
  UNIT_BTU_PER_H_FT2 = 115,
  UNIT_HZ = 116,
  UNIT_RPM = 117,
  UNIT_A = 118,
  UNIT_W = 119,
  UNIT_V = 120,
  UNIT_OHM = 121,
  UNIT_PC = 122,
  UNIT_M = 123,
  UNIT_M_PER_S = 124,
  UNIT_KGF = 125,
  UNIT_SPL = 126,
};

// Fills the block from the unit table: the label (with its NUL; the bytes
// after it are not touched), the factor and all eight exponents. An unknown
// code leaves the block as it was.
void set_unit(NqxUnit* unit, int16_t code);

// Replaces a unit block's label: at most 9 characters of `label` and a NUL
// (the bytes after it are not touched).
void set_unit_label(NqxUnit* unit, const char* label);

// The code of the unit table's row labelled `label` (the first, for a label
// two rows share), or UNIT_NONE when no row has that label.
int16_t unit_code_of(std::string_view label);

// The unit block of a label: the unit table's row of that label, or a
// product, quotient or whole power of rows ("m/s^2", "V^2/Hz", "lbf*s"; read
// left to right, each '/' dividing by the factor after it) with the factors
// and exponents multiplied out; any other label a dimensionless unit of
// factor 1. The label itself is not set.
NqxUnit compound_unit(std::string_view label);

}  // namespace nqx
