#include "nqxdump/svg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "nqxdump/chart_axes.h"
#include "nqxdump/image_encoding.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr double kLeft = 84, kRight = 24, kTop = 50, kBottom = 56;
constexpr double kPanelGap = 36;          // between the magnitude and the phase panel
constexpr double kMagnitudeShare = 0.62;  // of the plot height, for complex data
constexpr size_t kLegendLines = 12;       // at most; then a line that counts the rest
constexpr double kLegendWidth = 150;      // beside the plot, right of it
constexpr double kColourBarWidth = 96;    // the colour bar of a map, its ticks and label
constexpr double kMostDecibelsInColour = 100;  // below the highest value a map tells apart
constexpr double kMarkerSpacing = 8;           // pixels between points, at least, for markers

struct Box {
  double left, top, width, height;
};

// A series' points as the chart draws them: x (the band's slot for bars) and
// the y value, dB'd when asked. NAN where a point has no drawable value;
// -infinity for a value below every axis (0 in dB, 0 and below on a log axis).
struct Curve {
  std::vector<double> x, y;
  size_t not_drawn = 0;  // values that are infinite or beyond the float range
};

// What every panel of a chart notes under its title.
struct Notes {
  size_t not_drawn = 0;  // values drawn as gaps
  size_t clipped = 0;    // points below the axis, drawn on its bottom
  // Where a pixel stands for many points: the most points a line's pixel
  // column stands for (drawn as their range), and of a colour map the most
  // points and scans a pixel stands for (shown by one of them).
  size_t points_per_column = 1;
  size_t map_points = 1, map_scans = 1;
  bool map_signed = false;  // the map shows signed values, by the largest magnitude
};

// Unwraps phases in degrees: each jump of more than 180 degrees from the
// last phase is taken as a turn; points without a phase are passed over.
void unwrap(std::vector<double>* phases) {
  double turns = 0, last = NAN;
  for (double& p : *phases) {
    if (!std::isfinite(p)) continue;
    if (std::isfinite(last)) {
      const double raw = p + turns;
      turns += -360 * std::round((raw - last) / 360);
    }
    p += turns;
    last = p;
  }
}

Curve curve_of(const Plot& plot, const Series& s, bool phase, const ChartOptions& options) {
  Curve c;
  for (int32_t i = plot.first; i <= plot.last; ++i) {
    c.x.push_back(plot.x_scale == XScale::bands ? i : s.x[i]);
    double v = phase ? phase_degrees(s, i) : drawn_value(plot, s, i);
    if (!phase && !std::isnan(v) && !is_drawable(v)) {
      ++c.not_drawn;
      v = NAN;
    }
    if (!phase && options.decibels) v = decibels(plot, v);
    if (!phase && options.log_y && !options.decibels && v <= 0) v = -INFINITY;
    c.y.push_back(v);
  }
  if (phase && options.unwrap) unwrap(&c.y);
  return c;
}

// The lowest and highest value of curves that an axis can hold (finite,
// and positive on a log axis): all that its range depends on, gathered a
// curve at a time so that no more than one curve is held.
struct Range {
  bool logarithmic = false;
  double low = INFINITY, high = -INFINITY;
  bool below_finite = false;  // a value of -infinity (0 in decibels) was seen

  void add(const Curve& c) {
    for (double v : c.y) {
      if (v == -INFINITY) below_finite = true;
      if (!std::isfinite(v) || (logarithmic && v <= 0)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // The values an axis is chosen from: the lowest and the highest.
  std::vector<double> values() const {
    if (!(low <= high)) return {};
    return {low, high};
  }
};

// The curve of a plot's line i: its values read from the file for it.
Curve line_curve(const Plot& plot, size_t i, bool phase, const ChartOptions& options) {
  return curve_of(plot, with_values(*plot.lines[i].series), phase, options);
}

// The range of all the plot's curves of one kind.
Range range_of(const Plot& plot, bool phase, const ChartOptions& options, bool logarithmic) {
  Range range;
  range.logarithmic = logarithmic;
  for (size_t i = 0; i < plot.lines.size(); ++i) range.add(line_curve(plot, i, phase, options));
  return range;
}

std::string colour_of(size_t line, size_t lines) {
  static const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                         "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  constexpr size_t kPalette = sizeof kColours / sizeof kColours[0];
  if (lines <= kPalette) return kColours[line];
  // Many scans: a blue to red sweep, so that neighbouring scans look alike.
  const double t = lines > 1 ? static_cast<double>(line) / (lines - 1) : 0;
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(30 + 200 * t),
                static_cast<int>(90 + 60 * std::sin(t * M_PI)), static_cast<int>(220 - 190 * t));
  return text;
}

// The colour at t (0 .. 1) of a scale through `count` colours, evenly apart.
void scale_colour(const unsigned char (*colours)[3], int count, double t, unsigned char rgb[3]) {
  const int last = count - 1;
  const double at = std::clamp(t, 0.0, 1.0) * last;
  const int i = std::min(static_cast<int>(at), last - 1);
  const double f = at - i;
  for (int k = 0; k < 3; ++k) {
    rgb[k] = static_cast<unsigned char>(std::lround(colours[i][k] + f * (colours[i + 1][k] - colours[i][k])));
  }
}

// The colour of a value from 0 (lowest) to 1 (highest): viridis, whose
// lightness grows evenly and which readers with a colour vision deficiency
// tell apart too.
void map_colour(double t, unsigned char rgb[3]) {
  static const unsigned char kViridis[][3] = {
      {68, 1, 84},    {72, 24, 106},  {71, 45, 123},  {66, 64, 134},  {59, 82, 139},   {51, 99, 141},
      {44, 114, 142}, {38, 130, 142}, {33, 145, 140}, {31, 160, 136}, {40, 174, 128},  {63, 188, 115},
      {94, 201, 98},  {132, 212, 75}, {173, 220, 48}, {216, 226, 25}, {253, 231, 37}};
  scale_colour(kViridis, static_cast<int>(std::size(kViridis)), t, rgb);
}

// The colour of a signed value from 0 (the most negative) through 0.5 (zero)
// to 1 (the most positive): blue through white to red, which readers with a
// colour vision deficiency tell apart too.
void diverging_colour(double t, unsigned char rgb[3]) {
  static const unsigned char kBlueWhiteRed[][3] = {
      {5, 48, 97},     {33, 102, 172}, {67, 147, 195}, {146, 197, 222}, {209, 229, 240}, {247, 247, 247},
      {253, 219, 199}, {244, 165, 130}, {214, 96, 77},  {178, 24, 43},   {103, 0, 31}};
  scale_colour(kBlueWhiteRed, static_cast<int>(std::size(kBlueWhiteRed)), t, rgb);
}

// The colour of a map's value at t (0 .. 1 of its colour bar).
void value_colour(double t, bool signed_values, unsigned char rgb[3]) {
  if (signed_values) {
    diverging_colour(t, rgb);
  } else {
    map_colour(t, rgb);
  }
}

std::string hex_colour(const unsigned char rgb[3]) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

// The grid (none over a map), the frame and the ticks with their labels;
// minor ticks are short and have no grid line.
void print_frame(FILE* out, const Box& b, const Axis& x, const Axis& y, bool grid = true) {
  std::fprintf(out, "<g class=\"grid\" stroke=\"#e0e0e0\"%s>\n", grid ? "" : " visibility=\"hidden\"");
  for (const Tick& t : x.ticks) {
    if (t.minor) continue;
    const double px = b.left + x.position(t.value, b.width);
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", px, b.top, px,
                 b.top + b.height);
  }
  for (const Tick& t : y.ticks) {
    if (t.minor) continue;
    const double py = b.top + b.height - y.position(t.value, b.height);
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", b.left, py,
                 b.left + b.width, py);
  }
  std::fprintf(out, "</g>\n");
  std::fprintf(out,
               "<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
               "fill=\"none\" stroke=\"black\"/>\n",
               b.left, b.top, b.width, b.height);
  for (const Tick& t : x.ticks) {
    const double px = b.left + x.position(t.value, b.width);
    std::fprintf(out, "<line class=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                 t.minor ? "minor-tick" : "tick", px, b.top + b.height, px, b.top + b.height + (t.minor ? 3 : 5));
    if (!t.label.empty()) {
      std::fprintf(out, "<text class=\"x-tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n",
                   px, b.top + b.height + 19, xml_escaped(t.label).c_str());
    }
  }
  for (const Tick& t : y.ticks) {
    const double py = b.top + b.height - y.position(t.value, b.height);
    std::fprintf(out, "<line class=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>",
                 t.minor ? "minor-tick" : "tick", b.left - (t.minor ? 3 : 5), py, b.left, py);
    if (!t.label.empty()) {
      std::fprintf(out, "<text class=\"y-tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%s</text>", b.left - 8,
                   py + 4, xml_escaped(t.label).c_str());
    }
    std::fprintf(out, "\n");
  }
}

void print_y_label(FILE* out, const Box& b, const std::string& label) {
  const double cy = b.top + b.height / 2;
  std::fprintf(out,
               "<text class=\"y-label\" x=\"18\" y=\"%.2f\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 18 %.2f)\">%s</text>\n",
               cy, cy, xml_escaped(label).c_str());
}

// The mark of a point below the axis, drawn on its bottom: a small triangle
// that points down.
void print_clipped(FILE* out, double px, double bottom, const std::string& colour) {
  std::fprintf(out, "<path class=\"clipped\" fill=\"%s\" d=\"M%.2f,%.2f l-3.5,-6 h7 z\"/>\n", colour.c_str(), px,
               bottom);
}

// One path per curve; a point without a value breaks the line, and so does a
// phase (`wraps`) that jumps from one end of the axis to the other between two
// pixel columns. Where there are more points than pixel columns each column
// keeps its first, lowest, highest and last value: the line runs over the
// whole range of the points it stands for (an envelope), so that no peak and
// no trough is lost.
// A point below the axis is drawn on its bottom and marked; where points
// stand far apart each gets a marker.
void print_line(FILE* out, const Box& b, const Axis& x, const Axis& y, const Curve& c,
                const std::string& colour, const std::string& name, bool wraps, Notes* notes) {
  std::string path, marks;
  char point[96];
  bool pen_down = false;
  const auto add = [&](double px, double py) {
    std::snprintf(point, sizeof point, "%s%.2f,%.2f ", pen_down ? "L" : "M", px, py);
    path += point;
    pen_down = true;
  };
  const double bottom = b.top + b.height;
  const auto py_of = [&](double v) {
    return bottom - y.position(std::clamp(v, y.low, y.high), b.height);
  };
  const bool markers = c.x.size() > 1 && b.width / static_cast<double>(c.x.size()) >= kMarkerSpacing;
  long column = -1, marked_column = -1;
  double first = 0, low = 0, high = 0, last = 0, column_px = 0;
  size_t in_column = 0;  // points in the column at hand
  const auto flush = [&]() {
    if (column < 0) return;
    add(column_px, py_of(first));
    if (low != first) add(column_px, py_of(low));
    if (high != low) add(column_px, py_of(high));
    if (last != high) add(column_px, py_of(last));
    column = -1;
  };
  for (size_t i = 0; i < c.x.size(); ++i) {
    const bool below = c.y[i] == -INFINITY || (std::isfinite(c.y[i]) && c.y[i] < y.low);
    const double v = below ? y.low : c.y[i];
    if (!std::isfinite(v) || !x.holds(c.x[i]) || !y.holds(v)) {
      flush();
      pen_down = false;
      continue;
    }
    const double px = b.left + x.position(c.x[i], b.width);
    const long here = std::lround(std::floor(px));
    if (below) {
      ++notes->clipped;
      if (here != marked_column) print_clipped(out, px, bottom, colour);
      marked_column = here;
    } else if (markers) {
      std::snprintf(point, sizeof point, "<circle class=\"marker\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"/>", px, py_of(v));
      marks += point;
    }
    if (here != column) {
      const bool wrapped = wraps && column >= 0 && std::fabs(v - last) > 180;
      flush();
      if (wrapped) pen_down = false;
      column = here;
      column_px = px;
      first = low = high = last = v;
      in_column = 1;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
      last = v;
      notes->points_per_column = std::max(notes->points_per_column, ++in_column);
    }
  }
  flush();
  if (path.empty()) return;
  path.pop_back();
  std::fprintf(out,
               "<path class=\"line\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.3\" "
               "stroke-linejoin=\"round\" d=\"%s\"><title>%s</title></path>\n",
               colour.c_str(), path.c_str(), xml_escaped(name).c_str());
  if (!marks.empty()) std::fprintf(out, "<g class=\"markers\" fill=\"%s\">%s</g>\n", colour.c_str(), marks.c_str());
}

// Bars of one line among `lines` side by side in each band's slot, from 0
// where the axis holds it, else (decibels, a log axis) from its bottom.
void print_bars(FILE* out, const Box& b, const Axis& x, const Axis& y, const Curve& c,
                size_t line, size_t lines, const std::string& colour, const std::string& name,
                bool from_bottom, Notes* notes) {
  const double slot = b.width / (x.high - x.low);
  const double width = slot * 0.8 / static_cast<double>(lines);
  const bool holds_zero = !y.logarithmic && y.low <= 0 && y.high >= 0;
  const double base_value = from_bottom || !holds_zero ? y.low : 0.0;
  const double bottom = b.top + b.height;
  const double base = bottom - y.position(std::max(base_value, y.low), b.height);
  std::fprintf(out, "<g class=\"bars\" fill=\"%s\"><title>%s</title>\n", colour.c_str(),
               xml_escaped(name).c_str());
  for (size_t i = 0; i < c.x.size(); ++i) {
    const double left = b.left + x.position(c.x[i], b.width) - slot * 0.4 + width * line;
    if (c.y[i] == -INFINITY || (std::isfinite(c.y[i]) && c.y[i] < y.low)) {
      ++notes->clipped;
      print_clipped(out, left + width / 2, bottom, colour);
      continue;
    }
    if (!std::isfinite(c.y[i]) || !y.holds(c.y[i])) continue;
    const double top = bottom - y.position(std::clamp(c.y[i], y.low, y.high), b.height);
    std::fprintf(out, "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                 left, std::min(top, base), width, std::fabs(base - top));
  }
  std::fprintf(out, "</g>\n");
}

// The legend, right of the plot, outside it: every line, or of many lines
// some spread evenly from the first to the last.
void print_legend(FILE* out, const Box& b, const Plot& plot) {
  const size_t lines = plot.lines.size();
  if (lines < 2) return;
  const size_t shown = std::min(lines, kLegendLines);
  const double row = 15;
  const double rows = static_cast<double>(shown + (shown < lines ? 1 : 0));
  const double left = b.left + b.width + 12, top = b.top, width = kLegendWidth - 16;
  std::fprintf(out,
               "<g class=\"legend\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
               "fill=\"white\" stroke=\"#999999\"/>\n",
               left, top, width, rows * row + 6);
  for (size_t k = 0; k < shown; ++k) {
    const size_t i = shown == lines ? k : k * (lines - 1) / (shown - 1);
    const double y = top + 3 + row * (static_cast<double>(k) + 0.5);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
                 "stroke-width=\"3\"/><text x=\"%.2f\" y=\"%.2f\">%s</text>\n",
                 left + 6, y, left + 26, y, colour_of(i, lines).c_str(), left + 32, y + 4,
                 xml_escaped(plot.lines[i].name).c_str());
  }
  if (shown < lines) {
    std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">%zu lines in all</text>\n", left + 32,
                 top + 3 + row * (static_cast<double>(shown) + 0.5) + 4, lines);
  }
  std::fprintf(out, "</g>\n");
}

// How a panel draws its curves.
struct PanelStyle {
  bool bars;         // one bar per band instead of a line
  bool from_bottom;  // bars stand on the bottom of the axis, not on 0
  bool wraps;        // values are phases that wrap at the ends of the axis
};

// Draws the plot's curves of one kind (values, or phases), each read from
// the file as it is drawn.
void print_panel(FILE* out, const Box& b, const Plot& plot, bool phase, const ChartOptions& options,
                 const Axis& x, const Axis& y, const std::string& y_label, const PanelStyle& style, Notes* notes) {
  print_frame(out, b, x, y);
  print_y_label(out, b, y_label);
  const size_t lines = plot.lines.size();
  for (size_t i = 0; i < lines; ++i) {
    const Curve curve = line_curve(plot, i, phase, options);
    const std::string colour = colour_of(i, lines);
    if (style.bars) {
      print_bars(out, b, x, y, curve, i, lines, colour, plot.lines[i].name, style.from_bottom, notes);
    } else {
      print_line(out, b, x, y, curve, colour, plot.lines[i].name, style.wraps, notes);
    }
    notes->not_drawn += curve.not_drawn;
  }
}

// Of two values that one pixel stands for, the one it shows: the highest of
// magnitudes, the one of largest magnitude (with its sign) of signed values,
// so that a pixel of many signed points shows how far they swing and to
// which side.
bool shows_over(double value, double shown, bool signed_values) {
  if (std::isnan(shown)) return true;
  return signed_values ? std::fabs(value) > std::fabs(shown) : value > shown;
}

// A colour map's pixel columns over the x axis: for each column the value
// shown of the points whose span reaches into it (a point spans half the way
// to each neighbour), NAN where none does. Points are in order of x.
// *most_points is raised to the most points that lie in one column.
std::vector<double> map_row(const Axis& x, const Curve& c, int columns, double width, bool signed_values,
                            size_t* most_points) {
  std::vector<double> row(static_cast<size_t>(columns), NAN);
  std::vector<size_t> points(static_cast<size_t>(columns), 0);
  std::vector<double> px(c.x.size(), NAN);
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (x.holds(c.x[i])) px[i] = x.position(c.x[i], width);
  }
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (!std::isfinite(px[i]) || std::isnan(c.y[i])) continue;
    const double before = i > 0 && std::isfinite(px[i - 1]) ? (px[i] - px[i - 1]) / 2 : NAN;
    const double after = i + 1 < px.size() && std::isfinite(px[i + 1]) ? (px[i + 1] - px[i]) / 2 : NAN;
    const double half_left = std::isfinite(before) ? before : std::isfinite(after) ? after : 0.5;
    const double half_right = std::isfinite(after) ? after : half_left;
    const int from = std::max(0, static_cast<int>(std::floor(px[i] - half_left)));
    const int to = std::min(columns - 1, static_cast<int>(std::ceil(px[i] + half_right)) - 1);
    for (int k = from; k <= std::max(from, to) && k < columns; ++k) {
      double& cell = row[static_cast<size_t>(k)];
      if (shows_over(c.y[i], cell, signed_values)) cell = c.y[i];
    }
    // The points a column stands for: those that lie in it.
    const int own = std::clamp(static_cast<int>(std::floor(px[i])), 0, columns - 1);
    *most_points = std::max(*most_points, ++points[static_cast<size_t>(own)]);
  }
  return row;
}

// x values that rise from point to point, as a map's columns need.
bool rises(const Curve& c) {
  double last = -INFINITY;
  for (double x : c.x) {
    if (!std::isfinite(x)) continue;
    if (!(x > last)) return false;
    last = x;
  }
  return true;
}

void print_colour_bar(FILE* out, const Box& b, const Axis& colour, const std::string& label, bool clipped,
                      bool signed_values, int data_header, int vector) {
  const Box bar{b.left + b.width + 14, b.top, 14, b.height};
  std::fprintf(out, "<defs><linearGradient id=\"colours-%d-%d\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">", data_header,
               vector);
  for (int i = 0; i <= 16; ++i) {
    unsigned char rgb[3];
    value_colour(i / 16.0, signed_values, rgb);
    std::fprintf(out, "<stop offset=\"%.4f\" stop-color=\"%s\"/>", i / 16.0, hex_colour(rgb).c_str());
  }
  std::fprintf(out, "</linearGradient></defs>\n");
  std::fprintf(out,
               "<rect class=\"colour-bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
               "fill=\"url(#colours-%d-%d)\" stroke=\"black\"/>\n",
               bar.left, bar.top, bar.width, bar.height, data_header, vector);
  if (clipped) {
    // Values below the bar take its lowest colour.
    unsigned char rgb[3];
    map_colour(0, rgb);
    std::fprintf(out, "<path class=\"below-bar\" fill=\"%s\" stroke=\"black\" d=\"M%.2f,%.2f h%.2f l%.2f,8 z\"/>\n",
                 hex_colour(rgb).c_str(), bar.left, bar.top + bar.height, bar.width, -bar.width / 2);
  }
  for (const Tick& t : colour.ticks) {
    if (t.minor || t.label.empty()) continue;
    const double py = bar.top + bar.height - colour.position(t.value, bar.height);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
                 "<text class=\"colour-tick\" x=\"%.2f\" y=\"%.2f\">%s</text>\n",
                 bar.left + bar.width, py, bar.left + bar.width + 4, py, bar.left + bar.width + 6, py + 4,
                 xml_escaped(t.label).c_str());
  }
  const double lx = bar.left + kColourBarWidth - 22, cy = bar.top + bar.height / 2;
  std::fprintf(out,
               "<text class=\"colour-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 %.2f %.2f)\">%s</text>\n",
               lx, cy, lx, cy, xml_escaped(label).c_str());
}

// A waterfall as a colour map per vector: x across, the scans up, the value
// (in decibels for spectra) as colour, with a colour bar in the unit. Returns
// false, drawing nothing, when the x values of a vector do not rise.
bool print_maps(FILE* out, const Box& area, const Plot& plot, const ScanAxis& scans, const Axis& x,
                const ChartOptions& options, Notes* notes) {
  ChartOptions colour_options = options;
  colour_options.decibels = !plot.signed_values;  // spectra in decibels
  colour_options.log_y = false;
  // A first pass over the lines: their range, and whether each one's x
  // values rise.
  Range range;
  std::vector<int32_t> ordinals;
  for (size_t i = 0; i < plot.lines.size(); ++i) {
    const Curve curve = line_curve(plot, i, false, colour_options);
    if (!rises(curve)) return false;
    range.add(curve);
    const int32_t ordinal = plot.lines[i].series->ordinal;
    if (std::find(ordinals.begin(), ordinals.end(), ordinal) == ordinals.end()) ordinals.push_back(ordinal);
  }
  const bool decibels = colour_options.decibels;
  bool clipped = false;
  if (decibels && range.high > -INFINITY) {
    // The colours tell apart the highest decibels; lower values take the lowest colour.
    const double floor = range.high - kMostDecibelsInColour;
    if (range.below_finite || range.low < floor) range.low = floor;
  }
  // Signed values (time records) take a scale symmetric about zero, so that
  // a colour's side says a value's sign.
  const bool signed_values = plot.signed_values;
  const double largest = std::max(std::fabs(range.low), std::fabs(range.high));
  const Axis colour = signed_values && range.low <= range.high ? y_axis_of({-largest, largest}, false, false, true)
                                                               : y_axis_of(range.values(), decibels, false, true);
  const std::string colour_label = y_axis_label(plot, decibels);
  notes->map_signed = signed_values;

  const size_t vectors = ordinals.size();
  const double gap = 16;
  const double height = (area.height - gap * static_cast<double>(vectors - 1)) / static_cast<double>(vectors);
  const double step = scans.values.size() > 1 ? scans.values[1] - scans.values[0] : 1;
  const double first = scans.values.front(), last = scans.values.back();
  Axis up{std::min(first, last) - std::fabs(step) / 2, std::max(first, last) + std::fabs(step) / 2, false, {}};
  up.ticks = y_axis_of({up.low, up.high}, false, false, true).ticks;
  up.ticks.erase(std::remove_if(up.ticks.begin(), up.ticks.end(),
                                [&](const Tick& t) { return t.value < up.low || t.value > up.high; }),
                 up.ticks.end());
  const int columns = std::max(1, static_cast<int>(std::floor(area.width)));
  const int scan_count = static_cast<int>(scans.values.size());
  // No more rows than the map has pixels up: one row then stands for
  // several scans, shown as a pixel column shows many points.
  const int rows = std::min(scan_count, std::max(1, static_cast<int>(std::floor(height))));
  notes->map_scans = std::max<size_t>(notes->map_scans, static_cast<size_t>((scan_count + rows - 1) / rows));
  for (size_t v = 0; v < vectors; ++v) {
    const Box b{area.left, area.top + static_cast<double>(v) * (height + gap), area.width, height};
    std::vector<double> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows), NAN);
    std::vector<bool> drawn(static_cast<size_t>(rows), false);  // rows with a scan; the others stay black
    for (size_t k = 0; k < plot.lines.size(); ++k) {
      const Series& s = *plot.lines[k].series;
      const int32_t scan = s.scan - plot.first_scan;
      if (s.ordinal != ordinals[v] || scan < 0 || scan >= scan_count) continue;
      const Curve curve = line_curve(plot, k, false, colour_options);
      notes->not_drawn += curve.not_drawn;
      // Scans rise from the bottom: the image's top row is the last scan
      // when the scan values rise.
      const int row_of_scan = static_cast<int>(int64_t{scan} * rows / scan_count);
      const int image_row = step > 0 ? rows - 1 - row_of_scan : row_of_scan;
      drawn[static_cast<size_t>(image_row)] = true;
      const std::vector<double> row = map_row(x, curve, columns, area.width, signed_values, &notes->map_points);
      double* cell = &cells[static_cast<size_t>(image_row) * static_cast<size_t>(columns)];
      for (int c = 0; c < columns; ++c) {
        const double value = row[static_cast<size_t>(c)];
        if (!std::isnan(value) && shows_over(value, cell[c], signed_values)) cell[c] = value;
      }
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3, 0);
    for (int r = 0; r < rows; ++r) {
      if (!drawn[static_cast<size_t>(r)]) continue;
      for (int c = 0; c < columns; ++c) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
        unsigned char* pixel = &rgb[at * 3];
        const double value = cells[at];
        if (std::isnan(value)) {
          // No value: a grey that the scale has no other use for.
          pixel[0] = pixel[1] = pixel[2] = signed_values ? 0x60 : 0xD9;
          continue;
        }
        if (value < colour.low) clipped = true;
        value_colour(value == -INFINITY ? 0 : colour.position(value, 1), signed_values, pixel);
      }
    }
    std::fprintf(out,
                 "<image class=\"colour-map\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                 "preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" "
                 "href=\"data:image/png;base64,%s\"/>\n",
                 b.left, b.top, b.width, b.height, base64(png_rgb(columns, rows, rgb)).c_str());
    print_frame(out, b, x, up, false);
    const std::string name = vectors > 1 ? " \u2013 " + plot.lines[v].name.substr(0, plot.lines[v].name.find(',')) : "";
    print_y_label(out, b, scans.label + name);
    print_colour_bar(out, b, colour, colour_label, clipped, signed_values, plot.data_header, static_cast<int>(v));
  }
  return true;
}

// The notes under a chart's title: gaps, clipped points, and how many points
// a pixel stands for where it stands for many, and how they are shown.
void print_notes(FILE* out, double width, const Notes& notes) {
  std::string text;
  const auto add = [&text](const std::string& note) { text += (text.empty() ? "" : "; ") + note; };
  if (notes.not_drawn > 0) {
    add(std::to_string(notes.not_drawn) + (notes.not_drawn == 1 ? " value" : " values") +
        " infinite or beyond the float range, drawn as gaps");
  }
  if (notes.clipped > 0) {
    add("\u25be " + std::to_string(notes.clipped) + (notes.clipped == 1 ? " point" : " points") +
        " below the axis, drawn on its bottom");
  }
  if (notes.points_per_column > 1) {
    add("up to " + std::to_string(notes.points_per_column) +
        " points a pixel column, drawn from their lowest to their highest value");
  }
  if (notes.map_points > 1 || notes.map_scans > 1) {
    add("up to " + std::to_string(notes.map_points) + (notes.map_points == 1 ? " point" : " points") + " \u00d7 " +
        std::to_string(notes.map_scans) + (notes.map_scans == 1 ? " scan" : " scans") + " a pixel, shown by " +
        (notes.map_signed ? "the one of largest magnitude, with its sign" : "the highest"));
  }
  if (text.empty()) return;
  std::fprintf(out, "<text class=\"note\" x=\"%.2f\" y=\"42\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555555\">%s</text>\n",
               width / 2, xml_escaped(text).c_str());
}

void print_chart(FILE* out, NqxImage image, const Plot& plot, const ChartOptions& options, double top) {
  const double w = options.width, h = options.height;
  std::fprintf(out, "<g class=\"chart\" data-header=\"%d\" transform=\"translate(0 %.0f)\">\n",
               plot.data_header, top);
  std::fprintf(out, "<text class=\"title\" x=\"%.2f\" y=\"26\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
               w / 2, xml_escaped(plot.title).c_str());
  Notes notes;
  const double plot_height = h - kTop - kBottom;
  const int32_t scans = scans_in(plot);
  const bool map = scans > kMostScansAsLines && !options.lines;
  const double beside = map ? kColourBarWidth : plot.lines.size() > 1 ? kLegendWidth : 0;
  const Box area{kLeft, kTop, w - kLeft - kRight - beside, plot_height};
  const Axis x = x_axis_of(plot, area.width);
  if (!map || !print_maps(out, area, plot, scan_axis_of(image, scans, plot.first_scan), x, options, &notes)) {
    const double magnitude_height = plot.complex ? (plot_height - kPanelGap) * kMagnitudeShare : plot_height;
    const Box main{area.left, area.top, area.width, magnitude_height};
    const bool bars = plot.x_scale == XScale::bands;
    const Range range = range_of(plot, false, options, options.log_y && !options.decibels);
    const Axis y = y_axis_of(range.values(), options.decibels, options.log_y, plot.signed_values);
    print_panel(out, main, plot, false, options, x, y, y_axis_label(plot, options.decibels),
                {bars, options.decibels || options.log_y, false}, &notes);
    print_legend(out, main, plot);
    if (plot.complex) {
      const Box phase{kLeft, main.top + main.height + kPanelGap, main.width,
                      plot_height - magnitude_height - kPanelGap};
      const Axis phase_y = options.unwrap ? unwrapped_phase_axis(range_of(plot, true, options, false).values())
                                          : phase_axis();
      print_panel(out, phase, plot, true, options, x, phase_y, options.unwrap ? "Phase, unwrapped (degrees)" : "Phase (degrees)",
                  {bars, false, !options.unwrap}, &notes);
    }
  }
  print_notes(out, w, notes);
  std::fprintf(out, "<text class=\"x-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n",
               area.left + area.width / 2, h - 14, xml_escaped(plot.x_label).c_str());
  std::fprintf(out, "</g>\n");
}

}  // namespace

bool write_svg(FILE* out, const HeldImage& file, const ChartOptions& options) {
  const NqxImage image = file.view();
  bool complete = false;
  const SeriesList all = collect_series(file, &complete, options.slice);
  if (!complete) return false;
  const std::vector<Plot> plots = make_plots(image, all.series, options.data_header, options.db_reference, options.slice);
  const size_t charts = std::max<size_t>(plots.size(), 1);
  const double total = static_cast<double>(options.height) * static_cast<double>(charts);
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%.0f\" "
               "viewBox=\"0 0 %d %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
               options.width, total, options.width, total);
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  if (plots.empty()) {
    std::fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">No values to draw</text>\n",
                 options.width / 2, options.height / 2);
  }
  for (size_t i = 0; i < plots.size(); ++i) {
    print_chart(out, image, plots[i], options, static_cast<double>(options.height) * static_cast<double>(i));
  }
  std::fprintf(out, "</svg>\n");
  return true;
}

}  // namespace nqxdump
