// SVG charts of an NQX image's values, one below the other, one per data
// header: lines over x (bars for octave and third-octave bands) with axes,
// ticks and the units of the file, only over the points that carry data; one
// line per vector and scan, the legend beside the plot; complex values as a
// magnitude and a phase panel. A waterfall of more than kMostScansAsLines
// scans is a colour map (x across, scans up, the value as colour, in decibels
// for spectra) with a colour bar. Values that are infinite or beyond the
// float range are gaps, and points below a logarithmic or decibel axis are
// drawn on its bottom and marked; the chart's note counts both.
#pragma once

#include <cstdio>
#include <optional>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/slice.h"

namespace nqxdump {

struct ChartOptions {
  bool decibels = false;  // y in dB re the reference of the quantity
  bool log_y = false;     // logarithmic y axis
  int width = 800;        // of each chart, in pixels
  int height = 500;
  int data_header = -1;  // only this data header; all when negative
  bool lines = false;    // waterfalls of many scans as lines, not as colour maps
  bool unwrap = false;   // phases unwrapped, not within -180 .. 180 degrees
  std::optional<double> db_reference = std::nullopt;  // --db-ref: of the amplitude, in the y unit
  Slice slice = {};      // only these scans and points (--scans, --points, --x-range)
};

// Writes nothing and returns false for a file with more vectors than can be
// collected (see collect_series).
bool write_svg(FILE* out, const nqx::HeldImage& file, const ChartOptions& options = {});

}  // namespace nqxdump
