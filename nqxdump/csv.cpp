#include "nqxdump/csv.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <vector>

#include "nqx/byte_order.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

struct Column {
  std::string name;
  const std::vector<double>* values;
  size_t stride;  // values per point
  size_t first;   // index of this column's value within a point
  bool single;    // the value came from a 4-byte float (or a 16-bit integer)
};

int16_t header_field(NqxImage image, int16_t d, size_t field) {
  return load_be16(data_header_at(image, d) + field);
}

// True for the formats whose values a float holds exactly.
bool is_single(int16_t format) { return format != NQX_FORMAT_INT32 && format != NQX_FORMAT_FLOAT64; }

// The shortest text that reads back as the same value (as a float when
// `single`); an exponent gets at least three digits, as in every listing.
std::string shortest(double value, bool single) {
  char text[64];
  const std::to_chars_result r = single
                                     ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                                     : std::to_chars(text, text + sizeof text, value);
  std::string s(text, r.ptr);
  const size_t e = s.find('e');
  if (e != std::string::npos && e + 2 <= s.size()) {
    while (s.size() - (e + 2) < 3) s.insert(e + 2, "0");
  }
  return s;
}

std::string series_name(const Series& s) {
  return "d" + std::to_string(s.data_header) + ".v" + std::to_string(s.ordinal) + ".s" +
         std::to_string(s.scan);
}

std::vector<Column> columns_of(NqxImage image, const std::vector<Series>& all) {
  std::vector<Column> columns;
  const bool one_header =
      std::all_of(all.begin(), all.end(), [](const Series& s) { return s.data_header == 0; });
  int16_t x_done_for = -1;
  for (const Series& s : all) {
    if (s.y.empty()) continue;  // only a damaged file has vectors outside its y data
    const int16_t spacing = header_field(image, s.data_header, offsetof(NqxDataHeader, x_spacing));
    const bool x_single =
        spacing > 1 &&
        is_single(header_field(image, s.data_header, offsetof(NqxDataHeader, x_data_format)));
    if (spacing == 4 && s.scan == 0) {
      columns.push_back({series_name(s).substr(0, series_name(s).rfind('.')) + ".x", &s.x, 1, 0,
                         x_single});
    } else if (spacing != 4 && x_done_for != s.data_header) {
      columns.push_back(
          {one_header ? "x" : "d" + std::to_string(s.data_header) + ".x", &s.x, 1, 0, x_single});
    }
    x_done_for = s.data_header;
    const bool y_single =
        is_single(header_field(image, s.data_header, offsetof(NqxDataHeader, y_data_format)));
    const size_t parts = s.complex ? 2 : 1;
    const size_t stride = static_cast<size_t>(s.per_point) * parts;
    for (int32_t v = 0; v < s.per_point; ++v) {
      std::string name = series_name(s);
      if (s.per_point > 1) name += "[" + std::to_string(v) + "]";
      for (size_t part = 0; part < parts; ++part) {
        const char* suffix = !s.complex ? "" : part == 0 ? ".re"
                                                         : ".im";
        columns.push_back({name + suffix, &s.y, stride, v * parts + part, y_single});
      }
    }
  }
  return columns;
}

}  // namespace

bool write_csv(FILE* out, NqxImage image) {
  bool complete = false;
  const std::vector<Series> all = collect_series(image, &complete);
  if (!complete) return false;
  const std::vector<Column> columns = columns_of(image, all);
  for (size_t k = 0; k < columns.size(); ++k) {
    std::fprintf(out, "%s%s", k ? "," : "", columns[k].name.c_str());
  }
  std::fprintf(out, "\n");
  size_t rows = 0;
  for (const Column& c : columns) rows = std::max(rows, c.values->size() / c.stride);
  for (size_t i = 0; i < rows; ++i) {
    for (size_t k = 0; k < columns.size(); ++k) {
      const Column& c = columns[k];
      if (k) std::fputc(',', out);
      const size_t at = i * c.stride + c.first;
      if (at < c.values->size()) std::fputs(shortest((*c.values)[at], c.single).c_str(), out);
    }
    std::fprintf(out, "\n");
  }
  return true;
}

}  // namespace nqxdump
