#include "nqxdump/records_json.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "base/message_text.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/lists.h"
#include "nqx/timestamp.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqx/values.h"
#include "nqx/vectors.h"
#include "nqxdump/listing.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr int32_t kExtraBytesShown = 256;  // of an extra record's contents, in hex

// The stored bits of the values written as null because they are not
// finite, by where they stand in their object ("x_increment",
// "x_unit.factor", "y[5]"): the object's "raw_bits".
class RawBits {
 public:
  // Writes the element's value; notes its bits when the value is not finite.
  void number(JsonWriter& json, const std::string& place, const unsigned char* element, int32_t size, double value,
              bool single) {
    json.number(value, single);
    if (std::isfinite(value)) return;
    // The bytes are taken in file order, most significant first, so a 4-byte positive infinity is
    // noted as "7F800000".
    std::string hex;
    char byte[3];
    for (int32_t i = 0; i < size; ++i) {
      std::snprintf(byte, sizeof byte, "%02X", element[i]);
      hex += byte;
    }
    bits_.emplace_back(place, hex);
  }
  // "raw_bits": {...}, when any value was not finite.
  void write(JsonWriter& json) const {
    // The key is left out altogether when there is nothing to note. The caller's object must still
    // be open, and the places become the keys inside.
    if (bits_.empty()) return;
    json.key("raw_bits").begin_object();
    for (const auto& [place, hex] : bits_) json.key(place).string(hex);
    json.end_object();
  }

 private:
  // Pairs of place and hex digits, in the order in which the values were written.
  std::vector<std::pair<std::string, std::string>> bits_;
};

// An element of the file's values; `place` names it in the object's raw_bits.
void write_element(JsonWriter& json, RawBits& bits, const std::string& place, const unsigned char* element,
                   int16_t format) {
  bits.number(json, place, element, element_size(format), element_value(element, format), is_single_format(format));
}

void write_unit(JsonWriter& json, const unsigned char* unit, const std::string& place, RawBits& bits) {
  json.begin_object();
  json.key("label").string(text_field(unit + offsetof(NqxUnit, label), sizeof(NqxUnit{}.label)));
  const unsigned char* factor = unit + offsetof(NqxUnit, factor);
  json.key("factor");
  // The place is qualified by the unit's field name, so the factors of two units in one record
  // keep separate entries in raw_bits.
  bits.number(json, place + ".factor", factor, 4, load_be_float(factor), true);
  json.key("exponents").begin_inline_array();
  for (size_t i = 0; i < sizeof(NqxUnit{}.exponents); ++i) {
    // The cast makes the byte signed whatever the platform's plain char is: 0xFF is written as -1,
    // an exponent of a divisor.
    json.integer(static_cast<signed char>(unit[offsetof(NqxUnit, exponents) + i]));
  }
  json.end_array();
  json.end_object();
}

// Expects the whole field to lie inside the image; write_fields tests that before calling. Floats
// note their bits under the field's name, and 8-bit integers come out as an array even when the
// count is 1.
void write_field_value(JsonWriter& json, const Field& f, const unsigned char* p, RawBits& bits) {
  switch (f.kind) {
    case FieldKind::int16: json.integer(load_be16(p)); break;
    case FieldKind::int32: json.integer(load_be32(p)); break;
    case FieldKind::float32: bits.number(json, f.name, p, 4, load_be_float(p), true); break;
    case FieldKind::float64: bits.number(json, f.name, p, 8, load_be_double(p), false); break;
    case FieldKind::text: json.string(text_field(p, f.count)); break;
    case FieldKind::unit: write_unit(json, p, f.name, bits); break;
    case FieldKind::int8:
      json.begin_inline_array();
      for (uint16_t i = 0; i < f.count; ++i) json.integer(static_cast<signed char>(p[i]));
      json.end_array();
      break;
  }
}

// The fields that lie inside the record's own record_size (a record of the
// older, shorter layout lacks the later ones) and inside the image, then the
// names of their codes. The stored bits of values that are not finite go
// into `bits`.
void write_fields(JsonWriter& json, NqxImage image, const unsigned char* record, std::span<const Field> fields,
                  RawBits& bits) {
  int64_t fields_end = 0;
  for (const Field& f : fields) fields_end = std::max(fields_end, f.offset + int64_t{f.size});
  const int64_t own_size = held_within(
      image, record, std::min<int64_t>(be32(record, offsetof(NqxRecordHeader, record_size)), fields_end));
  json.key("fields").begin_object();
  for (const Field& f : fields) {
    if (f.offset + int64_t{f.size} > own_size) continue;
    json.key(f.name);
    write_field_value(json, f, record + f.offset, bits);
  }
  json.end_object();
  json.key("code_names").begin_object();
  for (const Field& f : fields) {
    if (f.codes.empty() || f.offset + int64_t{f.size} > own_size) continue;
    const int32_t code = f.kind == FieldKind::int32 ? load_be32(record + f.offset) : load_be16(record + f.offset);
    if (const char* name = code_name(f.codes, code)) {
      json.key(f.name).string(name);
    }
  }
  json.end_object();
  std::vector<const char*> missing;
  for (const Field& f : fields) {
    if (f.offset + int64_t{f.size} > own_size) missing.push_back(f.name);
  }
  if (!missing.empty()) {
    json.key("fields_not_in_record").begin_inline_array();
    for (const char* name : missing) json.string(name);
    json.end_array();
  }
}

void write_extra_contents(JsonWriter& json, NqxImage image, const unsigned char* record) {
  const int64_t contents = int64_t{be32(record, offsetof(NqxRecordHeader, record_size))} - NQX_RECORD_HEADER_SIZE;
  const int64_t inside =
      held_within(image, record + NQX_RECORD_HEADER_SIZE, std::min<int64_t>(contents, kExtraBytesShown));
  std::string hex;
  char byte[3];
  for (int64_t b = 0; b < contents && b < kExtraBytesShown && b < inside; ++b) {
    std::snprintf(byte, sizeof byte, "%02X", record[NQX_RECORD_HEADER_SIZE + b]);
    hex += byte;
  }
  json.key("contents_hex").string(hex);
  json.key("contents_shown").integer(static_cast<int64_t>(hex.size() / 2));
}

void write_scan_values(JsonWriter& json, NqxImage image, const unsigned char* scan, RawBits& bits) {
  // A record of this type where another list points (x data at 256 of a
  // 264-byte file) may end before the scan header's fixed fields do.
  if (held_within(image, scan, NQX_SCAN_HEADER_SIZE) < NQX_SCAN_HEADER_SIZE) {
    json.key("scan_values").begin_inline_array();
    json.end_array();
    return;
  }
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int32_t element = element_size(format);
  const int64_t count = (int64_t{be32(scan, offsetof(NqxRecordHeader, record_size))} - NQX_SCAN_HEADER_SIZE) / element;
  const int64_t available = held_within(image, scan + NQX_SCAN_HEADER_SIZE, count * element) / element;
  json.key("scan_values").begin_inline_array();
  for (int64_t i = 0; i < std::min(count, available); ++i) {
    write_element(json, bits, "scan_values[" + std::to_string(i) + "]", scan + NQX_SCAN_HEADER_SIZE + i * element,
                  format);
  }
  json.end_array();
}

// A record with its fields; with a selection only the fields it names, and
// the scan values and an extra record's contents only when it names the
// record alone.
void write_record(JsonWriter& json, NqxImage image, const ListedRecord& listed, const FieldSelection* selection) {
  const unsigned char* r = listed.record;
  const int16_t type = be16(r, offsetof(NqxRecordHeader, record_type));
  json.begin_object();
  json.key("kind").string(listed.kind);
  if (listed.index >= 0) {
    json.key("index").integer(listed.index);
  }
  json.key("offset").integer(offset_in(image, r));
  json.key("type").integer(type);
  json.key("size").integer(be32(r, offsetof(NqxRecordHeader, record_size)));
  const RecordFields* table = record_fields(type);
  const std::span<const Field> fields = table != nullptr ? table->fields : prefix_fields();
  std::vector<Field> chosen;
  bool whole = true;
  for (const Field& f : fields) {
    if (selection == nullptr || selection->selects_field(listed.kind, listed.index, f.name)) {
      chosen.push_back(f);
    } else {
      whole = false;
    }
  }
  RawBits bits;
  write_fields(json, image, r, chosen, bits);
  if (table == nullptr && whole) write_extra_contents(json, image, r);
  if (type == NQX_SCAN_HEADER && whole) write_scan_values(json, image, r, bits);
  bits.write(json);
  if (type == NQX_FILE_HEADER && r == file_header(image) && whole) write_timestamp(json, stored_timestamp(r));
  json.end_object();
}

// Records met by the walk through the file that no directory entry reaches,
// such as a scan header written ahead of its first announcement.
void write_unreferenced(JsonWriter& json, NqxImage image, const std::vector<ListedRecord>& listed) {
  std::vector<const unsigned char*> referenced;
  for (const ListedRecord& r : listed) referenced.push_back(r.record);
  // The binary search below needs sorted addresses. std::less gives pointers a total order, which
  // the plain < operator does not promise for unrelated ones, and both calls must use the same
  // order.
  std::sort(referenced.begin(), referenced.end(), std::less<>());
  for (const WalkedRecord& record : walk_records(image)) {
    const unsigned char* at = image.bytes + record.offset;
    if (std::binary_search(referenced.begin(), referenced.end(), at, std::less<>())) continue;
    const RecordFields* table = record_fields(record.type);
    json.begin_object();
    json.key("kind").string(table != nullptr ? table->name : "extra record");
    // Written only for these records; those reached through the directory do not carry the key.
    json.key("in_directory").boolean(false);
    json.key("offset").integer(record.offset);
    json.key("type").integer(record.type);
    json.key("size").integer(record.size);
    RawBits bits;
    write_fields(json, image, at, table != nullptr ? table->fields : prefix_fields(), bits);
    bits.write(json);
    json.end_object();
  }
}

// Shows counts and offsets as the file header states them, without testing where they point. The
// caller must make sure that the image is large enough to hold the file header.
void write_directory(JsonWriter& json, NqxImage image) {
  const unsigned char* h = file_header(image);
  json.key("directory").begin_object();
  for (const DirectoryEntry& e : directory_entries()) {
    json.key(e.key).begin_object();
    json.key("count").integer(be16(h, e.count_field));
    json.key("offset").integer(be32(h, e.offset_field));
    json.end_object();
  }
  json.key("y_data").begin_object();
  json.key("offset").integer(be32(h, offsetof(NqxFileHeader, y_data_offset)));
  json.end_object();
  json.end_object();
}

void write_finding(JsonWriter& json, const LayoutFinding& f) {
  json.begin_object();
  json.key("severity").string(f.is_problem ? "problem" : "remark");
  json.key("record");
  // A finding without a record or an offset gets null for it, whereas a negative index leaves its
  // key out.
  if (f.record.empty()) {
    json.null();
  } else {
    json.string(f.record);
  }
  if (f.index >= 0) json.key("index").integer(f.index);
  json.key("offset");
  if (f.offset < 0) {
    json.null();
  } else {
    json.integer(f.offset);
  }
  json.key("text").string(f.text);
  json.end_object();
}

void write_check(JsonWriter& json, const LayoutReport& report) {
  json.key("check").begin_object();
  json.key("sound").boolean(report.sound());
  // Two passes over the same findings give first the texts of the problems, then those of the
  // remarks. The "findings" array after them repeats both kinds in the report's order, with their
  // place in the file.
  for (const bool problems : {true, false}) {
    json.key(problems ? "problems" : "remarks").begin_array();
    for (const LayoutFinding& f : report.findings) {
      if (f.is_problem == problems) json.string(f.text);
    }
    json.end_array();
  }
  json.key("findings").begin_array();
  for (const LayoutFinding& f : report.findings) write_finding(json, f);
  json.end_array();
  json.end_object();
}


// Every `stride`th value from `first` up to `end` under `name`; values stored
// as elements from `elements` on (null: computed ones) note their bits when
// not finite.
void write_numbers(JsonWriter& json, RawBits& bits, const char* name, std::span<const double> values,
                   size_t first, size_t end, size_t stride, bool single, const unsigned char* elements,
                   int64_t element_step, int32_t element) {
  json.key(name).begin_inline_array();
  for (size_t i = first, n = 0; i < std::min(end, values.size()); i += stride, ++n) {
    if (elements == nullptr || std::isfinite(values[i])) {
      json.number(values[i], single);
    } else {
      const std::string place = std::string(name) + "[" + std::to_string(n) + "]";
      bits.number(json, place, elements + static_cast<int64_t>(i) * element_step, element, values[i], single);
    }
  }
  json.end_array();
}

// Data sets: per data header its units and its vectors, scan by scan.
bool write_values(JsonWriter& json, const HeldImage& file, const Slice& slice) {
  const NqxImage image = file.view();
  // A file that names more vectors than it can hold gets no values at all:
  // the walk without values tells before any is written.
  const bool complete = for_each_series(file, false, [](const Series&) {});
  json.key("data").begin_array();
  int16_t open_header = -1;
  if (complete) for_each_series(file, true, [&](const Series& s) {
    const unsigned char* h = data_header_at(image, s.data_header);
    if (h == nullptr) return;
    if (s.data_header != open_header) {
      if (open_header >= 0) {
        json.end_array();
        json.end_object();
      }
      open_header = s.data_header;
      json.begin_object();
      json.key("data_header").integer(s.data_header);
      json.key("label").string(text_field(h + offsetof(NqxDataHeader, data_label), sizeof(NqxDataHeader{}.data_label)));
      json.key("x_unit").string(x_unit_label(image, s.data_header));
      json.key("x_quantity").string(x_quantity_name(x_quantity(image, s.data_header)));
      json.key("y_unit").string(y_unit_label(image, s.data_header));
      const DecibelReference reference = decibel_reference(value_unit(image, s.data_header));
      json.key("db_reference").begin_object();
      json.key("value").number(reference.value);
      json.key("text").string(reference.text);
      json.end_object();
      json.key("points").integer(s.points);
      const ValidRange valid = valid_points(image, h);
      json.key("valid").begin_object();
      json.key("first").integer(valid.first);
      json.key("count").integer(valid.count);
      json.end_object();
      json.key("values_per_point").integer(s.per_point);
      json.key("complex").boolean(s.complex);
      json.key("vectors").begin_array();
    }
    const int16_t x_format = be16(h, offsetof(NqxDataHeader, x_data_format));
    const int16_t y_format = be16(h, offsetof(NqxDataHeader, y_data_format));
    const bool x_stored = be16(h, offsetof(NqxDataHeader, x_spacing)) >= NQX_X_FILE_TABLE;
    const bool x_single = x_stored && is_single_format(x_format);
    const bool y_single = is_single_format(y_format);
    const unsigned char* x_table = x_stored ? x_vector_address(image, s.data_header, s.row, s.column) : nullptr;
    const unsigned char* y_elements = s.y_bytes.data();
    const int32_t x_element = element_size(x_format), y_element = element_size(y_format);
    RawBits bits;
    json.begin_object();
    json.key("row").integer(s.row);
    json.key("column").integer(s.column);
    json.key("scan").integer(s.scan);
    // Every point, or the points of the slice.
    const auto [from, to] = slice.points(0, s.points, s.x);
    if (slice.cuts_points()) json.key("first_point").integer(from);
    const size_t width = static_cast<size_t>(s.per_point) * (s.complex ? 2 : 1);
    const size_t y_from = static_cast<size_t>(from) * width, y_to = static_cast<size_t>(to) * width;
    write_numbers(json, bits, "x", s.x, static_cast<size_t>(from), static_cast<size_t>(to), 1, x_single, x_table,
                  int64_t{be16(h, offsetof(NqxDataHeader, x_per_point))} * x_element, x_element);
    if (s.complex) {
      write_numbers(json, bits, "re", s.y, y_from, y_to, 2, y_single, y_elements, y_element, y_element);
      write_numbers(json, bits, "im", s.y, y_from + 1, y_to, 2, y_single, y_elements, y_element, y_element);
    } else {
      write_numbers(json, bits, "y", s.y, y_from, y_to, 1, y_single, y_elements, y_element, y_element);
    }
    bits.write(json);
    json.end_object();
  }, slice);
  if (open_header >= 0) {
    json.end_array();
    json.end_object();
  }
  json.end_array();
  return complete;
}

}  // namespace

// The file's name as given; one that is not valid UTF-8 also as its bytes in hex.
void write_name(JsonWriter& json, const std::string& name) {
  json.key("name").string(name);
  for (size_t at = 0; at < name.size(); ++at) {
    // A length of 0 means that no valid sequence starts here. The first such place is enough: the
    // whole name is written in hex, not just the bad bytes, and the scan ends.
    const size_t length = base::utf8_sequence_length(name, at);
    if (length == 0) {
      std::string hex;
      char byte[3];
      for (const char c : name) {
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
        hex += byte;
      }
      json.key("name_hex").string(hex);
      return;
    }
    // The loop's own increment supplies the last step, so a 3-byte sequence moves on by 2 here and
    // 1 there.
    at += length - 1;
  }
}

void write_timestamp(JsonWriter& json, const std::optional<Timestamp>& time) {
  json.key("timestamp");
  if (time) {
    json.string(time->iso8601());
  } else {
    json.null();
  }
}

// Without a selection, records outside the directory are added as well. With one they are left
// out, and an empty directory listing skips the walk too. The array is written even when it stays
// empty.
void write_records_json(JsonWriter& json, NqxImage image, const FieldSelection* selection) {
  const std::vector<ListedRecord> listed = directory_records(image);
  json.begin_array();
  for (const ListedRecord& r : listed) {
    if (selection == nullptr || selection->selects_record(r.kind, r.index)) write_record(json, image, r, selection);
  }
  if (!listed.empty() && selection == nullptr) write_unreferenced(json, image, listed);
  json.end_array();
}

// Leaves the object and its "files" array open for the per-file writers; write_document_end must
// follow to close both.
void write_document_head(JsonWriter& json) {
  json.begin_object();
  json.key("schema_version").integer(kJsonSchemaVersion);
  json.key("files").begin_array();
}

void write_document_end(JsonWriter& json) {
  json.end_array();
  json.end_object();
}

// The short form for a check alone: name, size and findings, without directory or records.
void write_file_check_json(JsonWriter& json, NqxImage image, const std::string& name, const LayoutReport& report) {
  json.begin_object();
  write_name(json, name);
  json.key("size").integer(image.size);
  write_check(json, report);
  json.end_object();
}

// Stands in for the file's object when there is no image to describe, so it carries neither size
// nor check.
void write_file_error_json(JsonWriter& json, const std::string& name, const std::string& error) {
  json.begin_object();
  write_name(json, name);
  json.key("error").string(error);
  json.end_object();
}

// The selection is passed down to the records, which decide by record and by field what to write;
// the layout check and directory are left out.
void write_selected_json(JsonWriter& json, NqxImage image, const std::string& name, const FieldSelection& selection) {
  json.begin_object();
  write_name(json, name);
  json.key("size").integer(image.size);
  json.key("records");
  write_records_json(json, image, &selection);
  json.end_object();
}

bool write_file_json(JsonWriter& json, const HeldImage& file, const std::string& name, const LayoutReport& report,
                     bool values, const Slice& slice) {
  const NqxImage image = file.view();
  json.begin_object();
  write_name(json, name);
  json.key("size").integer(image.size);
  const bool has_header = image.size >= NQX_FORMAT_TAG_SIZE + NQX_FILE_HEADER_SIZE;
  if (has_header) write_directory(json, image);
  json.key("records");
  write_records_json(json, image);
  write_check(json, report);
  bool complete = true;
  if (values && report.sound()) complete = write_values(json, file, slice);
  json.end_object();
  return complete;
}

}  // namespace nqxdump
