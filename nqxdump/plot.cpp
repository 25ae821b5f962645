#include "nqxdump/plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

#include "nqx/byte_order.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqxdump/listing.h"

namespace nqxdump {

using namespace nqx;

namespace {

// An empty string counts as blank too, since the search finds nothing in it either.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// "Octave bands", "Third-octave bands", by the data type or else by the ratio
// between neighbouring band centres.
std::string band_kind(int16_t data_type, std::span<const double> x) {
  if (data_type == NQX_TYPE_FULL_OCTAVE) return "Octave bands";
  if (data_type == NQX_TYPE_THIRD_OCTAVE) return "Third-octave bands";
  if (x.size() >= 2 && x[0] > 0) {
    const double ratio = x[1] / x[0];
    if (std::fabs(ratio / std::pow(10.0, 0.3) - 1) < 0.01) return "Octave bands";
    if (std::fabs(ratio / std::pow(10.0, 0.1) - 1) < 0.01) return "Third-octave bands";
  }
  return "Bands";
}

std::string with_unit(const std::string& name, const std::string& unit) {
  return unit.empty() ? name : name + " (" + unit + ")";
}

// "Frequency (Hz)", "Time (s)", "Order (ORD)", "x (pts)"; where the x unit
// contradicts the x domain, both as the file states them: "x (Hz; time
// domain)".
std::string x_axis_label(NqxImage image, int16_t d, int16_t x_domain) {
  const std::string unit = x_unit_label(image, d);
  if (x_unit_contradicts_domain(image, d)) {
    return "x (" + (unit.empty() ? "" : unit + "; ") + code_name(kXDomainNames, x_domain) + " domain)";
  }
  std::string name = x_quantity_name(x_quantity(image, d));
  if (name != "x") name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return with_unit(name, unit);
}

// The points that carry data, as every reader of the library takes them;
// never beyond the x values read.
void set_valid_range(NqxImage image, const unsigned char* header, int32_t points, Plot* plot) {
  const ValidRange valid = valid_points(image, header);
  plot->first = valid.first;
  // The last point is inclusive: first 10 and count 100 with 50 points read give min(110, 50) - 1
  // = 49. A count of 0 puts last below first, which means an empty range.
  plot->last = std::min(valid.first + valid.count, points) - 1;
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
  const int64_t inside = (image.bytes + held_bytes(image) - scan - NQX_SCAN_HEADER_SIZE) / element;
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
  // Stored channels count from 0 and are shown from 1: row 0 with column 2 becomes "channel 1/3".
  // A column that is negative or equal to the row is left out.
  std::string name = "channel " + std::to_string(row + 1);
  if (column >= 0 && column != row) name += "/" + std::to_string(column + 1);
  return name;
}

std::string line_name(NqxImage image, const Series& s, bool many_vectors, bool many_scans,
                      const std::vector<long>& numbers, const std::string& label) {
  std::string name = many_vectors ? vector_name(image, s) : "";
  if (many_scans) {
    // A scan beyond the list, which may be empty, is numbered by its index plus 1.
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
  plot.y_unit = y_unit_label(image, d);
  plot.db = decibel_reference(value_unit(image, d));
  plot.quantity = type == NQX_TYPE_COHERENCE ? "Coherence"
                  : plot.power               ? "Power"
                  : plot.signed_values       ? "Amplitude"
                                             : "Magnitude";
  const bool bands = domain == NQX_DOMAIN_OCTAVE || type == NQX_TYPE_FULL_OCTAVE || type == NQX_TYPE_THIRD_OCTAVE;
  const bool logarithmic = be16(header, offsetof(NqxDataHeader, x_spacing)) == NQX_X_LOGARITHMIC;
  plot.x_scale = bands ? XScale::bands : logarithmic ? XScale::logarithmic
                                                     : XScale::linear;
  plot.x_label = x_axis_label(image, d, domain);
  return plot;
}

}  // namespace

std::string text_field(const unsigned char* field, size_t length) {
  return printable_field(reinterpret_cast<const char*>(field), length);
}

std::vector<Plot> make_plots(NqxImage image, const std::vector<Series>& series, int only,
                             std::optional<double> db_reference, const Slice& slice) {
  std::vector<Plot> plots;
  const std::vector<long> numbers = scan_numbers(image);
  for (const Series& s : series) {
    if (only >= 0 && s.data_header != only) continue;
    if (!s.readable || s.y_count == 0 || s.x.empty() || s.per_point <= 0) continue;
    if (plots.empty() || plots.back().data_header != s.data_header) {
      const unsigned char* header = data_header_at(image, s.data_header);
      if (header == nullptr) continue;
      plots.push_back(plot_of(image, header, s.data_header));
      if (db_reference) plots.back().db = decibel_reference(value_unit(image, s.data_header), *db_reference);
      set_valid_range(image, header, std::min<int32_t>(s.points, static_cast<int32_t>(s.x.size())),
                      &plots.back());
      Plot& plot = plots.back();
      const auto [from, to] = slice.points(plot.first, plot.last + 1, s.x);
      plot.first = from;
      plot.last = to - 1;
      plot.first_scan = s.scan;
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
      if (!x_unit_contradicts_domain(image, plot.data_header))
        plot.x_label = with_unit(band_kind(be16(header, offsetof(NqxDataHeader, data_type)), first.x) +
                                   ", centre frequency",
                               x_unit_label(image, plot.data_header));
    }
  }
  if (slice.cuts_points()) {
    plots.erase(std::remove_if(plots.begin(), plots.end(), [](const Plot& p) { return p.first > p.last; }), plots.end());
  }
  return plots;
}

ScanAxis scan_axis_of(NqxImage image, int32_t scans, int32_t first) {
  ScanAxis axis;
  axis.label = "Scan";
  const unsigned char* scan = scan_header_of(image);
  if (scan != nullptr && image.bytes + held_bytes(image) - scan >= NQX_SCAN_HEADER_SIZE) {
    const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
    const int32_t element = element_size(format);
    const int64_t slots = (int64_t{load_be32(scan + offsetof(NqxRecordHeader, record_size))} - NQX_SCAN_HEADER_SIZE) / element;
    const int64_t inside = (image.bytes + held_bytes(image) - scan - NQX_SCAN_HEADER_SIZE) / element;
    for (int64_t i = first; i < std::min({slots, inside, int64_t{first} + scans}); ++i) {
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
    for (int32_t s = 0; s < scans; ++s) axis.values.push_back(first + s + 1);
  }
  return axis;
}

std::string scans_line_name(NqxImage image, const Plot& plot, const Series& first, int32_t last_scan) {
  const std::vector<long> numbers = scan_numbers(image);
  const auto number = [&numbers](int32_t scan) {
    return std::to_string(scan < static_cast<int32_t>(numbers.size()) ? numbers[static_cast<size_t>(scan)] : scan + 1);
  };
  const bool many_vectors = std::ranges::any_of(
      plot.lines, [&first](const PlotLine& line) { return line.series->ordinal != first.ordinal; });
  const std::string scans = last_scan > first.scan ? "scans " + number(first.scan) + "\u2013" + number(last_scan)
                                                   : "scan " + number(first.scan);
  return many_vectors ? vector_name(image, first) + ", " + scans : scans;
}

int32_t scans_in(const Plot& plot) {
  int32_t scans = 0;
  for (const PlotLine& line : plot.lines) scans = std::max<int32_t>(scans, line.series->scan + 1 - plot.first_scan);
  return scans;
}

double drawn_value(const Plot& plot, const Series& series, int32_t i) {
  if (!plot.signed_values) return magnitude_at(series, i);
  const size_t at = static_cast<size_t>(i) * static_cast<size_t>(series.per_point);
  return at < series.y.size() ? series.y[at] : NAN;
}

double phase_degrees(const Series& series, int32_t i) {
  if (!series.complex) return NAN;
  // Complex values are stored as real and imaginary pairs: with per_point 1, point 3 has its parts
  // at 6 and 7.
  const size_t at = static_cast<size_t>(i) * static_cast<size_t>(series.per_point) * 2;
  if (at + 1 >= series.y.size()) return NAN;
  // A point of magnitude 0 has no phase; drawing atan2's 0 there would put
  // spikes into the panel.
  if (series.y[at] == 0 && series.y[at + 1] == 0) return NAN;
  return std::atan2(series.y[at + 1], series.y[at]) * (180 / M_PI);
}

bool is_drawable(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

double decibels(const Plot& plot, double value) { return nqx::decibels(value, plot.power, plot.db.value); }

std::string decibel_reference(const Plot& plot) { return "dB re " + plot.db.text; }

std::string y_axis_label(const Plot& plot, bool in_decibels) {
  return with_unit(plot.quantity, in_decibels ? decibel_reference(plot) : plot.y_unit);
}

double nominal_band_centre(double frequency) {
  if (!(frequency > 0) || !std::isfinite(frequency)) return frequency;
  // Band n has the exact centre 10^(n/10); its nominal centre is the preferred
  // number of its place in the decade, formed from integers so that 31.5 is
  // the double nearest to 31.5.
  static const int kHundredths[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};
  // For 31.5, 10 * log10 gives 14.98, so n is 15, place 5 and decade -1, and the result is 315 /
  // 10 = 31.5.
  const double n = std::round(10 * std::log10(frequency));
  // Keeps the powers of ten below from overflowing for extremely small or large frequencies.
  if (std::fabs(n) > 3000) return frequency;
  const int band = static_cast<int>(n);
  // The remainder of a negative band is negative in C++, so it is shifted into 0 .. 9: band -1
  // (0.8) has place 9 and decade -3, giving 800 / 1000.
  const int place = ((band % 10) + 10) % 10;
  const int decade = (band - place) / 10 - 2;
  const double mantissa = kHundredths[place];
  return decade >= 0 ? mantissa * std::pow(10.0, decade) : mantissa / std::pow(10.0, -decade);
}

}  // namespace nqxdump
