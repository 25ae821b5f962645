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
#include "nqx/lists.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqx/values.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

struct Column {
  std::string name;   // the stable id: "x", "d0.v1.s3.re"
  std::string unit;
  std::string label;  // what a person reads: "CH A, scan 3 at 900 rpm, real"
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

// A text field of the file up to its NUL, without the blanks around it, as
// messages show names: bytes that are not printable UTF-8 as \xNN.
std::string field_text(const unsigned char* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  text.resize(std::min(text.find('\0'), text.size()));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  text = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  return base::printable_text(text.c_str());
}

// Channel k by its label, or "channel k+1" (as the charts count) when it has
// none or no header.
std::string channel_text(NqxImage image, int16_t k) {
  const unsigned char* h = channel_header_at(image, k);
  const std::string label =
      h == nullptr ? "" : field_text(h + offsetof(NqxChannelHeader, channel_label), sizeof(NqxChannelHeader{}.channel_label));
  return label.empty() ? "channel " + std::to_string(k + 1) : label;
}

// What the labels of one data header's columns say besides the vector, the
// scan and the part: decided from the file, never from what a slice shows,
// so that a column has the same label in every slice.
struct LabelContext {
  std::string data_set;  // "Spectrum: " where the file has more data headers, else empty
  bool many_vectors;     // the data header has more than one vector
  bool many_scans;       // and more than one scan
  bool decimal_comma;
};

LabelContext label_context(NqxImage image, int16_t d, bool decimal_comma) {
  LabelContext context{"", false, false, decimal_comma};
  const unsigned char* h = data_header_at(image, d);
  if (h == nullptr) return context;
  ListWalker headers(image, NqxList::data_headers);
  const bool many_data = headers.next() != nullptr && headers.next() != nullptr;
  if (many_data) {
    const std::string label =
        field_text(h + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label));
    context.data_set = (label.empty() ? "data header " + std::to_string(d) : label) + ": ";
  }
  context.many_vectors =
      int32_t{be16(h, offsetof(NqxDataHeader, row_count))} * be16(h, offsetof(NqxDataHeader, column_count)) > 1;
  context.many_scans = scans_of(image, h) > 1;
  return context;
}

// The vector by its channels: "CH A"; a ratio (a frequency response) "CH B / CH A",
// another pair (a cross spectrum, a coherence) "CH B & CH A"; then its ordinal
// where the data header has more than one vector ("vector 1" alone when it
// has no vector header or names no channel).
std::string vector_text(NqxImage image, const Series& s, const LabelContext& context) {
  const std::string ordinal = "vector " + std::to_string(s.ordinal);
  const unsigned char* v = vector_header_of(image, s.data_header, s.row, s.column);
  if (v == nullptr || be16(v, offsetof(NqxVectorHeader, row_channel)) < 0) return ordinal;
  const int16_t row = be16(v, offsetof(NqxVectorHeader, row_channel));
  const int16_t column = be16(v, offsetof(NqxVectorHeader, column_channel));
  std::string text = channel_text(image, row);
  if (column >= 0 && column != row) {
    text += be16(v, offsetof(NqxVectorHeader, column_power)) < 0 ? " / " : " & ";
    text += channel_text(image, column);
  }
  return context.many_vectors ? text + ", " + ordinal : text;
}

// "scan 3 at 900 rpm", "scan 3 (number 4)" for a scan header that counts,
// "scan 3" without a scan value.
std::string scan_text(NqxImage image, int16_t scan, bool decimal_comma) {
  std::string text = "scan " + std::to_string(scan);
  const std::optional<double> value = scan_value(image, scan);
  if (!value) return text;
  const unsigned char* header = scan_header_of(image);
  std::string number =
      shortest_text(*value, is_single_format(be16(header, offsetof(NqxScanHeader, scan_var_format))));
  if (decimal_comma) std::replace(number.begin(), number.end(), '.', ',');
  const std::string unit = unit_label(header + offsetof(NqxScanHeader, scan_var_unit));
  if (unit == "count") return text + " (number " + number + ")";
  return text + " at " + number + (unit.empty() ? "" : " " + unit);
}

// The label of a y column: "CH A, vector 1, scan 3 at 900 rpm, value 2, imaginary",
// each part only where the file has more than one of its kind.
std::string y_label(NqxImage image, const Series& s, const LabelContext& context, int32_t value, const char* part) {
  std::string label = context.data_set + vector_text(image, s, context);
  if (context.many_scans) label += ", " + scan_text(image, s.scan, context.decimal_comma);
  if (s.per_point > 1) label += ", value " + std::to_string(value);
  if (part != nullptr) label += std::string(", ") + part;
  return label;
}

// The label of an x column: "frequency", "time" ("x" where the file does not
// say), after the data set and the vector whose x it is.
std::string x_label(NqxImage image, int16_t d, const std::string& before) {
  return before + x_quantity_name(x_quantity(image, d));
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

std::vector<Column> columns_of(NqxImage image, const std::vector<const Series*>& all, const CsvOptions& options) {
  const bool all_points = options.all_points;
  const Slice& slice = options.slice;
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
    const LabelContext context = label_context(image, d, options.decimal_comma);
    if (spacing == NQX_X_VECTOR_TABLES && s.scan == 0) {
      const std::string name = series_name(s);
      const std::string of_vector = context.data_set + vector_text(image, s, context) + ", ";
      columns.push_back({name.substr(0, name.rfind('.')) + ".x", x_unit, x_label(image, d, of_vector), &s, true, 1, 0,
                         x_single, begin, end, slot});
    } else if (spacing != NQX_X_VECTOR_TABLES && x_done_for != d && (!one_x || columns.empty())) {
      columns.push_back({one_x ? "x" : "d" + std::to_string(d) + ".x", x_unit,
                         x_label(image, d, one_x ? "" : context.data_set), &s, true, 1, 0, x_single, begin, end, slot});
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
        const char* part_name = !s.complex ? nullptr : part == 0 ? "real"
                                                                 : "imaginary";
        columns.push_back({name + suffix, y_unit, y_label(image, s, context, v, part_name), &s, false, stride,
                           v * parts + part, y_single, begin, end, slot});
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
  const std::vector<Column> columns = columns_of(image, chosen, options);
  if (options.bom) std::fputs("\xEF\xBB\xBF", out);
  print_row(out, columns, &Column::name, options.delimiter);
  print_row(out, columns, &Column::unit, options.delimiter);
  if (options.labels) print_row(out, columns, &Column::label, options.delimiter);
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
