// The axes of a chart: their range, scale and ticks with their labels, chosen
// from the values drawn.
#pragma once

#include <string>
#include <vector>

#include "nqxdump/plot.h"

namespace nqxdump {

struct Tick {
  double value;
  std::string label;   // empty for a tick drawn without a label
  bool minor = false;  // a short tick without a grid line: 2 to 9 times a decade
};

struct Axis {
  double low, high;
  bool logarithmic;
  std::vector<Tick> ticks;

  // Distance of v from the low end, for an axis `length` long.
  double position(double v, double length) const;
  // True when v can be drawn on this axis: finite, and positive on a log axis.
  bool holds(double v) const;
};

// The x axis over the points that carry data: linear or in decades, or one
// slot per band (slot i centred on i) labelled with the nominal band centres,
// as many as fit into `pixels`.
Axis x_axis_of(const Plot& plot, double pixels);

// A y axis that holds every value: from 0 for magnitudes, in decades when
// `log_y`, in whole steps of 1, 2 or 5 times a power of ten otherwise.
Axis y_axis_of(const std::vector<double>& values, bool decibels, bool log_y, bool signed_values);

// -180 to 180 degrees in steps of 90.
Axis phase_axis();

// An axis over unwrapped phases: from the lowest to the highest value, in
// steps of 90 degrees times a power of two.
Axis unwrapped_phase_axis(const std::vector<double>& values);

// A tick's text: "%g", with a power of ten for what %g writes with an
// exponent ("10⁻⁷", "2×10⁻⁷", "10¹²").
std::string tick_label(double v);

// Text safe inside SVG and HTML text and attribute values.
std::string xml_escaped(const std::string& text);

// A tick or band label: "%g", with "k" for thousands of a band centre.
std::string band_label(double centre);

}  // namespace nqxdump
