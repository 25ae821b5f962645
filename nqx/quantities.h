// What a data set's numbers are, derived once for every reader (the library,
// the Python module and its exports, nqxdump's charts, page and check): the
// quantity of the x axis, the SI form of a unit's exponents, and the
// reference that decibels of the values are taken against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nqx/nqx.h"

namespace nqx {

// What the x values measure.
enum class XQuantity { unknown, frequency, time, order };

// "frequency", "time", "order"; "x" for unknown.
const char* x_quantity_name(XQuantity quantity);

// The quantity that an x unit names by itself: frequency for "Hz", "kHz",
// "rpm" (and any unit of dimension 1/s), time for "s", "ms", "min", "h" (and
// any unit of dimension s), order for "ORD"; unknown for every other ("pts",
// "EU", blank).
XQuantity unit_quantity(std::string_view label, const int8_t exponents[8]);

// The x quantity that a data header states: the one its x domain names
// (frequency for frequency lines and octave bands, time), an order axis of a
// frequency-domain result where the x unit is "ORD"; the quantity of the x
// unit only where the domain is unspecified (-99 or any code not defined).
// Unknown where the unit names another quantity than the domain (a time
// record whose x unit is "Hz"): neither is taken for the other.
XQuantity x_quantity(int16_t x_domain, std::string_view x_unit_label, const int8_t x_unit_exponents[8]);

// True when the x unit names a quantity other than the one the x domain
// names: the case where x_quantity() is unknown although the domain is
// stated.
bool x_unit_contradicts_domain(int16_t x_domain, std::string_view x_unit_label,
                               const int8_t x_unit_exponents[8]);

// The SI base units of a unit block's exponents (half units, in the order of
// NqxUnit: mass, length, time, current, three unnamed, plane angle), UTF-8:
// "m·s⁻²", "kg·m²·s⁻³·A⁻¹", "rad·s⁻¹"; empty for a dimensionless unit. A half
// power shows as "^1.5", an unnamed dimension as "[4]".
std::string si_unit(const int8_t exponents[8]);
// The same in the plain form that unit parsers of netCDF tools read:
// "m s-2", "kg m2 s-3 A-1", "rad s-1"; empty for a dimensionless unit.
std::string si_unit_plain(const int8_t exponents[8]);

// The reference of the quantity: 20 µPa for a pressure, 1 µm/s² for an
// acceleration, 1 nm/s for a velocity, 1 pm for a displacement, squared for
// powers, in the unit of the values (2e-5 Pa is 2.9e-9 psi); 1 of the
// values' unit for every other quantity ("1 V", "1 g/N").
DecibelReference decibel_reference(const ValueUnit& unit);
// A reference chosen by the user, `value` of the amplitude (squared for
// powers): "1e-06 g", "(2e-05 Pa)²".
DecibelReference decibel_reference(const ValueUnit& unit, double value);

// Decibels of a value against a reference: 10·log10 of its magnitude for
// powers, 20·log10 otherwise; -infinity for 0, NAN for a value that is not a
// number.
double decibels(double value, bool power, double reference);

}  // namespace nqx
