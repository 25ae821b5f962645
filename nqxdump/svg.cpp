#include "nqxdump/svg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "nqxdump/chart_axes.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr double kLeft = 84, kRight = 24, kTop = 44, kBottom = 56;
constexpr double kPanelGap = 36;          // between the magnitude and the phase panel
constexpr double kMagnitudeShare = 0.62;  // of the plot height, for complex data
constexpr size_t kLegendLines = 12;       // at most; then a line that counts the rest

struct Box {
  double left, top, width, height;
};

// A series' points as the chart draws them: x (the band's slot for bars) and
// the y value, dB'd when asked; NAN where a point has no drawable value.
struct Curve {
  std::vector<double> x, y;
};

Curve curve_of(const Plot& plot, const Series& s, bool phase, bool in_decibels) {
  Curve c;
  for (int32_t i = plot.first; i <= plot.last; ++i) {
    c.x.push_back(plot.x_scale == XScale::bands ? i : s.x[i]);
    double v = phase ? phase_degrees(s, i) : drawn_value(plot, s, i);
    if (!phase && in_decibels) v = decibels(plot, v);
    c.y.push_back(v);
  }
  return c;
}

// Every y value of the curves, for the axis range.
std::vector<double> values_of(const std::vector<Curve>& curves) {
  std::vector<double> all;
  for (const Curve& c : curves) all.insert(all.end(), c.y.begin(), c.y.end());
  return all;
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

// The grid, the frame and the ticks with their labels.
void print_frame(FILE* out, const Box& b, const Axis& x, const Axis& y) {
  std::fprintf(out, "<g class=\"grid\" stroke=\"#e0e0e0\">\n");
  for (const Tick& t : x.ticks) {
    const double px = b.left + x.position(t.value, b.width);
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", px, b.top, px,
                 b.top + b.height);
  }
  for (const Tick& t : y.ticks) {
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
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                 px, b.top + b.height, px, b.top + b.height + 5);
    if (!t.label.empty()) {
      std::fprintf(out, "<text class=\"x-tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n",
                   px, b.top + b.height + 19, xml_escaped(t.label).c_str());
    }
  }
  for (const Tick& t : y.ticks) {
    const double py = b.top + b.height - y.position(t.value, b.height);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
                 "<text class=\"y-tick\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n",
                 b.left - 5, py, b.left, py, b.left - 8, py + 4, xml_escaped(t.label).c_str());
  }
}

void print_y_label(FILE* out, const Box& b, const std::string& label) {
  const double cy = b.top + b.height / 2;
  std::fprintf(out,
               "<text class=\"y-label\" x=\"18\" y=\"%.2f\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 18 %.2f)\">%s</text>\n",
               cy, cy, xml_escaped(label).c_str());
}

// One path per curve; a point without a value breaks the line, and so does a
// phase (`wraps`) that jumps from one end of the axis to the other between two
// pixel columns. Where there are more points than pixel columns each column
// keeps its first, lowest, highest and last value, so that no peak is lost.
void print_line(FILE* out, const Box& b, const Axis& x, const Axis& y, const Curve& c,
                const std::string& colour, const std::string& name, bool wraps) {
  std::string path;
  char point[64];
  bool pen_down = false;
  const auto add = [&](double px, double py) {
    std::snprintf(point, sizeof point, "%s%.2f,%.2f ", pen_down ? "L" : "M", px, py);
    path += point;
    pen_down = true;
  };
  const auto py_of = [&](double v) {
    return b.top + b.height - y.position(std::clamp(v, y.low, y.high), b.height);
  };
  long column = -1;
  double first = 0, low = 0, high = 0, last = 0, column_px = 0;
  const auto flush = [&]() {
    if (column < 0) return;
    add(column_px, py_of(first));
    if (low != first) add(column_px, py_of(low));
    if (high != low) add(column_px, py_of(high));
    if (last != high) add(column_px, py_of(last));
    column = -1;
  };
  for (size_t i = 0; i < c.x.size(); ++i) {
    const bool drawable = std::isfinite(c.y[i]) && x.holds(c.x[i]) && y.holds(c.y[i]);
    if (!drawable) {
      flush();
      pen_down = false;
      continue;
    }
    const double px = b.left + x.position(c.x[i], b.width);
    const long here = std::lround(std::floor(px));
    if (here != column) {
      const bool wrapped = wraps && column >= 0 && std::fabs(c.y[i] - last) > 180;
      flush();
      if (wrapped) pen_down = false;
      column = here;
      column_px = px;
      first = low = high = last = c.y[i];
    } else {
      low = std::min(low, c.y[i]);
      high = std::max(high, c.y[i]);
      last = c.y[i];
    }
  }
  flush();
  if (path.empty()) return;
  path.pop_back();
  std::fprintf(out,
               "<path class=\"line\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.3\" "
               "stroke-linejoin=\"round\" d=\"%s\"><title>%s</title></path>\n",
               colour.c_str(), path.c_str(), xml_escaped(name).c_str());
}

// Bars of one line among `lines` side by side in each band's slot, from 0
// where the axis holds it, else (decibels, a log axis) from its bottom.
void print_bars(FILE* out, const Box& b, const Axis& x, const Axis& y, const Curve& c,
                size_t line, size_t lines, const std::string& colour, const std::string& name,
                bool from_bottom) {
  const double slot = b.width / (x.high - x.low);
  const double width = slot * 0.8 / static_cast<double>(lines);
  const bool holds_zero = !y.logarithmic && y.low <= 0 && y.high >= 0;
  const double base_value = from_bottom || !holds_zero ? y.low : 0.0;
  const double base = b.top + b.height - y.position(std::max(base_value, y.low), b.height);
  std::fprintf(out, "<g class=\"bars\" fill=\"%s\"><title>%s</title>\n", colour.c_str(),
               xml_escaped(name).c_str());
  for (size_t i = 0; i < c.x.size(); ++i) {
    if (!std::isfinite(c.y[i]) || !y.holds(c.y[i])) continue;
    const double left = b.left + x.position(c.x[i], b.width) - slot * 0.4 + width * line;
    const double top = b.top + b.height - y.position(std::clamp(c.y[i], y.low, y.high), b.height);
    std::fprintf(out, "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                 left, std::min(top, base), width, std::fabs(base - top));
  }
  std::fprintf(out, "</g>\n");
}

void print_legend(FILE* out, const Box& b, const Plot& plot) {
  if (plot.lines.size() < 2) return;
  const size_t shown = std::min(plot.lines.size(), kLegendLines);
  const double width = 150, row = 15;
  const double rows = static_cast<double>(shown + (shown < plot.lines.size() ? 1 : 0));
  const double left = b.left + b.width - width - 6, top = b.top + 6;
  std::fprintf(out,
               "<g class=\"legend\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
               "fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n",
               left, top, width, rows * row + 6);
  for (size_t i = 0; i < shown; ++i) {
    const double y = top + 3 + row * (static_cast<double>(i) + 0.5);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
                 "stroke-width=\"3\"/><text x=\"%.2f\" y=\"%.2f\">%s</text>\n",
                 left + 6, y, left + 26, y, colour_of(i, plot.lines.size()).c_str(), left + 32, y + 4,
                 xml_escaped(plot.lines[i].name).c_str());
  }
  if (shown < plot.lines.size()) {
    std::fprintf(out, "<text x=\"%.2f\" y=\"%.2f\">... %zu lines in all</text>\n", left + 32,
                 top + 3 + row * (static_cast<double>(shown) + 0.5) + 4, plot.lines.size());
  }
  std::fprintf(out, "</g>\n");
}

// How a panel draws its curves.
struct PanelStyle {
  bool bars;         // one bar per band instead of a line
  bool from_bottom;  // bars stand on the bottom of the axis, not on 0
  bool wraps;        // values are phases that wrap at the ends of the axis
};

void print_panel(FILE* out, const Box& b, const Plot& plot, const std::vector<Curve>& curves,
                 const Axis& x, const Axis& y, const std::string& y_label, const PanelStyle& style) {
  print_frame(out, b, x, y);
  print_y_label(out, b, y_label);
  for (size_t i = 0; i < curves.size(); ++i) {
    const std::string colour = colour_of(i, curves.size());
    if (style.bars) {
      print_bars(out, b, x, y, curves[i], i, curves.size(), colour, plot.lines[i].name, style.from_bottom);
    } else {
      print_line(out, b, x, y, curves[i], colour, plot.lines[i].name, style.wraps);
    }
  }
}

void print_chart(FILE* out, const Plot& plot, const ChartOptions& options, double top) {
  const double w = options.width, h = options.height;
  std::fprintf(out, "<g class=\"chart\" data-header=\"%d\" transform=\"translate(0 %.0f)\">\n",
               plot.data_header, top);
  std::fprintf(out, "<text class=\"title\" x=\"%.2f\" y=\"26\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
               w / 2, xml_escaped(plot.title).c_str());
  const double plot_height = h - kTop - kBottom;
  const double magnitude_height =
      plot.complex ? (plot_height - kPanelGap) * kMagnitudeShare : plot_height;
  const Box main{kLeft, kTop, w - kLeft - kRight, magnitude_height};
  const bool bars = plot.x_scale == XScale::bands;

  std::vector<Curve> values;
  for (const PlotLine& line : plot.lines) {
    values.push_back(curve_of(plot, *line.series, false, options.decibels));
  }
  const Axis x = x_axis_of(plot, main.width);
  const Axis y = y_axis_of(values_of(values), options.decibels, options.log_y, plot.signed_values);
  print_panel(out, main, plot, values, x, y, y_axis_label(plot, options.decibels), {bars, options.decibels, false});
  print_legend(out, main, plot);
  if (plot.complex) {
    const Box phase{kLeft, main.top + main.height + kPanelGap, main.width,
                    plot_height - magnitude_height - kPanelGap};
    std::vector<Curve> phases;
    for (const PlotLine& line : plot.lines) phases.push_back(curve_of(plot, *line.series, true, false));
    print_panel(out, phase, plot, phases, x, phase_axis(), "Phase (degrees)", {bars, false, true});
  }
  std::fprintf(out, "<text class=\"x-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n",
               main.left + main.width / 2, h - 14, xml_escaped(plot.x_label).c_str());
  std::fprintf(out, "</g>\n");
}

}  // namespace

bool write_svg(FILE* out, NqxImage image, const ChartOptions& options) {
  bool complete = false;
  const std::vector<Series> all = collect_series(image, &complete);
  if (!complete) return false;
  const std::vector<Plot> plots = make_plots(image, all, options.data_header);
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
    print_chart(out, plots[i], options, static_cast<double>(options.height) * static_cast<double>(i));
  }
  std::fprintf(out, "</svg>\n");
  return true;
}

}  // namespace nqxdump
