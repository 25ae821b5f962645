#include "nqxdump/csv.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/number_format.h"
#include "nqx/byte_order.h"
#include "nqxdump/series.h"

namespace {

struct Column {
  std::string name;
  const std::vector<double>* values;
  size_t stride;  // values per point
  size_t first;   // index of this column's value within a point
  int digits;     // significant digits that give the stored value back
};

int16_t header_field(NqxImage image, int16_t d, size_t field) {
  return load_be16(data_header_at(image, d) + field);
}

// Digits that print an element of a format code exactly.
int digits_of(int16_t format) {
  return (format == NQX_FORMAT_INT32 || format == NQX_FORMAT_FLOAT64) ? 17 : 9;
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
    const int16_t spacing = header_field(image, s.data_header, offsetof(NqxDataHeader, x_spacing));
    const int x_digits =
        spacing <= 1 ? 15
                     : digits_of(header_field(image, s.data_header,
                                              offsetof(NqxDataHeader, x_data_format)));
    if (spacing == 4 && s.scan == 0) {
      columns.push_back({series_name(s).substr(0, series_name(s).rfind('.')) + ".x", &s.x, 1, 0,
                         x_digits});
    } else if (spacing != 4 && x_done_for != s.data_header) {
      columns.push_back(
          {one_header ? "x" : "d" + std::to_string(s.data_header) + ".x", &s.x, 1, 0, x_digits});
    }
    x_done_for = s.data_header;
    const int y_digits =
        digits_of(header_field(image, s.data_header, offsetof(NqxDataHeader, y_data_format)));
    const size_t parts = s.complex ? 2 : 1;
    const size_t stride = static_cast<size_t>(s.per_point) * parts;
    for (int32_t v = 0; v < s.per_point; ++v) {
      std::string name = series_name(s);
      if (s.per_point > 1) name += "[" + std::to_string(v) + "]";
      for (size_t part = 0; part < parts; ++part) {
        const char* suffix = !s.complex ? "" : part == 0 ? ".re" : ".im";
        columns.push_back({name + suffix, &s.y, stride, v * parts + part, y_digits});
      }
    }
  }
  return columns;
}

}  // namespace

void write_csv(FILE* out, NqxImage image) {
  const std::vector<Series> all = collect_series(image, image.size / 4 + 16);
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
      if (at < c.values->size()) fprint_listing(out, "%.*g", c.digits, (*c.values)[at]);
    }
    std::fprintf(out, "\n");
  }
}
