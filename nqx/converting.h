// What both converters decide alike when they turn an analyzer's records into
// NQX fields: the window corrections, the band the analyzers measure, the
// century of a two-digit year and how a source text field is compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nqx/records.h"

namespace nqx {

// A time window as a channel header holds it: its type and its corrections.
struct WindowCorrections {
  int16_t window_type;  // NqxWindowType
  float bandwidth;      // window_bandwidth, in frequency lines
  float power_corr;     // window_power_corr
  float amp_corr;       // window_amp_corr
};

inline constexpr WindowCorrections kHanningWindow = {NQX_WINDOW_HANNING, 1.5f, 1.6329932f, 2.0f};
inline constexpr WindowCorrections kFlatTopWindow = {NQX_WINDOW_FLAT_TOP, 3.8193595f, 2.398235f, 4.6869144f};

// A window without corrections (uniform, force, exponential, unspecified).
constexpr WindowCorrections uncorrected_window(int16_t window_type) { return {window_type, 1.0f, 1.0f, 1.0f}; }

// Sets the window type and its three corrections.
void set_window(NqxChannelHeader* header, const WindowCorrections& window);

// The analyzers sample a band 1.28 times the span they show. A double: the
// float nearest to 1.28 lies below it, and 400 times it truncates to 511.
inline constexpr double kBandFactor = 1.28;

// The year of a two-digit year: 70 and above are 19xx, below 70 20xx.
constexpr int four_digit_year(int two_digit_year) {
  return two_digit_year < 70 ? 2000 + two_digit_year : 1900 + two_digit_year;
}

// True when a fixed-size source text field holds exactly `text`: its
// characters up to a NUL, or all `width` of them when it fills its width.
bool text_field_is(const char* field, size_t width, const char* text);

}  // namespace nqx
