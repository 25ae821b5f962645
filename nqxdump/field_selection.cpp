#include "nqxdump/field_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "nqx/byte_order.h"
#include "nqx/image.h"
#include "nqx/lists.h"
#include "nqx/unit_labels.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"

namespace nqxdump {

using namespace nqx;

namespace {

// The records as --show names them, the kinds they stand for, and the type
// whose field table they have (0: the prefix only, for extra records).
struct RecordName {
  const char* name;
  const char* kind;
  int16_t type;
};

// The kind strings have to equal the kinds that directory_records() puts in its records, since
// matches() and record_of_kind() compare them as text.
constexpr RecordName kRecordNames[] = {
    {"file", "file header", NQX_FILE_HEADER},   {"measurement", "measurement header", NQX_MEAS_HEADER},
    {"data", "data header", NQX_DATA_HEADER},   {"vector", "vector header", NQX_VECTOR_HEADER},
    {"channel", "channel header", NQX_CHANNEL_HEADER}, {"extra", "extra record", 0},
    {"scan", "scan header", NQX_SCAN_HEADER},   {"x_data", "x data", NQX_X_DATA},
    {"y_data", "y data", NQX_Y_DATA},
};

const RecordName* record_named(const std::string& name) {
  for (const RecordName& r : kRecordNames) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

const RecordName* record_of_kind(const char* kind) {
  for (const RecordName& r : kRecordNames) {
    if (std::strcmp(kind, r.kind) == 0) return &r;
  }
  return nullptr;
}

// A type other than 0 in the table must have a field table, because the result of record_fields()
// is dereferenced unchecked.
std::span<const Field> fields_of(const RecordName& r) {
  return r.type == 0 ? prefix_fields() : record_fields(r.type)->fields;
}

// Returns at least one part, even for empty text, so parse() may read parts[0] unconditionally.
// Empty parts are kept: "a,,b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// The limit of five digits keeps the value at 99999 or below, so std::stoi in parse() can neither
// overflow nor throw. A longer run of digits is taken as a field name instead.
bool is_index(const std::string& text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string record_list() {
  std::string names;
  for (const RecordName& r : kRecordNames) names += std::string(names.empty() ? "" : ", ") + r.name;
  return names;
}

// The value of a field as --show prints it: numbers in their shortest exact
// form ("nan", "inf" for those that are not finite), texts as they are
// listed, bytes separated by spaces.
std::string value_text(const Field& f, const unsigned char* p) {
  switch (f.kind) {
    case FieldKind::int16: return std::to_string(load_be16(p));
    case FieldKind::int32: return std::to_string(load_be32(p));
    case FieldKind::float32: return shortest_text(load_be_float(p), true);
    case FieldKind::float64: return shortest_text(load_be_double(p), false);
    case FieldKind::text: return text_field(p, f.count);
    case FieldKind::unit: return "";  // printed by its parts
    case FieldKind::int8: {
      std::string text;
      for (uint16_t i = 0; i < f.count; ++i) {
        // The cast makes the byte signed before it is printed: FF 00 02 gives "-1 0 2".
        text += (i ? " " : "") + std::to_string(static_cast<signed char>(p[i]));
      }
      return text;
    }
  }
  return "";
}

}  // namespace

bool FieldSelection::parse(const std::string& list, FieldSelection* selection, std::string* error) {
  selection->selectors_.clear();
  for (const std::string& text : split(list, ',')) {
    std::vector<std::string> parts = split(text, '.');
    const RecordName* record = record_named(parts[0]);
    if (record == nullptr) {
      *error = "option '--show' takes records (" + record_list() + ") and their fields, not '" + text + "'";
      return false;
    }
    Selector s;
    s.text = text;
    s.kind = record->kind;
    // next is the first part not yet used; each optional piece takes one and moves it on.
    // "data.0.x_unit.label" takes index 0, field x_unit and part label and ends at 4, the number
    // of parts. Without an index, "data.x_unit" leaves index at -1 and reads the field from
    // parts[1].
    size_t next = 1;
    if (next < parts.size() && is_index(parts[next])) s.index = std::stoi(parts[next++]);
    if (next < parts.size()) {
      s.field = parts[next++];
      const Field* field = find_field(fields_of(*record), s.field.c_str());
      if (field == nullptr) {
        *error = "option '--show': the " + std::string(record->kind) + " has no field '" + s.field + "'";
        return false;
      }
      if (next < parts.size()) {
        s.part = parts[next++];
        // A part is accepted for a unit field alone, and must be one of the names in
        // unit_fields().
        if (field->kind != FieldKind::unit || find_field(unit_fields(), s.part.c_str()) == nullptr) {
          *error = "option '--show': '" + s.field + "' of the " + record->kind + " has no part '" + s.part + "'";
          return false;
        }
      }
    }
    // Parts left over here mean that the item had more pieces than a record, an index, a field and
    // a part.
    if (next < parts.size()) {
      *error = "option '--show' takes record.field or record.index.field, not '" + text + "'";
      return false;
    }
    selection->selectors_.push_back(s);
  }
  return true;
}

// An index below 0 in the selector accepts every record of the kind. A selector with index 0 does
// not match a record listed with index -1.
bool FieldSelection::matches(const Selector& s, const char* kind, int index) const {
  return s.kind == kind && (s.index < 0 || s.index == index);
}

bool FieldSelection::selects_record(const char* kind, int index) const {
  return std::any_of(selectors_.begin(), selectors_.end(), [&](const Selector& s) { return matches(s, kind, index); });
}

// The part of a unit plays no role here: a selector for "data.0.x_unit.label" selects the whole
// field x_unit.
bool FieldSelection::selects_field(const char* kind, int index, const char* field) const {
  return std::any_of(selectors_.begin(), selectors_.end(),
                     [&](const Selector& s) { return matches(s, kind, index) && (s.field.empty() || s.field == field); });
}

namespace {

// " (Z)" after a code that the format names, as the listing shows it; empty
// for any other field or value.
std::string code_name_text(const Field& f, const unsigned char* p) {
  if (f.kind != FieldKind::int16 || f.count != 1 || f.codes.empty()) return "";
  const std::string number = value_text(f, p);
  char* end = nullptr;
  const long value = std::strtol(number.c_str(), &end, 10);
  const char* name = end != nullptr && *end == '\0' ? code_name(f.codes, static_cast<int32_t>(value)) : nullptr;
  return name != nullptr ? std::string(" (") + name + ")" : "";
}

}  // namespace

bool FieldSelection::print(FILE* out, NqxImage image, const std::string& prefix, bool plain,
                           std::string* unmatched) const {
  const std::vector<ListedRecord> records = directory_records(image);
  for (const Selector& s : selectors_) {
    bool matched = false;
    for (const ListedRecord& listed : records) {
      if (!matches(s, listed.kind, listed.index)) continue;
      const RecordName& name = *record_of_kind(listed.kind);
      // The fields inside the record's own size and the image.
      int64_t fields_end = 0;
      for (const Field& f : fields_of(name)) fields_end = std::max(fields_end, f.offset + int64_t{f.size});
      const int64_t own_size = held_within(image, listed.record, std::min<int64_t>(record_size(listed.record), fields_end));
      const std::string key = std::string(name.name) + (listed.index >= 0 ? "." + std::to_string(listed.index) : "");
      for (const Field& f : fields_of(name)) {
        if ((!s.field.empty() && s.field != f.name) || f.offset + int64_t{f.size} > own_size) continue;
        const unsigned char* p = listed.record + f.offset;
        std::vector<std::pair<std::string, std::string>> lines;
        if (f.kind == FieldKind::unit) {
          for (const Field& u : unit_fields()) {
            if (!s.part.empty() && s.part != u.name) continue;
            const std::string text = u.kind == FieldKind::text ? unit_label(p) : value_text(u, p + u.offset);
            lines.emplace_back(key + "." + f.name + "." + u.name, text);
          }
        } else {
          lines.emplace_back(key + "." + f.name, value_text(f, p) + (plain ? "" : code_name_text(f, p)));
        }
        for (const auto& [field_key, text] : lines) {
          std::fprintf(out, "%s%s%s%s\n", prefix.c_str(), plain ? "" : field_key.c_str(), plain ? "" : "=",
                       text.c_str());
        }
        matched = true;
      }
    }
    if (!matched) {
      *unmatched = s.text;
      return false;
    }
  }
  return true;
}

}  // namespace nqxdump
