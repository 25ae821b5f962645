#include "nqxdump/csv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "nqx/byte_order.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

// A series of the CSV and its x values: its own, or those of an earlier
// series with the same ones (a waterfall keeps its x values once).
struct Chosen {
  const Series* series;
  const std::vector<double>* x;
};

struct Column {
  std::string name;
  std::string unit;
  const Series* series;
  const std::vector<double>* x;  // the x values shown; null: the series' y values, read from the file
  size_t stride;  // values per point
  size_t first;   // index of this column's value within a point
  bool single;    // the value came from a 4-byte float (or a 16-bit integer)
  size_t begin, end;  // the points shown: [begin, end)

  size_t size() const { return x != nullptr ? x->size() : series->y_count; }
  double value(size_t i) const { return x != nullptr ? (*x)[i] : y_element(*series, i); }
};

// The points of data header d that the CSV shows: those that carry data, or
// all of them.
std::pair<size_t, size_t> shown_points(NqxImage image, int16_t d, bool all_points) {
  const unsigned char* h = data_header_at(image, d);
  if (all_points) return {0, SIZE_MAX};
  const ValidRange valid = valid_points(image, h);
  return {static_cast<size_t>(valid.first), static_cast<size_t>(valid.first) + static_cast<size_t>(valid.count)};
}

int16_t header_field(NqxImage image, int16_t d, size_t field) {
  return be16(data_header_at(image, d), field);
}

// A text cell as CSV has it: neutralised when a spreadsheet would take it
// for a formula, quoted when it holds the delimiter, a quote or a line end.
std::string text_cell(const std::string& text, char delimiter) {
  const bool formula = !text.empty() && text.front() != '\0' && std::strchr("=+-@\t\r", text.front()) != nullptr;
  const std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A number cell: its shortest text, with a decimal comma when asked for.
std::string number_cell(double value, bool single, bool decimal_comma) {
  std::string text = shortest_text(value, single);
  if (decimal_comma) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string series_name(const Series& s) {
  return "d" + std::to_string(s.data_header) + ".v" + std::to_string(s.ordinal) + ".s" +
         std::to_string(s.scan);
}

// True when every data header with values has the same x values in the same
// unit, none per vector.
bool shared_x(NqxImage image, const std::vector<Chosen>& all) {
  const Chosen* first = nullptr;
  for (const Chosen& c : all) {
    const Series* s = c.series;
    if (header_field(image, s->data_header, offsetof(NqxDataHeader, x_spacing)) == NQX_X_VECTOR_TABLES) return false;
    if (first == nullptr) first = &c;
    if ((c.x != first->x && *c.x != *first->x) ||
        x_unit_label(image, s->data_header) != x_unit_label(image, first->series->data_header)) {
      return false;
    }
  }
  return true;
}

std::vector<Column> columns_of(NqxImage image, const std::vector<Chosen>& all, bool all_points) {
  std::vector<Column> columns;
  const bool one_x = shared_x(image, all);
  int16_t x_done_for = -1;
  for (const Chosen& chosen : all) {
    const Series& s = *chosen.series;
    const int16_t d = s.data_header;
    const int16_t spacing = header_field(image, d, offsetof(NqxDataHeader, x_spacing));
    const bool x_single = spacing >= NQX_X_FILE_TABLE && is_single_format(header_field(image, d, offsetof(NqxDataHeader, x_data_format)));
    const std::string x_unit = x_unit_label(image, d);
    const auto [begin, end] = shown_points(image, d, all_points);
    if (spacing == NQX_X_VECTOR_TABLES && s.scan == 0) {
      const std::string name = series_name(s);
      columns.push_back({name.substr(0, name.rfind('.')) + ".x", x_unit, &s, chosen.x, 1, 0, x_single, begin, end});
    } else if (spacing != NQX_X_VECTOR_TABLES && x_done_for != d && (!one_x || columns.empty())) {
      columns.push_back({one_x ? "x" : "d" + std::to_string(d) + ".x", x_unit, &s, chosen.x, 1, 0, x_single, begin, end});
    } else if (one_x && spacing != NQX_X_VECTOR_TABLES) {
      // The shared x column serves the points of every data header.
      columns.front().begin = std::min(columns.front().begin, begin);
      columns.front().end = std::max(columns.front().end, end);
    }
    x_done_for = d;
    const bool y_single = is_single_format(header_field(image, d, offsetof(NqxDataHeader, y_data_format)));
    const std::string y_unit = y_unit_label(image, d);
    const size_t parts = s.complex ? 2 : 1;
    const size_t stride = static_cast<size_t>(s.per_point) * parts;
    for (int32_t v = 0; v < s.per_point; ++v) {
      std::string name = series_name(s);
      if (s.per_point > 1) name += "[" + std::to_string(v) + "]";
      for (size_t part = 0; part < parts; ++part) {
        const char* suffix = !s.complex ? "" : part == 0 ? ".re"
                                                         : ".im";
        columns.push_back({name + suffix, y_unit, &s, nullptr, stride, v * parts + part, y_single, begin, end});
      }
    }
  }
  return columns;
}

void print_row(FILE* out, const std::vector<Column>& columns, std::string Column::*text, char delimiter) {
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) std::fputc(delimiter, out);
    std::fputs(text_cell(columns[k].*text, delimiter).c_str(), out);
  }
  std::fprintf(out, "\n");
}

}  // namespace

bool write_csv(FILE* out, NqxImage image, const CsvOptions& options) {
  const int only = options.only;
  // The series without their y values, which each cell reads from the file;
  // x values equal to those of the series before are kept once.
  std::vector<Series> all;
  std::vector<size_t> x_holder;  // the series that holds each one's x values
  const bool complete = for_each_series(image, false, [&](const Series& s) {
    const size_t i = all.size();
    const bool as_before = i > 0 && all[x_holder[i - 1]].x == s.x;
    all.push_back(s);
    if (as_before) std::vector<double>().swap(all.back().x);
    x_holder.push_back(as_before ? x_holder[i - 1] : i);
  });
  if (!complete) return false;
  std::vector<Chosen> chosen;
  for (size_t i = 0; i < all.size(); ++i) {
    const Series& s = all[i];
    // Only a damaged file has vectors outside its y data.
    if (s.y_count > 0 && (only < 0 || s.data_header == only)) chosen.push_back({&s, &all[x_holder[i]].x});
  }
  const std::vector<Column> columns = columns_of(image, chosen, options.all_points);
  if (options.bom) std::fputs("\xEF\xBB\xBF", out);
  print_row(out, columns, &Column::name, options.delimiter);
  print_row(out, columns, &Column::unit, options.delimiter);
  size_t begin = SIZE_MAX, end = 0;
  for (const Column& c : columns) {
    begin = std::min(begin, c.begin);
    end = std::max(end, std::min(c.end, c.size() / c.stride));
  }
  for (size_t i = begin; i < end; ++i) {
    for (size_t k = 0; k < columns.size(); ++k) {
      const Column& c = columns[k];
      if (k) std::fputc(options.delimiter, out);
      const size_t at = i * c.stride + c.first;
      if (i >= c.begin && i < c.end && at < c.size()) {
        std::fputs(number_cell(c.value(at), c.single, options.decimal_comma).c_str(), out);
      }
    }
    std::fprintf(out, "\n");
  }
  return true;
}

}  // namespace nqxdump
