#include "nqxdump/plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "nqx/byte_order.h"
#include "nqxdump/listing.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr int16_t kFullPower = 48;  // a vector header's power of a channel to the power 1

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// "g" stays "g²"; a compound unit is bracketed: "(m/s²)²".
std::string squared(const std::string& unit) {
  if (unit.empty()) return unit;
  const bool simple = std::all_of(unit.begin(), unit.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return (simple ? unit : "(" + unit + ")") + "\u00b2";
}

std::string channel_unit(NqxImage image, int16_t channel) {
  const unsigned char* c = channel_header_at(image, channel);
  return c == nullptr ? "" : unit_label(c + offsetof(NqxChannelHeader, eu_unit));
}

// The unit of the values that the data header states ("V^2" for a power
// spectrum is already the unit of the powers); empty when it states none or
// a label of blanks.
std::string stated_y_unit(const unsigned char* header) {
  if (be16(header, offsetof(NqxDataHeader, y_unit_valid)) != 1) return "";
  const std::string unit = unit_label(header + offsetof(NqxDataHeader, y_unit));
  return blank(unit) ? "" : unit;
}

// The unit of the measured quantity that data header d's first vector's
// channels give: a channel's unit, or one over the other for a ratio such as
// a frequency response.
std::string channel_y_unit(NqxImage image, int16_t d) {
  const unsigned char* v = vector_header_of(image, d, 0, 0);
  if (v == nullptr) return "";
  const int16_t row = be16(v, offsetof(NqxVectorHeader, row_channel));
  const int16_t column = be16(v, offsetof(NqxVectorHeader, column_channel));
  const int16_t column_power = be16(v, offsetof(NqxVectorHeader, column_power));
  const std::string unit = channel_unit(image, row);
  if (column >= 0 && column != row && column_power == -kFullPower) {
    const std::string reference = channel_unit(image, column);
    if (reference == unit) return "";
    return reference.empty() ? unit : unit + "/" + reference;
  }
  return unit;
}

// "Octave bands", "Third-octave bands", by the data type or else by the ratio
// between neighbouring band centres.
std::string band_kind(int16_t data_type, const std::vector<double>& x) {
  if (data_type == NQX_TYPE_FULL_OCTAVE) return "Octave bands";
  if (data_type == NQX_TYPE_THIRD_OCTAVE) return "Third-octave bands";
  if (x.size() >= 2 && x[0] > 0) {
    const double ratio = x[1] / x[0];
    if (std::fabs(ratio / std::pow(10.0, 0.3) - 1) < 0.01) return "Octave bands";
    if (std::fabs(ratio / std::pow(10.0, 0.1) - 1) < 0.01) return "Third-octave bands";
  }
  return "Bands";
}

std::string x_domain_name(int16_t x_domain) {
  switch (x_domain) {
    case NQX_DOMAIN_FREQUENCY: return "Frequency";
    case NQX_DOMAIN_TIME: return "Time";
    default: return "x";
  }
}

std::string with_unit(const std::string& name, const std::string& unit) {
  return unit.empty() ? name : name + " (" + unit + ")";
}

// The points that carry data: for frequency lines and bands those from the
// measurement's start index to its stop index, for other data all; never
// beyond the data header's last valid index.
void set_valid_range(NqxImage image, const unsigned char* header, int32_t points, Plot* plot) {
  int32_t last = be16(header, offsetof(NqxDataHeader, last_valid_index));
  if (last < 0 || last >= points) last = points - 1;
  int32_t first = 0;
  const int16_t domain = be16(header, offsetof(NqxDataHeader, x_domain));
  const unsigned char* meas = meas_header_of(image);
  if (meas != nullptr && (domain == NQX_DOMAIN_FREQUENCY || domain == NQX_DOMAIN_OCTAVE)) {
    const int32_t start = be16(meas, offsetof(NqxMeasHeader, start_index));
    const int32_t stop = be16(meas, offsetof(NqxMeasHeader, stop_index));
    if (start >= 0 && start <= stop && start <= last) {
      first = start;
      last = std::min(last, stop);
    }
  }
  plot->first = first;
  plot->last = last;
}

// The scan numbers as the source counts them: the scan header's scan values
// where they are whole numbers, else 1, 2, 3 ...
std::vector<long> scan_numbers(NqxImage image) {
  std::vector<long> numbers;
  const unsigned char* scan = scan_header_of(image);
  if (scan == nullptr) return numbers;
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int32_t element = element_size(format);
  const int64_t slots = (int64_t{load_be32(scan + offsetof(NqxScanHeader, record_size))} -
                         NQX_SCAN_HEADER_SIZE) /
                        element;
  const int64_t inside = (image.bytes + image.size - scan - NQX_SCAN_HEADER_SIZE) / element;
  for (int64_t i = 0; i < std::min(slots, inside) && i < INT16_MAX; ++i) {
    const double v = element_value(scan + NQX_SCAN_HEADER_SIZE + i * element, format);
    if (!(v >= 0 && v < 1e9 && v == std::floor(v))) return {};
    numbers.push_back(static_cast<long>(v));
  }
  return numbers;
}

std::string vector_name(NqxImage image, const Series& s) {
  const unsigned char* v = vector_header_of(image, s.data_header, s.row, s.column);
  if (v == nullptr) return "vector " + std::to_string(s.ordinal);
  const int16_t row = be16(v, offsetof(NqxVectorHeader, row_channel));
  const int16_t column = be16(v, offsetof(NqxVectorHeader, column_channel));
  std::string name = "channel " + std::to_string(row + 1);
  if (column >= 0 && column != row) name += "/" + std::to_string(column + 1);
  return name;
}

std::string line_name(NqxImage image, const Series& s, bool many_vectors, bool many_scans,
                      const std::vector<long>& numbers, const std::string& label) {
  std::string name = many_vectors ? vector_name(image, s) : "";
  if (many_scans) {
    const long number = s.scan < static_cast<int32_t>(numbers.size()) ? numbers[s.scan] : s.scan + 1;
    name += (name.empty() ? "" : ", ") + std::string("scan ") + std::to_string(number);
  }
  return name.empty() ? label : name;
}

Plot plot_of(NqxImage image, const unsigned char* header, int16_t d) {
  Plot plot{};
  plot.data_header = d;
  const std::string label =
      text_field(header + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label));
  plot.title = blank(label) ? "Data header " + std::to_string(d) : label;
  if (const unsigned char* meas = meas_header_of(image)) {
    const std::string meas_title =
        text_field(meas + offsetof(NqxMeasHeader, meas_title), sizeof(NqxMeasHeader{}.meas_title));
    if (!blank(meas_title)) plot.title = meas_title + ": " + plot.title;
  }
  const int16_t domain = be16(header, offsetof(NqxDataHeader, x_domain));
  const int16_t type = be16(header, offsetof(NqxDataHeader, data_type));
  plot.power = be16(header, offsetof(NqxDataHeader, y_is_power)) != 0;
  plot.complex = be16(header, offsetof(NqxDataHeader, y_is_complex)) != 0;
  plot.signed_values = domain == NQX_DOMAIN_TIME && !plot.complex;
  plot.y_unit = y_unit_of(image, d);
  plot.quantity = type == NQX_TYPE_COHERENCE ? "Coherence"
                  : plot.power               ? "Power"
                  : plot.signed_values       ? "Amplitude"
                                             : "Magnitude";
  const bool bands = domain == NQX_DOMAIN_OCTAVE || type == NQX_TYPE_FULL_OCTAVE || type == NQX_TYPE_THIRD_OCTAVE;
  const bool logarithmic = be16(header, offsetof(NqxDataHeader, x_spacing)) == NQX_X_LOGARITHMIC;
  plot.x_scale = bands ? XScale::bands : logarithmic ? XScale::logarithmic
                                                     : XScale::linear;
  plot.x_label = with_unit(x_domain_name(domain), x_unit_of(image, d));
  return plot;
}

}  // namespace

std::string text_field(const unsigned char* field, size_t length) {
  std::string text(length + 1, '\0');
  printable_text(text.data(), reinterpret_cast<const char*>(field), length);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string unit_label(const unsigned char* unit) {
  std::string label = text_field(unit + offsetof(NqxUnit, label), sizeof(NqxUnit{}.label));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

std::string y_unit_of(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr || be16(header, offsetof(NqxDataHeader, y_is_normalized)) != 0) return "";
  const std::string stated = stated_y_unit(header);
  if (!stated.empty()) return stated;
  const std::string unit = channel_y_unit(image, d);
  return be16(header, offsetof(NqxDataHeader, y_is_power)) != 0 ? squared(unit) : unit;
}

std::string x_unit_of(NqxImage image, int16_t d) {
  const unsigned char* header = data_header_at(image, d);
  if (header == nullptr) return "";
  const std::string unit = unit_label(header + offsetof(NqxDataHeader, x_unit));
  return blank(unit) ? "" : unit;
}

std::vector<Plot> make_plots(NqxImage image, const std::vector<Series>& series, int only) {
  std::vector<Plot> plots;
  const std::vector<long> numbers = scan_numbers(image);
  for (const Series& s : series) {
    if (only >= 0 && s.data_header != only) continue;
    if (!s.readable || s.y.empty() || s.x.empty() || s.per_point <= 0) continue;
    if (plots.empty() || plots.back().data_header != s.data_header) {
      const unsigned char* header = data_header_at(image, s.data_header);
      if (header == nullptr) continue;
      plots.push_back(plot_of(image, header, s.data_header));
      set_valid_range(image, header, std::min<int32_t>(s.points, static_cast<int32_t>(s.x.size())),
                      &plots.back());
    }
    plots.back().lines.push_back({"", &s});
  }
  for (Plot& plot : plots) {
    const Series& first = *plot.lines.front().series;
    bool many_vectors = false, many_scans = false;
    for (const PlotLine& line : plot.lines) {
      many_vectors |= line.series->ordinal != first.ordinal;
      many_scans |= line.series->scan != first.scan;
    }
    const unsigned char* header = data_header_at(image, plot.data_header);
    const std::string label =
        text_field(header + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label));
    for (PlotLine& line : plot.lines) {
      line.name = line_name(image, *line.series, many_vectors, many_scans, numbers,
                            blank(label) ? "values" : label);
    }
    if (plot.x_scale == XScale::bands) {
      for (double x : first.x) plot.band_centres.push_back(nominal_band_centre(x));
      plot.x_label = with_unit(band_kind(be16(header, offsetof(NqxDataHeader, data_type)), first.x) +
                                   ", centre frequency",
                               x_unit_of(image, plot.data_header));
    }
  }
  return plots;
}

ScanAxis scan_axis_of(NqxImage image, int32_t scans) {
  ScanAxis axis;
  axis.label = "Scan";
  const unsigned char* scan = scan_header_of(image);
  if (scan != nullptr && image.bytes + image.size - scan >= NQX_SCAN_HEADER_SIZE) {
    const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
    const int32_t element = element_size(format);
    const int64_t slots = (int64_t{load_be32(scan + offsetof(NqxRecordHeader, record_size))} - NQX_SCAN_HEADER_SIZE) / element;
    const int64_t inside = (image.bytes + image.size - scan - NQX_SCAN_HEADER_SIZE) / element;
    for (int64_t i = 0; i < std::min({slots, inside, int64_t{scans}}); ++i) {
      axis.values.push_back(element_value(scan + NQX_SCAN_HEADER_SIZE + i * element, format));
    }
  }
  const bool even = [&] {
    if (axis.values.size() != static_cast<size_t>(scans) || scans < 2) return false;
    const double step = axis.values[1] - axis.values[0];
    if (!std::isfinite(step) || step == 0) return false;
    for (size_t i = 1; i < axis.values.size(); ++i) {
      if (!std::isfinite(axis.values[i]) || std::fabs(axis.values[i] - axis.values[i - 1] - step) > 1e-6 * std::fabs(step)) return false;
    }
    return true;
  }();
  if (even) {
    const std::string unit = unit_label(scan + offsetof(NqxScanHeader, scan_var_unit));
    if (!blank(unit) && unit != "count") axis.label = with_unit("Scan", unit);
  } else {
    axis.values.clear();
    for (int32_t s = 0; s < scans; ++s) axis.values.push_back(s + 1);
  }
  return axis;
}

int32_t scans_in(const Plot& plot) {
  int32_t scans = 0;
  for (const PlotLine& line : plot.lines) scans = std::max<int32_t>(scans, line.series->scan + 1);
  return scans;
}

double drawn_value(const Plot& plot, const Series& series, int32_t i) {
  if (!plot.signed_values) return magnitude_at(series, i);
  const size_t at = static_cast<size_t>(i) * static_cast<size_t>(series.per_point);
  return at < series.y.size() ? series.y[at] : NAN;
}

double phase_degrees(const Series& series, int32_t i) {
  if (!series.complex) return NAN;
  const size_t at = static_cast<size_t>(i) * static_cast<size_t>(series.per_point) * 2;
  if (at + 1 >= series.y.size()) return NAN;
  // A point of magnitude 0 has no phase; drawing atan2's 0 there would put
  // spikes into the panel.
  if (series.y[at] == 0 && series.y[at + 1] == 0) return NAN;
  return std::atan2(series.y[at + 1], series.y[at]) * (180 / M_PI);
}

bool is_drawable(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

double decibels(const Plot& plot, double value) {
  const double magnitude = plot.signed_values ? std::fabs(value) : value;
  if (magnitude == 0) return -INFINITY;
  if (!(magnitude > 0)) return NAN;
  return (plot.power ? 10 : 20) * std::log10(magnitude);
}

std::string y_axis_label(const Plot& plot, bool in_decibels) {
  if (in_decibels) return plot.quantity + " (dB re 1" + (plot.y_unit.empty() ? "" : " " + plot.y_unit) + ")";
  return with_unit(plot.quantity, plot.y_unit);
}

double nominal_band_centre(double frequency) {
  if (!(frequency > 0) || !std::isfinite(frequency)) return frequency;
  // Band n has the exact centre 10^(n/10); its nominal centre is the preferred
  // number of its place in the decade, formed from integers so that 31.5 is
  // the double nearest to 31.5.
  static const int kHundredths[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};
  const double n = std::round(10 * std::log10(frequency));
  if (std::fabs(n) > 3000) return frequency;
  const int band = static_cast<int>(n);
  const int place = ((band % 10) + 10) % 10;
  const int decade = (band - place) / 10 - 2;
  const double mantissa = kHundredths[place];
  return decade >= 0 ? mantissa * std::pow(10.0, decade) : mantissa / std::pow(10.0, -decade);
}

}  // namespace nqxdump
