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
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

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

void write_plot(JsonWriter& json, NqxImage image, const Plot& plot, const ChartOptions& options) {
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
  for (double v : scan_axis.values) json.number(v);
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
  json.key("first").integer(plot.first);
  json.key("last").integer(plot.last);
  json.key("band_centres").begin_inline_array();
  for (double c : plot.band_centres) json.number(c);
  json.end_array();
  json.key("x").raw(values_string(plot.lines.front().series->x, false));
  const unsigned char* header = data_header_at(image, plot.data_header);
  const bool single = is_single_format(load_be16(header + offsetof(NqxDataHeader, y_data_format)));
  json.key("lines").begin_array();
  for (const PlotLine& line : plot.lines) {
    json.begin_object();
    json.key("name").string(line.name);
    json.key("scan").integer(line.series->scan - plot.first_scan);  // the map's row, from the first shown
    json.key("vector").integer(line.series->ordinal);
    json.key("single").boolean(single);
    json.key("per_point").integer(line.series->per_point);
    // Each line's values are read from the file as it is written.
    json.key("values").raw(values_string(with_values(*line.series).y, single));
    // x values stored per vector differ from line to line.
    if (!std::ranges::equal(line.series->x, plot.lines.front().series->x)) {
      json.key("x").raw(values_string(line.series->x, false));
    }
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

void write_check(FILE* out, const LayoutReport& report) {
  std::fprintf(out, "<section id=\"check\"><h2>Check</h2>\n");
  if (report.sound()) std::fprintf(out, "<p class=\"sound\">sound</p>\n");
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
  std::fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  std::fprintf(out, "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n", xml_escaped(name).c_str(), page_style);
  std::fprintf(out, "<h1>%s</h1>\n<p class=\"muted\">%d bytes, %zu data set%s</p>\n", xml_escaped(name).c_str(),
               image.size, plots.size(), plots.size() == 1 ? "" : "s");
  write_check(out, report);
  std::fprintf(out, "<div id=\"charts\"></div>\n");
  if (plots.empty()) std::fprintf(out, "<p>No values to draw.</p>\n");
  std::fprintf(out, "<h2>Records</h2>\n<div id=\"headers\"></div>\n");
  std::fprintf(out, "<script id=\"nqx-data\" type=\"application/json\">");
  JsonWriter json(out, 0);
  json.begin_object();
  json.key("plots").begin_array();
  for (const Plot& plot : plots) write_plot(json, image, plot, options);
  json.end_array();
  json.key("decibels").boolean(options.decibels);
  json.key("records");
  write_records_json(json, image);
  json.end_object();
  std::fprintf(out, "</script>\n<script>%s</script>\n</body>\n</html>\n", page_script);
  return true;
}

}  // namespace nqxdump
