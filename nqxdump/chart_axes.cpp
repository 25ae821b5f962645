/*
 * Turns the values of a chart into axis ranges with labelled ticks, and those ranges into
 * positions along the axis. The builders that look at values gather the lowest and highest usable
 * one, widen a range that is empty or a single value because Axis::position divides by its width,
 * and then place ticks. Linear ticks come from steps, logarithmic ones from decades, band ticks
 * one per band. Number labels go through tick_label, which writes exponents as superscripts.
 */
#include "nqxdump/chart_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nqxdump {

using namespace nqx;

namespace {

constexpr double kMaxDecibelRange = 200;  // dB below the largest value an axis shows
// Limits logarithmic y axes only; a logarithmic x axis spans all its values.
constexpr int kMaxDecades = 15;
constexpr double kBandLabelPixels = 40;  // room a band label needs

std::string g_text(double v) { return tick_label(v); }

// The exponent as superscript digits: "⁻⁷", "¹²".
std::string superscript(int exponent) {
  // A table, since the superscripts 1, 2 and 3 do not lie in one run with the others.
  static const char* const kDigits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string text = exponent < 0 ? "\u207b" : "";
  for (const char c : std::to_string(std::abs(exponent))) text += kDigits[c - '0'];
  return text;
}

// A step of 1, 2 or 5 times a power of ten, about `range` / 6.
double nice_step(double range) {
  // A range of 10 gives 1.67 and so a step of 2; 40 gives 6.67, past 5, and so 10. A range of 0
  // gives step 0, which steps() answers with the two ends.
  const double raw = range / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Ticks at whole multiples of `step` from low to high, at most `limit`.
std::vector<Tick> steps(double low, double high, double step, int limit = 40) {
  std::vector<Tick> ticks;
  if (!(step > 0) || !std::isfinite(step)) return {{low, g_text(low)}, {high, g_text(high)}};
  // The 1e-9 slack here and at the high end keeps a tick that rounding puts just outside the
  // range.
  const double first = std::ceil(low / step - 1e-9);
  for (int n = 0; n <= limit; ++n) {
    const double t = (first + n) * step;
    if (t > high + step * 1e-9) break;
    const double value = std::fabs(t) < step * 1e-9 ? 0.0 : t;
    ticks.push_back({value, g_text(value)});
  }
  return ticks;
}

// Decades from 10^low to 10^high, with 2 and 5 between them over few
// decades, and minor ticks at 2 to 9 times each decade over a few more.
std::vector<Tick> decades(double low, double high) {
  std::vector<Tick> ticks;
  const auto exponent = [](double v) {
    // The logarithm of 0 or infinity is infinite, and casting that to int is undefined; the clamp
    // bounds it first.
    return static_cast<int>(std::clamp(std::floor(std::log10(v)), -330.0, 310.0));
  };
  const double span = std::log10(high / low);
  const bool fine = span < 2.5;
  const bool minors = span <= 6;
  // Thins the labels of long axes: over 24 decades only exponents divisible by 3 get one, the
  // others keep a bare tick.
  const int every = std::max(1, (exponent(high) - exponent(low)) / 8);
  // All decades as powers of ten once one of them needs it: 10⁻⁵, 10⁻⁴, ...
  const bool powers = low < 1e-4 * (1 - 1e-9) || high >= 1e6 * (1 - 1e-9);
  const auto label = [&](double t, int m, int e) {
    if (!powers) return g_text(t);
    return (m == 1 ? std::string() : std::to_string(m) + "\u00d7") + "10" + superscript(e);
  };
  for (int e = exponent(low); e <= exponent(high); ++e) {
    const double decade = std::pow(10.0, e);
    for (int m = 1; m <= 9; ++m) {
      const double t = m * decade;
      // A power of ten too small for a double comes out as 0 and is skipped.
      if (!(t > 0) || t < low * (1 - 1e-9) || t > high * (1 + 1e-9)) continue;
      const bool major = m == 1 || (fine && (m == 2 || m == 5));
      if (major) {
        ticks.push_back({t, m > 1 || e % every == 0 ? label(t, m, e) : ""});
      } else if (minors) {
        ticks.push_back({t, "", true});
      }
    }
  }
  return ticks;
}

Axis band_axis(const Plot& plot, double pixels) {
  // Half a band of room at each end: bands 3 to 12 span 2.5 to 12.5.
  Axis axis{plot.first - 0.5, plot.last + 0.5, false, {}};
  const int bands = plot.last - plot.first + 1;
  // 30 bands on 600 pixels need 1200 for their labels, so every second band is labelled.
  const int every = std::max(1, static_cast<int>(std::ceil(bands * kBandLabelPixels / pixels)));
  for (int i = plot.first; i <= plot.last; ++i) {
    const bool labelled = (i - plot.first) % every == 0 && i < static_cast<int>(plot.band_centres.size());
    axis.ticks.push_back({static_cast<double>(i), labelled ? band_label(plot.band_centres[i]) : ""});
  }
  return axis;
}

}  // namespace

// Gives 0 at low and `length` at high, without clamping values outside. On a logarithmic axis v
// must be positive, which holds() tests.
double Axis::position(double v, double length) const {
  if (logarithmic) return (std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low)) * length;
  return (v - low) / (high - low) * length;
}

bool Axis::holds(double v) const { return std::isfinite(v) && (!logarithmic || v > 0); }

Axis x_axis_of(const Plot& plot, double pixels) {
  if (plot.x_scale == XScale::bands) return band_axis(plot, pixels);
  const bool logarithmic = plot.x_scale == XScale::logarithmic;
  // An inverted range, so that the first usable value sets both ends and an untouched one is
  // recognisable afterwards.
  Axis axis{INFINITY, -INFINITY, logarithmic, {}};
  for (const PlotLine& line : plot.lines) {
    for (int32_t i = plot.first; i <= plot.last; ++i) {
      // The index is not checked here: each series needs more than plot.last x values.
      const double x = line.series->x[i];
      if (!axis.holds(x)) continue;
      axis.low = std::min(axis.low, x);
      axis.high = std::max(axis.high, x);
    }
  }
  if (!(axis.low < axis.high)) {  // no points, or a single x value
    // Without points the axis runs from 0 to 2, or from 0.1 to 10 when logarithmic.
    const double centre = std::isfinite(axis.low) ? axis.low : 1;
    axis.low = logarithmic ? centre / 10 : centre - 1;
    axis.high = logarithmic ? centre * 10 : centre + 1;
  }
  axis.ticks = logarithmic ? decades(axis.low, axis.high)
                           : steps(axis.low, axis.high, nice_step(axis.high - axis.low));
  return axis;
}

Axis y_axis_of(const std::vector<double>& values, bool decibels, bool log_y, bool signed_values) {
  // Decibels take a linear axis even when log_y is set.
  const bool logarithmic = log_y && !decibels;
  Axis axis{INFINITY, -INFINITY, logarithmic, {}};
  for (double v : values) {
    if (!axis.holds(v)) continue;
    axis.low = std::min(axis.low, v);
    axis.high = std::max(axis.high, v);
  }
  if (logarithmic) {
    if (!(axis.low <= axis.high)) axis.low = axis.high = 1;
    double top = std::ceil(std::log10(axis.high));
    double bottom = std::max(std::floor(std::log10(axis.low)), top - kMaxDecades);
    // Values that are all 100 give top and bottom 2; the axis then runs from 10 to 100.
    if (bottom >= top) bottom = top - 1;
    axis.low = std::pow(10.0, bottom);
    axis.high = std::pow(10.0, top);
    axis.ticks = decades(axis.low, axis.high);
    return axis;
  }
  if (!(axis.low <= axis.high)) axis.low = axis.high = 0;
  if (decibels) {
    axis.low = std::max(axis.low, axis.high - kMaxDecibelRange);
  } else if (!signed_values) {
    // Unsigned values are drawn with zero in view, whichever side of it they lie on.
    axis.low = std::min(axis.low, 0.0);
    axis.high = std::max(axis.high, 0.0);
  }
  if (axis.low == axis.high) {
    const double pad = decibels ? 10 : axis.low == 0 ? 1
                                                     : std::fabs(axis.low) / 2;
    // A lone signed 4 gets 2 to 6, a lone decibel value 10 either way; unsigned zeros keep 0 as
    // the bottom and get 0 to 1.
    if (axis.low != 0 || signed_values || decibels) axis.low -= pad;
    axis.high += pad;
  }
  const double step = nice_step(axis.high - axis.low);
  if (step > 0 && std::isfinite(step)) {
    // Kept from before the rounding: -60 to 0 dB has step 10 and a bottom of exactly -60, so one
    // more step makes it -70.
    const double lowest = axis.low;
    axis.low = std::floor(axis.low / step + 1e-9) * step;
    axis.high = std::ceil(axis.high / step - 1e-9) * step;
    // Decibels have no natural bottom: the lowest value stays above it.
    if (decibels && lowest - axis.low < step / 2) axis.low -= step;
  }
  axis.ticks = steps(axis.low, axis.high, step);
  return axis;
}

Axis phase_axis() {
  Axis axis{-180, 180, false, {}};
  for (double t : {-180.0, -90.0, 0.0, 90.0, 180.0}) axis.ticks.push_back({t, g_text(t)});
  return axis;
}

Axis unwrapped_phase_axis(const std::vector<double>& values) {
  Axis axis{INFINITY, -INFINITY, false, {}};
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    axis.low = std::min(axis.low, v);
    axis.high = std::max(axis.high, v);
  }
  if (!(axis.low <= axis.high)) axis.low = axis.high = 0;
  // Doubling from 90 keeps the ticks on quarter turns or multiples of them: 0 to 1000 takes step
  // 180 and ends at 1080.
  double step = 90;
  while ((axis.high - axis.low) / step > 8) step *= 2;
  axis.low = std::floor(axis.low / step) * step;
  // At least one step high, so a constant phase of 90 gets 90 to 180.
  axis.high = std::max(std::ceil(axis.high / step) * step, axis.low + step);
  axis.ticks = steps(axis.low, axis.high, step);
  return axis;
}

std::string tick_label(double v) {
  char text[32];
  // Also turns minus zero into a plain 0.
  std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-300 ? 0.0 : v);
  const char* e = std::strchr(text, 'e');
  if (e == nullptr) return text;
  const std::string mantissa(text, static_cast<size_t>(e - text));
  // Reads the sign and drops leading zeros: "-2.5e-07" becomes −2.5×10⁻⁷, and a mantissa of 1 is
  // left out, as in 10⁻⁷.
  const int exponent = std::atoi(e + 1);
  const bool negative = mantissa.front() == '-';
  const std::string digits = negative ? mantissa.substr(1) : mantissa;
  return (negative ? "\u2212" : "") + (digits == "1" ? "" : digits + "\u00d7") + "10" + superscript(exponent);
}

// Works byte by byte, which leaves UTF-8 intact: bytes of its longer characters never equal these
// five. Both quotes are replaced, so the result also fits inside an attribute.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string band_label(double centre) {
  // 31500 becomes "31.5k"; from 1e7 on the power of ten of tick_label takes over.
  if (std::fabs(centre) >= 1000 && std::fabs(centre) < 1e7) return g_text(centre / 1000) + "k";
  return g_text(centre);
}

}  // namespace nqxdump
