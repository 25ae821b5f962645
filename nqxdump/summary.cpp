#include "nqxdump/summary.h"

#include <optional>
#include <vector>

#include "nqx/byte_order.h"
#include "nqx/codes.h"
#include "nqx/lists.h"
#include "nqx/timestamp.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqx/values.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/records_json.h"

namespace nqxdump {

using namespace nqx;

namespace {

// What the summary says of one data set.
struct DataSetSummary {
  int16_t index;
  std::string label, kind, x_unit, y_unit;
  bool complex;
  int32_t points, scans;
  ValidRange valid;
  std::optional<double> x_first, x_last;  // of the points that carry data
};

std::vector<DataSetSummary> data_sets_of(NqxImage image) {
  std::vector<DataSetSummary> sets;
  ListWalker headers(image, NqxList::data_headers);
  while (const unsigned char* h = headers.next()) {
    DataSetSummary set{};
    set.index = static_cast<int16_t>(headers.index() - 1);
    set.label = text_field(h + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label));
    const int16_t type = be16(h, offsetof(NqxDataHeader, data_type));
    const char* kind = code_name(kDataTypeNames, type);
    set.kind = kind != nullptr ? kind : "data type " + std::to_string(type);
    set.complex = be16(h, offsetof(NqxDataHeader, y_is_complex)) != 0;
    set.points = be16(h, offsetof(NqxDataHeader, point_count));
    set.scans = scans_of(image, h);
    set.valid = valid_points(image, h);
    set.x_unit = x_unit_label(image, set.index);
    set.y_unit = y_unit_label(image, set.index);
    const std::vector<double> x = x_values(image, set.index, 0, 0);
    if (set.valid.count > 0 && static_cast<size_t>(set.valid.first + set.valid.count) <= x.size()) {
      set.x_first = x[static_cast<size_t>(set.valid.first)];
      set.x_last = x[static_cast<size_t>(set.valid.first + set.valid.count - 1)];
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

std::optional<Timestamp> timestamp_in(NqxImage image) {
  if (!has_file_header(image)) return std::nullopt;
  return stored_timestamp(file_header(image));
}

std::string number(double value) { return shortest_text(value, false); }

}  // namespace

void print_summary_line(FILE* out, NqxImage image, const std::string& shown, const std::string& damage) {
  const std::vector<DataSetSummary> sets = data_sets_of(image);
  const std::optional<Timestamp> time = timestamp_in(image);
  std::string line = shown + ": " + (damage.empty() ? "" : "damaged (" + damage + "): ") + std::to_string(sets.size()) + (sets.size() == 1 ? " data set, " : " data sets, ") +
                     (time ? time->iso8601() : "no time");
  for (size_t i = 0; i < sets.size(); ++i) {
    const DataSetSummary& s = sets[i];
    line += std::string(i == 0 ? ": " : "; ") + "\"" + s.label + "\" " + s.kind + (s.complex ? " (complex)" : "") +
            ", " + std::to_string(s.points) + " points, " + std::to_string(s.scans) +
            (s.scans == 1 ? " scan" : " scans");
    if (s.x_first) {
      line += ", x " + number(*s.x_first) + " to " + number(*s.x_last) + (s.x_unit.empty() ? "" : " " + s.x_unit);
    }
    line += ", y " + (s.y_unit.empty() ? std::string("without unit") : s.y_unit);
  }
  std::fprintf(out, "%s\n", line.c_str());
}

void print_unreadable_line(FILE* out, const std::string& shown, const std::string& reason) {
  std::fprintf(out, "%s: unreadable (%s)\n", shown.c_str(), reason.c_str());
}

void write_summary_json(JsonWriter& json, NqxImage image, const std::string& name, const std::string& error) {
  const std::optional<Timestamp> time = timestamp_in(image);
  json.begin_object();
  write_name(json, name);
  if (!error.empty()) json.key("error").string(error);
  json.key("size").integer(image.size);
  write_timestamp(json, time);
  json.key("summary").begin_array();
  for (const DataSetSummary& s : data_sets_of(image)) {
    json.begin_object();
    json.key("data_header").integer(s.index);
    json.key("label").string(s.label);
    json.key("kind").string(s.kind);
    json.key("complex").boolean(s.complex);
    json.key("points").integer(s.points);
    json.key("valid").begin_object();
    json.key("first").integer(s.valid.first);
    json.key("count").integer(s.valid.count);
    json.end_object();
    json.key("scans").integer(s.scans);
    json.key("x_first");
    if (s.x_first) {
      json.number(*s.x_first, false);
    } else {
      json.null();
    }
    json.key("x_last");
    if (s.x_last) {
      json.number(*s.x_last, false);
    } else {
      json.null();
    }
    json.key("x_unit").string(s.x_unit);
    json.key("y_unit").string(s.y_unit);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace nqxdump
