// The fields that --show names ("measurement.span,channel.point_number"), as
// ffprobe's -show_entries picks them: a record (file, measurement, data,
// vector, channel, extra, scan, x_data, y_data), optionally one of its list by
// index, and optionally one field, of a unit optionally one part:
// "data.0.x_unit.label". A record alone selects all its fields.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/fields.h"

namespace nqxdump {

class FieldSelection {
 public:
  // Reads a comma-separated list; false with the text of a usage error for a
  // record or a field that no record of the format has.
  static bool parse(const std::string& list, FieldSelection* selection, std::string* error);

  bool empty() const { return selectors_.empty(); }
  // True when the record of this kind ("data header") and index (-1 for a
  // record of which there is one) is selected, or one of its fields.
  bool selects_record(const char* kind, int index) const;
  bool selects_field(const char* kind, int index, const char* field) const;

  // Prints the selected fields of the records that the image's directory
  // reaches, one per line, "measurement.span=5000" and
  // "channel.1.point_number=2", or with `plain` the values alone; `prefix`
  // goes before each line. Returns false with the first selector that matched
  // no field, as the user wrote it, in `unmatched`.
  bool print(FILE* out, nqx::NqxImage image, const std::string& prefix, bool plain, std::string* unmatched) const;

 private:
  struct Selector {
    std::string text;   // as given
    std::string kind;   // "data header"
    int index = -1;     // -1: every record of the kind
    std::string field;  // empty: every field
    std::string part;   // of a unit: "label", "factor" or "exponents"; empty: all
  };
  bool matches(const Selector& s, const char* kind, int index) const;
  std::vector<Selector> selectors_;
};

}  // namespace nqxdump
