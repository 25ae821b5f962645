#include "nqxdump/svg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/number_format.h"
#include "nqx/byte_order.h"
#include "nqxdump/listing.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace frame;
using namespace nqx;

namespace {

constexpr double kWidth = 800, kHeight = 500;
constexpr double kLeft = 90, kRight = 30, kTop = 50, kBottom = 70;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

struct Axis {
  double low, high;
  bool logarithmic;
  double position(double v, double length) const {
    if (logarithmic) return (std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low)) * length;
    return (v - low) / (high - low) * length;
  }
};

// Text from the file, safe inside SVG text: printable ASCII, markup escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string text_field(const unsigned char* field, size_t length) {
  char text[64];
  printable_text(text, reinterpret_cast<const char*>(field), std::min<size_t>(length, 63));
  return text;
}

std::string unit_label(const unsigned char* unit) {
  std::string label = text_field(unit + offsetof(NqxUnit, label), sizeof(NqxUnit{}.label));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

std::string number(double v) {
  char text[40];
  format_listing(text, sizeof text, "%g", v);
  return text;
}

// Ticks at 1, 2 or 5 times a power of ten, about six over the range.
std::vector<double> linear_ticks(double low, double high) {
  const double raw = (high - low) / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {2.0, 5.0, 10.0}) {
    if (step < raw) step = m * power;
  }
  std::vector<double> ticks;
  if (std::isfinite(step) && step > 0) {
    const double first = std::ceil(low / step);
    // Counted, so that a step lost in the precision of a large value ends too.
    for (int n = 0; n <= 20; ++n) {
      const double t = (first + n) * step;
      if (t > high + step * 1e-9) break;
      ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    }
  }
  if (ticks.empty()) ticks = {low, high};
  return ticks;
}

// Decades, with 2 and 5 between them when the range spans few decades.
std::vector<double> log_ticks(double low, double high) {
  std::vector<double> ticks;
  if (!(low > 0) || !(high > 0)) return ticks;
  const bool fine = std::log10(high / low) < 2.5;
  // Decades counted by their exponent, which stays within the doubles' range:
  // below the smallest double a power of ten is 0, and 0 never grows.
  const auto exponent = [](double v) {
    return static_cast<int>(std::clamp(std::floor(std::log10(v)), -330.0, 310.0));
  };
  for (int e = exponent(low); e <= exponent(high); ++e) {
    const double decade = std::pow(10.0, e);
    if (decade > high) break;
    for (double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !fine) continue;
      const double t = m * decade;
      if (t > 0 && t >= low * (1 - 1e-9) && t <= high * (1 + 1e-9)) ticks.push_back(t);
    }
  }
  return ticks;
}

const char* domain_name(int16_t x_domain) {
  switch (x_domain) {
    case 0: return "Frequency";
    case 1: return "Time";
    case 6: return "Frequency, octave bands";
    default: return "x";
  }
}

// The y unit of the first data header, or that of its first vector's channel.
std::string y_unit_of(NqxImage image, const unsigned char* header) {
  if (load_be16(header + offsetof(NqxDataHeader, y_unit_valid)) == 1) {
    return unit_label(header + offsetof(NqxDataHeader, y_unit));
  }
  if (const unsigned char* vector = vector_header_of(image, 0, 0, 0)) {
    const int16_t channel = load_be16(vector + offsetof(NqxVectorHeader, row_channel));
    if (const unsigned char* c = channel_header_at(image, channel)) {
      return unit_label(c + offsetof(NqxChannelHeader, eu_unit));
    }
  }
  return "";
}

std::string with_unit(const std::string& name, const std::string& unit) {
  return unit.empty() ? name : name + " (" + unit + ")";
}

}  // namespace

bool write_svg(FILE* out, NqxImage image) {
  bool complete = false;
  std::vector<Series> all = collect_series(image, &complete);
  if (!complete) return false;
  std::vector<Series> lines;
  for (Series& s : all) {
    if (s.data_header == 0 && s.readable) lines.push_back(std::move(s));
  }
  const unsigned char* header = data_header_at(image, 0);
  const bool logarithmic =
      header != nullptr && load_be16(header + offsetof(NqxDataHeader, x_spacing)) == 1;

  Axis x{INFINITY, -INFINITY, logarithmic};
  Axis y{0, -INFINITY, false};
  for (const Series& s : lines) {
    for (int32_t i = 0; i < s.points && i < static_cast<int32_t>(s.x.size()); ++i) {
      const double m = magnitude_at(s, i);
      if (!std::isfinite(s.x[i]) || !std::isfinite(m) || (logarithmic && s.x[i] <= 0)) continue;
      x.low = std::min(x.low, s.x[i]);
      x.high = std::max(x.high, s.x[i]);
      y.high = std::max(y.high, m);
    }
  }
  if (!(x.low < x.high)) {  // no points, or a single x value
    const double centre = std::isfinite(x.low) ? x.low : 1;
    x.low = logarithmic ? centre / 10 : centre - 1;
    x.high = logarithmic ? centre * 10 : centre + 1;
  }
  if (!(y.high > 0)) y.high = 1;
  // The top of the y axis is the first tick at or above the largest magnitude.
  std::vector<double> y_ticks = linear_ticks(0, y.high);
  if (y_ticks.size() >= 2 && y_ticks.back() < y.high) {
    const double step = y_ticks[1] - y_ticks[0];
    y_ticks.push_back(y_ticks.back() + step);
  }
  y.high = std::max(y.high, y_ticks.back());
  const std::vector<double> x_ticks = logarithmic ? log_ticks(x.low, x.high)
                                                  : linear_ticks(x.low, x.high);

  std::string title, x_label = "x", y_label = "magnitude";
  if (header != nullptr) {
    const unsigned char* meas = meas_header_of(image);
    title = text_field(header + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label));
    if (meas != nullptr) {
      const std::string meas_title = text_field(meas + offsetof(NqxMeasHeader, meas_title), 60);
      if (!meas_title.empty() && meas_title != " ") title = meas_title + ": " + title;
    }
    x_label = with_unit(domain_name(load_be16(header + offsetof(NqxDataHeader, x_domain))),
                        unit_label(header + offsetof(NqxDataHeader, x_unit)));
    y_label = with_unit("Magnitude", y_unit_of(image, header));
  }

  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
               kWidth, kHeight, kWidth, kHeight);
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  std::fprintf(out, "<text x=\"%.0f\" y=\"28\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
               kLeft + kPlotWidth / 2, escaped(title).c_str());
  std::fprintf(out, "<g stroke=\"#dddddd\">\n");
  for (double t : x_ticks) {
    const double px = kLeft + x.position(t, kPlotWidth);
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\"/>\n", px, kTop, px,
                 kTop + kPlotHeight);
  }
  for (double t : y_ticks) {
    const double py = kTop + kPlotHeight - y.position(t, kPlotHeight);
    std::fprintf(out, "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\"/>\n", kLeft, py,
                 kLeft + kPlotWidth, py);
  }
  std::fprintf(out, "</g>\n");
  std::fprintf(out,
               "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" "
               "stroke=\"black\"/>\n",
               kLeft, kTop, kPlotWidth, kPlotHeight);
  for (double t : x_ticks) {
    const double px = kLeft + x.position(t, kPlotWidth);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"black\"/>"
                 "<text x=\"%.2f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                 px, kTop + kPlotHeight, px, kTop + kPlotHeight + 5, px, kTop + kPlotHeight + 20,
                 number(t).c_str());
  }
  for (double t : y_ticks) {
    const double py = kTop + kPlotHeight - y.position(t, kPlotHeight);
    std::fprintf(out,
                 "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" stroke=\"black\"/>"
                 "<text x=\"%.0f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n",
                 kLeft - 5, py, kLeft, py, kLeft - 8, py + 4, number(t).c_str());
  }
  std::fprintf(out, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
               kLeft + kPlotWidth / 2, kHeight - 20, escaped(x_label).c_str());
  std::fprintf(out,
               "<text x=\"20\" y=\"%.0f\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 20 %.0f)\">%s</text>\n",
               kTop + kPlotHeight / 2, kTop + kPlotHeight / 2, escaped(y_label).c_str());

  size_t colour = 0;
  for (const Series& s : lines) {
    const char* stroke = kColours[colour++ % (sizeof kColours / sizeof kColours[0])];
    // A point that cannot be drawn (not finite, or not positive on a log
    // axis) breaks the line.
    std::string path;
    bool pen_down = false;
    for (int32_t i = 0; i < s.points && i < static_cast<int32_t>(s.x.size()); ++i) {
      const double m = magnitude_at(s, i);
      if (!std::isfinite(s.x[i]) || !std::isfinite(m) || (logarithmic && s.x[i] <= 0)) {
        pen_down = false;
        continue;
      }
      char point[64];
      std::snprintf(point, sizeof point, "%s%.2f,%.2f ", pen_down ? "L" : "M",
                    kLeft + x.position(s.x[i], kPlotWidth),
                    kTop + kPlotHeight - y.position(m, kPlotHeight));
      path += point;
      pen_down = true;
    }
    if (path.empty()) continue;
    std::fprintf(out, "<path fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" d=\"%s\"/>\n", stroke,
                 path.c_str());
  }
  if (lines.size() > 1) {
    colour = 0;
    double legend_y = kTop + 16;
    for (const Series& s : lines) {
      if (legend_y > kTop + kPlotHeight - 10) break;
      const char* stroke = kColours[colour++ % (sizeof kColours / sizeof kColours[0])];
      std::fprintf(out,
                   "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" "
                   "stroke-width=\"2\"/><text x=\"%.0f\" y=\"%.0f\">vector %d, scan %d</text>\n",
                   kLeft + kPlotWidth - 130, legend_y - 4, kLeft + kPlotWidth - 110, legend_y - 4,
                   stroke, kLeft + kPlotWidth - 105, legend_y, s.ordinal, s.scan);
      legend_y += 16;
    }
  }
  std::fprintf(out, "</svg>\n");
  return true;
}

}  // namespace nqxdump
