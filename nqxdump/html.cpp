#include "nqxdump/html.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "nqx/byte_order.h"
#include "nqxdump/chart_axes.h"
#include "nqxdump/image_encoding.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/page/assets.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/records_json.h"
#include "nqxdump/reduced_plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

// A page whose values take more bytes than this (before they are put in
// text) has each chart reduced to about kReducedChartBytes, where that
// makes it smaller; pages of smaller files hold every value.
constexpr size_t kExactPageBytes = size_t{8} << 20;
constexpr size_t kReducedChartBytes = size_t{8} << 20;

// Values as little-endian floats (single) or doubles, in base64.
std::string values_string(std::span<const double> values, bool single) {
  std::vector<unsigned char> bytes;
  bytes.reserve(values.size() * (single ? 4 : 8));
  for (double v : values) {
    unsigned char b[8];
    if (single) {
      const float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    } else {
      std::memcpy(b, &v, 8);
    }
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + (single ? 4 : 8));
    bytes.insert(bytes.end(), b, b + (single ? 4 : 8));
  }
  return "\"" + base64(bytes) + "\"";
}

const char* scale_name(XScale scale) {
  switch (scale) {
    case XScale::logarithmic: return "logarithmic";
    case XScale::bands: return "bands";
    default: return "linear";
  }
}

// The scale a chart starts in: as asked, else decibels for the power spectra
// of one channel (real powers), linear for the rest.
const char* first_scale(const Plot& plot, const ChartOptions& options) {
  if (options.decibels) return "db";
  if (options.log_y) return "log";
  return plot.power && !plot.complex ? "db" : "linear";
}

// The up axis of a map whose rows stand for `per_row` scans each: each
// row's value in the middle of its scans, so that the axis spans the scans.
std::vector<double> row_values(const ScanAxis& scans, int32_t per_row, int32_t rows) {
  if (per_row == 1 || scans.values.size() < 2) return scans.values;
  const double step = scans.values[1] - scans.values[0];
  std::vector<double> values;
  for (int32_t r = 0; r < rows; ++r) {
    values.push_back(scans.values[0] + (double{1} * r * per_row + (per_row - 1) / 2.0) * step);
  }
  return values;
}

// The lines of a reduced plot, as write_plot writes those of a plot in full.
void write_reduced_lines(JsonWriter& json, NqxImage image, const Plot& plot, const Reduction& reduction, bool single,
                         const std::vector<double>& x) {
  size_t not_drawn = 0;
  json.key("lines").begin_array();
  for_each_reduced_line(image, plot, reduction, [&](const ReducedLine& line) {
    json.begin_object();
    json.key("name").string(line.name);
    json.key("scan").integer(line.row);
    json.key("vector").integer(line.first->ordinal);
    json.key("single").boolean(single);
    json.key("per_point").integer(1);
    json.key("values").raw(values_string(line.y, single));
    if (!std::ranges::equal(line.first->x, plot.lines.front().series->x)) {
      const std::vector<double> own = reduced_x(reduction, line.first->x);
      if (own != x) json.key("x").raw(values_string(own, false));
    }
    json.end_object();
    not_drawn += line.not_drawn;
  });
  json.end_array();
  // What the page's note says, for readers of the data.
  json.key("reduced").begin_object();
  json.key("points").integer(reduction.points);
  json.key("first_point").integer(reduction.first);
  json.key("points_per_column").integer(reduction.per_column);
  json.key("scans_per_row").integer(reduction.per_row);
  json.key("kept_per_column").integer(reduction.kept);
  json.key("not_drawn").integer(static_cast<int64_t>(not_drawn));
  json.end_object();
}

void write_plot(JsonWriter& json, NqxImage image, const Plot& plot, const ChartOptions& options,
                const Reduction& reduction) {
  const bool reduced = reduction.reduces();
  json.begin_object();
  json.key("data_header").integer(plot.data_header);
  json.key("title").string(plot.title);
  json.key("x_label").string(plot.x_label);
  json.key("scale").string(first_scale(plot, options));
  json.key("unwrap").boolean(options.unwrap);
  const int32_t scans = scans_in(plot);
  json.key("map").boolean(scans > kMostScansAsLines);
  json.key("map_first").boolean(!options.lines);
  json.key("colour_db").boolean(!plot.signed_values);  // spectra in decibels
  const ScanAxis scan_axis = scan_axis_of(image, scans, plot.first_scan);
  json.key("scan_label").string(scan_axis.label);
  json.key("scan_values").begin_inline_array();
  for (double v : reduced ? row_values(scan_axis, reduction.per_row, reduction.rows) : scan_axis.values) {
    json.number(v);
  }
  json.end_array();
  json.key("quantity").string(plot.quantity);
  json.key("y_unit").string(plot.y_unit);
  // The labels as the SVG charts have them, finished here so that the page's
  // script derives none of its own.
  json.key("y_label").string(y_axis_label(plot, false));
  json.key("y_label_db").string(y_axis_label(plot, true));
  json.key("db_reference").string(decibel_reference(plot));
  if (plot.db.value != 1) json.key("db_value").number(plot.db.value);
  json.key("power").boolean(plot.power);
  json.key("complex").boolean(plot.complex);
  json.key("signed").boolean(plot.signed_values);
  json.key("x_scale").string(scale_name(plot.x_scale));
  const unsigned char* header = data_header_at(image, plot.data_header);
  const bool single = is_single_format(load_be16(header + offsetof(NqxDataHeader, y_data_format)));
  if (reduced) {
    // The kept values count as the points of the page.
    const std::vector<double> x = reduced_x(reduction, plot.lines.front().series->x);
    json.key("first").integer(0);
    json.key("last").integer(static_cast<int64_t>(x.size()) - 1);
    json.key("band_centres").begin_inline_array();
    json.end_array();
    json.key("x").raw(values_string(x, false));
    write_reduced_lines(json, image, plot, reduction, single, x);
    json.end_object();
    return;
  }
  json.key("first").integer(plot.first);
  json.key("last").integer(plot.last);
  json.key("band_centres").begin_inline_array();
  for (double c : plot.band_centres) json.number(c);
  json.end_array();
  // A page of a slice of points holds each vector's points up to the last
  // it shows, the others all of them.
  const auto held_x = [&](std::span<const double> x) {
    return options.slice.cuts_points() ? x.first(std::min(x.size(), static_cast<size_t>(plot.last) + 1)) : x;
  };
  json.key("x").raw(values_string(held_x(plot.lines.front().series->x), false));
  json.key("lines").begin_array();
  for (const PlotLine& line : plot.lines) {
    json.begin_object();
    json.key("name").string(line.name);
    json.key("scan").integer(line.series->scan - plot.first_scan);  // the map's row, from the first shown
    json.key("vector").integer(line.series->ordinal);
    json.key("single").boolean(single);
    json.key("per_point").integer(line.series->per_point);
    // Each line's values are read from the file as it is written.
    if (options.slice.cuts_points()) {
      std::vector<double> y(held_values(plot, *line.series));
      read_y(*line.series, 0, y.size(), y.data());
      json.key("values").raw(values_string(y, single));
    } else {
      json.key("values").raw(values_string(with_values(*line.series).y, single));
    }
    // x values stored per vector differ from line to line.
    if (!std::ranges::equal(line.series->x, plot.lines.front().series->x)) {
      json.key("x").raw(values_string(held_x(line.series->x), false));
    }
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

// How each reduced chart was reduced, and how to see every value.
void write_reduction_notes(FILE* out, const std::vector<Plot>& plots, const std::vector<Reduction>& reductions,
                           const std::string& name) {
  for (size_t i = 0; i < plots.size(); ++i) {
    const Plot& plot = plots[i];
    const Reduction& r = reductions[i];
    if (!r.reduces()) continue;
    std::string text = "Reduced to what the page can show: in \u201c" + plot.title +
                       "\u201d each column of a line stands for " +
                       (r.per_column == 1 ? std::string("one point")
                                          : "up to " + std::to_string(r.per_column) + " points");
    if (r.per_row > 1) text += " of up to " + std::to_string(r.per_row) + " scans (a row of the colour map)";
    text += " and keeps the " + std::to_string(r.kept) + " values with the lowest and the highest " +
            (plot.complex ? "magnitude and phase" : plot.signed_values ? "value" : "magnitude") +
            ", exact, at x values of the column\u2019s points, so that the line runs over their whole range";
    if (scans_in(plot) > kMostScansAsLines) {
      text += std::string("; a pixel of the colour map shows ") +
              (plot.signed_values ? "the one of largest magnitude, with its sign" : "the highest");
    }
    text += ". The readout\u2019s point numbers, and the chart\u2019s counts of points a pixel, count the kept "
            "values. A page of a part holds every value while its values take up to " +
            std::to_string(kExactPageBytes >> 20) +
            " MiB: nqxdump --html part.html --scans A:B --points A:B (or --x-range LO:HI) " + name + ".";
    std::fprintf(out, "<p class=\"note\">%s</p>\n", xml_escaped(text).c_str());
  }
}

void write_check(FILE* out, const LayoutReport& report) {
  std::fprintf(out, "<section id=\"check\"><h2>Check</h2>\n");
  if (report.sound()) std::fprintf(out, "<p class=\"sound\">sound</p>\n");
  // Findings are listed independently of the verdict, as a finding may be a remark and not a
  // problem.
  if (!report.findings.empty()) {
    std::fprintf(out, "<ul>\n");
    for (const LayoutFinding& f : report.findings) {
      std::fprintf(out, "<li class=\"%s\">%s%s</li>\n", f.is_problem ? "problem" : "remark",
                   f.is_problem ? "" : "remark: ", xml_escaped(f.text).c_str());
    }
    std::fprintf(out, "</ul>\n");
  }
  std::fprintf(out, "</section>\n");
}

}  // namespace

bool write_html(FILE* out, const HeldImage& file, const std::string& name, const LayoutReport& report,
                const ChartOptions& options) {
  const NqxImage image = file.view();
  bool complete = false;
  const SeriesList all = collect_series(file, &complete, options.slice);
  if (!complete) return false;
  const std::vector<Plot> plots = make_plots(image, all.series, options.data_header, options.db_reference, options.slice);
  std::vector<Reduction> reductions(plots.size());
  size_t bytes = 0;
  for (const Plot& plot : plots) bytes += page_bytes(plot, options.slice.cuts_points());
  if (bytes > kExactPageBytes) {
    for (size_t i = 0; i < plots.size(); ++i) {
      const Reduction r = reduction_of(plots[i], kReducedChartBytes);
      if (r.reduces() && reduced_bytes(plots[i], r) < page_bytes(plots[i], options.slice.cuts_points())) {
        reductions[i] = r;
      }
    }
  }
  std::fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  std::fprintf(out, "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n", xml_escaped(name).c_str(), page_style);
  std::fprintf(out, "<h1>%s</h1>\n<p class=\"muted\">%d bytes, %zu data set%s</p>\n", xml_escaped(name).c_str(),
               image.size, plots.size(), plots.size() == 1 ? "" : "s");
  write_reduction_notes(out, plots, reductions, name);
  write_check(out, report);
  std::fprintf(out, "<div id=\"charts\"></div>\n");
  if (plots.empty()) std::fprintf(out, "<p>No values to draw.</p>\n");
  std::fprintf(out, "<h2>Records</h2>\n<div id=\"headers\"></div>\n");
  std::fprintf(out, "<script id=\"nqx-data\" type=\"application/json\">");
  JsonWriter json(out, 0);
  json.begin_object();
  json.key("plots").begin_array();
  for (size_t i = 0; i < plots.size(); ++i) write_plot(json, image, plots[i], options, reductions[i]);
  json.end_array();
  json.key("decibels").boolean(options.decibels);
  json.key("records");
  write_records_json(json, image);
  json.end_object();
  std::fprintf(out, "</script>\n<script>%s</script>\n</body>\n</html>\n", page_script);
  return true;
}

}  // namespace nqxdump
