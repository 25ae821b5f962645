// What a chart of one data header shows, independent of how it is drawn: the
// titles and axis labels with their units, how the x axis is scaled, the range
// of points that carry data, and one line per vector and scan. The SVG charts
// and the HTML page draw from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/nqx.h"
#include "nqxdump/series.h"
#include "nqxdump/slice.h"

namespace nqxdump {

enum class XScale { linear,
                    logarithmic,
                    bands };

struct PlotLine {
  std::string name;      // "scan 2", "channel 1", or the data label for a single line
  const Series* series;  // x and y values as read from the file
};

struct Plot {
  int16_t data_header;
  std::string title;     // measurement title and data label
  std::string x_label;   // quantity and unit of the x axis, e.g. "Frequency (Hz)"
  std::string quantity;  // "Magnitude", "Power", "Amplitude", "Coherence"
  std::string y_unit;    // unit of the y values, squared for powers; empty when none
  bool power;            // values are powers: their decibels are 10·log10
  nqx::DecibelReference db;  // what decibels are taken against: "(1 µm/s²)²"
  bool complex;          // drawn as magnitude and phase
  bool signed_values;    // time data: drawn as they are, not as magnitudes
  XScale x_scale;
  int32_t first_scan = 0;            // the lowest scan of its lines
  int32_t first, last;               // the points that carry data, first .. last
  std::vector<double> band_centres;  // nominal centre of each point, for XScale::bands
  std::vector<PlotLine> lines;
};

// The up axis of a waterfall drawn as a colour map: one value per scan,
// evenly spaced, and its label: the scan header's values when they are evenly
// spaced ("Scan (rpm)"; "Scan" for counts), else the scans' numbers 1, 2, 3 ...
struct ScanAxis {
  std::vector<double> values;
  std::string label;
};
// Of `scans` scans from scan `first` on.
ScanAxis scan_axis_of(nqx::NqxImage image, int32_t scans, int32_t first = 0);

// Waterfalls of more scans than this are drawn as colour maps, unless lines
// are asked for.
constexpr int32_t kMostScansAsLines = 8;

// The number of scans that a plot's lines come from, from its first_scan on.
int32_t scans_in(const Plot& plot);

// One plot per data header with readable vectors (only data header `only`
// when it is not negative), built over `series`, which must outlive the plots.
// Decibels are taken against the reference of each plot's quantity, or
// `db_reference` of the y unit's amplitude (squared for powers) when given.
// With a slice, a plot draws the points of the slice (the series are those
// of its scans); a data header of which the slice holds no point has none.
std::vector<Plot> make_plots(nqx::NqxImage image, const std::vector<Series>& series, int only,
                             std::optional<double> db_reference = {}, const Slice& slice = {});

// The name of a line that stands for the scans of `first` (a line of
// `plot`) up to `last_scan`, of its vector: "channel 2, scans 17–24", or
// "scans 17–24" where the plot has one vector.
std::string scans_line_name(nqx::NqxImage image, const Plot& plot, const Series& first, int32_t last_scan);

// The value drawn for point i of a line: the signed value for time data, the
// magnitude otherwise; NAN when the point has no value.
double drawn_value(const Plot& plot, const Series& series, int32_t i);

// True for a value that a chart can draw: finite and within the float range.
// One that is infinite or beyond it (also the magnitude of two huge parts) is
// drawn as a gap, and the chart says how many there are.
bool is_drawable(double value);

// Phase of point i in degrees, -180 .. 180; NAN for real data and for a point
// of magnitude 0, which has no phase.
double phase_degrees(const Series& series, int32_t i);

// Decibels of a drawn value: 10·log10 for powers, 20·log10 of the magnitude
// otherwise, against the plot's reference; -infinity for 0, below every axis.
double decibels(const Plot& plot, double value);

// What decibels of the plot's values are relative to: "dB re 20 µPa",
// "dB re (1 µm/s²)²", "dB re 1 V²", "dB re 1" for values without a unit.
std::string decibel_reference(const Plot& plot);

// The y axis label: quantity and unit, e.g. "Power (g²)" or, in decibels,
// "Power (dB re 1 g²)".
std::string y_axis_label(const Plot& plot, bool in_decibels);

// The nominal centre frequency (31.5, 63, 125 ... for octaves; 25, 31.5, 40 ...
// for third octaves) of the band whose exact centre is `frequency`; the value
// itself when it is not positive and finite.
double nominal_band_centre(double frequency);

// Text of a fixed-size field from the file, up to its NUL, non-printable bytes
// shown as '?'.
std::string text_field(const unsigned char* field, size_t length);

}  // namespace nqxdump
