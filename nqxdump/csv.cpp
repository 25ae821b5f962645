#include "nqxdump/csv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "nqx/byte_order.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

struct Column {
  std::string name;
  std::string unit;
  const Series* series;
  bool is_x;      // the x values shown, else the series' y values
  size_t stride;  // values per point
  size_t first;   // index of this column's value within a point
  bool single;    // the value came from a 4-byte float (or a 16-bit integer)
  size_t begin, end;  // the points shown: [begin, end)
  size_t slot;    // of a y column: the series' values read for the rows at hand

  size_t size() const { return is_x ? series->x.size() : series->y_count; }
};

// y values read for the rows at hand: this many at most (8 MiB), so that a
// file of any size is written in flat memory.
constexpr size_t kValuesAtOnce = size_t{1} << 20;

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
  const std::string cell = base::spreadsheet_text(text);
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
bool shared_x(NqxImage image, const std::vector<const Series*>& all) {
  const Series* first = nullptr;
  for (const Series* s : all) {
    if (header_field(image, s->data_header, offsetof(NqxDataHeader, x_spacing)) == NQX_X_VECTOR_TABLES) return false;
    if (first == nullptr) first = s;
    if ((s->x.data() != first->x.data() && !std::ranges::equal(s->x, first->x)) ||
        x_unit_label(image, s->data_header) != x_unit_label(image, first->data_header)) {
      return false;
    }
  }
  return true;
}

std::vector<Column> columns_of(NqxImage image, const std::vector<const Series*>& all, bool all_points,
                               const Slice& slice) {
  std::vector<Column> columns;
  const bool one_x = shared_x(image, all);
  int16_t x_done_for = -1;
  for (size_t slot = 0; slot < all.size(); ++slot) {
    const Series& s = *all[slot];
    const int16_t d = s.data_header;
    const int16_t spacing = header_field(image, d, offsetof(NqxDataHeader, x_spacing));
    const bool x_single = spacing >= NQX_X_FILE_TABLE && is_single_format(header_field(image, d, offsetof(NqxDataHeader, x_data_format)));
    const std::string x_unit = x_unit_label(image, d);
    const auto [valid_begin, valid_end] = shown_points(image, d, all_points);
    const auto [sliced_begin, sliced_end] =
        slice.points(static_cast<int32_t>(std::min<size_t>(valid_begin, INT32_MAX)),
                     static_cast<int32_t>(std::min<size_t>(valid_end, static_cast<size_t>(s.points))), s.x);
    const size_t begin = static_cast<size_t>(sliced_begin), end = static_cast<size_t>(sliced_end);
    if (spacing == NQX_X_VECTOR_TABLES && s.scan == 0) {
      const std::string name = series_name(s);
      columns.push_back({name.substr(0, name.rfind('.')) + ".x", x_unit, &s, true, 1, 0, x_single, begin, end, slot});
    } else if (spacing != NQX_X_VECTOR_TABLES && x_done_for != d && (!one_x || columns.empty())) {
      columns.push_back({one_x ? "x" : "d" + std::to_string(d) + ".x", x_unit, &s, true, 1, 0, x_single, begin, end, slot});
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
        columns.push_back({name + suffix, y_unit, &s, false, stride, v * parts + part, y_single, begin, end, slot});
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

bool write_csv(FILE* out, const HeldImage& file, const CsvOptions& options) {
  const NqxImage image = file.view();
  const int only = options.only;
  // The series without their y values, which are read a block of rows at a
  // time; x values equal to those of the series before are kept once.
  bool complete = false;
  const SeriesList list = collect_series(file, &complete, options.slice);
  if (!complete) return false;
  std::vector<const Series*> chosen;
  for (const Series& s : list.series) {
    // Only a damaged file has vectors outside its y data.
    if (s.y_count > 0 && (only < 0 || s.data_header == only)) chosen.push_back(&s);
  }
  const std::vector<Column> columns = columns_of(image, chosen, options.all_points, options.slice);
  if (options.bom) std::fputs("\xEF\xBB\xBF", out);
  print_row(out, columns, &Column::name, options.delimiter);
  print_row(out, columns, &Column::unit, options.delimiter);
  size_t begin = SIZE_MAX, end = 0;
  for (const Column& c : columns) {
    begin = std::min(begin, c.begin);
    end = std::max(end, std::min(c.end, c.size() / c.stride));
  }
  size_t values_per_row = 0;
  for (const Series* s : chosen) values_per_row += static_cast<size_t>(s->per_point) * (s->complex ? 2 : 1);
  const size_t rows_at_once = std::max<size_t>(1, kValuesAtOnce / std::max<size_t>(1, values_per_row));
  std::vector<std::vector<double>> read(chosen.size());
  for (size_t from = begin; from < end; from += rows_at_once) {
    const size_t to = std::min(end, from + rows_at_once);
    for (size_t k = 0; k < chosen.size(); ++k) {
      const Series& s = *chosen[k];
      const size_t stride = static_cast<size_t>(s.per_point) * (s.complex ? 2 : 1);
      const size_t first = std::min(from * stride, s.y_count), last = std::min(to * stride, s.y_count);
      read[k].resize(last - first);
      read_y(s, first, last - first, read[k].data());
    }
    for (size_t i = from; i < to; ++i) {
      for (size_t k = 0; k < columns.size(); ++k) {
        const Column& c = columns[k];
        if (k) std::fputc(options.delimiter, out);
        const size_t at = i * c.stride + c.first;
        if (i < c.begin || i >= c.end || at >= c.size()) continue;
        const double value = c.is_x ? c.series->x[at] : read[c.slot][at - from * c.stride];
        std::fputs(number_cell(value, c.single, options.decimal_comma).c_str(), out);
      }
      std::fprintf(out, "\n");
    }
  }
  return true;
}

}  // namespace nqxdump
