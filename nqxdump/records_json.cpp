#include "nqxdump/records_json.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "nqx/byte_order.h"
#include "nqx/timestamp.h"
#include "nqx/unit_labels.h"
#include "nqx/valid_points.h"
#include "nqx/fields.h"
#include "nqx/lists.h"
#include "nqx/values.h"
#include "nqxdump/listing.h"
#include "nqxdump/number_text.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr int32_t kExtraBytesShown = 256;  // of an extra record's contents, in hex

struct ListedRecord {
  const char* kind;  // "data header"
  int index;         // within its list; -1 for the records of which there is one
  const unsigned char* record;
};

// The records of a list as far as it can be read.
void add_list(std::vector<ListedRecord>& records, NqxImage image, const char* kind, NqxList list) {
  ListWalker walker(image, list);
  while (const unsigned char* record = walker.next()) records.push_back({kind, walker.index() - 1, record});
}

// Every record the directory reaches, in its order.
std::vector<ListedRecord> directory_records(NqxImage image) {
  std::vector<ListedRecord> records;
  if (!has_file_header(image)) return records;
  records.push_back({"file header", -1, file_header(image)});
  if (const unsigned char* meas = meas_header_of(image)) records.push_back({"measurement header", -1, meas});
  add_list(records, image, "data header", NqxList::data_headers);
  add_list(records, image, "vector header", NqxList::vector_headers);
  add_list(records, image, "channel header", NqxList::channel_headers);
  add_list(records, image, "extra record", NqxList::extra_records);
  if (const unsigned char* scan = scan_header_of(image)) records.push_back({"scan header", -1, scan});
  if (const unsigned char* x = x_data_of(image)) records.push_back({"x data", -1, x});
  if (const unsigned char* y = y_data_of(image)) records.push_back({"y data", -1, y});
  return records;
}

void write_unit(JsonWriter& json, const unsigned char* unit) {
  json.begin_object();
  json.key("label").string(text_field(unit + offsetof(NqxUnit, label), sizeof(NqxUnit{}.label)));
  json.key("factor").number(load_be_float(unit + offsetof(NqxUnit, factor)), true);
  json.key("exponents").begin_inline_array();
  for (size_t i = 0; i < sizeof(NqxUnit{}.exponents); ++i) {
    json.integer(static_cast<signed char>(unit[offsetof(NqxUnit, exponents) + i]));
  }
  json.end_array();
  json.end_object();
}

void write_field_value(JsonWriter& json, const Field& f, const unsigned char* p) {
  switch (f.kind) {
    case FieldKind::int16: json.integer(load_be16(p)); break;
    case FieldKind::int32: json.integer(load_be32(p)); break;
    case FieldKind::float32: json.number(load_be_float(p), true); break;
    case FieldKind::float64: json.number(load_be_double(p)); break;
    case FieldKind::text: json.string(text_field(p, f.count)); break;
    case FieldKind::unit: write_unit(json, p); break;
    case FieldKind::int8:
      json.begin_inline_array();
      for (uint16_t i = 0; i < f.count; ++i) json.integer(static_cast<signed char>(p[i]));
      json.end_array();
      break;
  }
}

// The fields that lie inside the record's own record_size (a record of the
// older, shorter layout lacks the later ones) and inside the image, then the
// names of their codes.
void write_fields(JsonWriter& json, NqxImage image, const unsigned char* record, std::span<const Field> fields) {
  const int64_t own_size = std::min<int64_t>(be32(record, offsetof(NqxRecordHeader, record_size)),
                                             image.bytes + image.size - record);
  json.key("fields").begin_object();
  for (const Field& f : fields) {
    if (f.offset + int64_t{f.size} > own_size) continue;
    json.key(f.name);
    write_field_value(json, f, record + f.offset);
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
  const int64_t inside = image.bytes + image.size - record - NQX_RECORD_HEADER_SIZE;
  std::string hex;
  char byte[3];
  for (int64_t b = 0; b < contents && b < kExtraBytesShown && b < inside; ++b) {
    std::snprintf(byte, sizeof byte, "%02X", record[NQX_RECORD_HEADER_SIZE + b]);
    hex += byte;
  }
  json.key("contents_hex").string(hex);
  json.key("contents_shown").integer(static_cast<int64_t>(hex.size() / 2));
}

void write_scan_values(JsonWriter& json, NqxImage image, const unsigned char* scan) {
  // A record of this type where another list points (x data at 256 of a
  // 264-byte file) may end before the scan header's fixed fields do.
  if (image.bytes + image.size - scan < NQX_SCAN_HEADER_SIZE) {
    json.key("scan_values").begin_inline_array();
    json.end_array();
    return;
  }
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int32_t element = element_size(format);
  const int64_t count = (int64_t{be32(scan, offsetof(NqxRecordHeader, record_size))} - NQX_SCAN_HEADER_SIZE) / element;
  const int64_t available = (image.bytes + image.size - scan - NQX_SCAN_HEADER_SIZE) / element;
  json.key("scan_values").begin_inline_array();
  for (int64_t i = 0; i < std::min(count, available); ++i) {
    json.number(element_value(scan + NQX_SCAN_HEADER_SIZE + i * element, format), is_single_format(format));
  }
  json.end_array();
}

// The time the file header records, in ISO 8601; null when it holds none.
void write_timestamp(JsonWriter& json, const unsigned char* h) {
  const std::optional<Timestamp> time =
      timestamp_of(be16(h, offsetof(NqxFileHeader, year)), be16(h, offsetof(NqxFileHeader, month_day)),
                   be16(h, offsetof(NqxFileHeader, hour_minute)));
  json.key("timestamp");
  if (time) {
    json.string(time->iso8601());
  } else {
    json.null();
  }
}

void write_record(JsonWriter& json, NqxImage image, const ListedRecord& listed) {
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
  write_fields(json, image, r, table != nullptr ? table->fields : prefix_fields());
  if (table == nullptr) write_extra_contents(json, image, r);
  if (type == NQX_SCAN_HEADER) write_scan_values(json, image, r);
  if (type == NQX_FILE_HEADER && r == file_header(image)) write_timestamp(json, r);
  json.end_object();
}

// Records met by the walk through the file that no directory entry reaches,
// such as a scan header written ahead of its first announcement.
void write_unreferenced(JsonWriter& json, NqxImage image, const std::vector<ListedRecord>& listed) {
  std::vector<const unsigned char*> referenced;
  for (const ListedRecord& r : listed) referenced.push_back(r.record);
  std::sort(referenced.begin(), referenced.end(), std::less<>());
  for (const WalkedRecord& record : walk_records(image)) {
    const unsigned char* at = image.bytes + record.offset;
    if (std::binary_search(referenced.begin(), referenced.end(), at, std::less<>())) continue;
    const RecordFields* table = record_fields(record.type);
    json.begin_object();
    json.key("kind").string(table != nullptr ? table->name : "extra record");
    json.key("in_directory").boolean(false);
    json.key("offset").integer(record.offset);
    json.key("type").integer(record.type);
    json.key("size").integer(record.size);
    write_fields(json, image, at, table != nullptr ? table->fields : prefix_fields());
    json.end_object();
  }
}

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

void write_check(JsonWriter& json, const LayoutReport& report) {
  json.key("check").begin_object();
  json.key("sound").boolean(report.sound());
  for (const bool problems : {true, false}) {
    json.key(problems ? "problems" : "remarks").begin_array();
    for (const LayoutFinding& f : report.findings) {
      if (f.is_problem == problems) json.string(f.text);
    }
    json.end_array();
  }
  json.end_object();
}

void write_numbers(JsonWriter& json, const char* name, const std::vector<double>& values, size_t first,
                   size_t stride, bool single) {
  json.key(name).begin_inline_array();
  for (size_t i = first; i < values.size(); i += stride) json.number(values[i], single);
  json.end_array();
}

// Data sets: per data header its units and its vectors, scan by scan.
bool write_values(JsonWriter& json, NqxImage image) {
  bool complete = false;
  const std::vector<Series> all = collect_series(image, &complete);
  json.key("data").begin_array();
  int16_t open_header = -1;
  for (const Series& s : all) {
    if (!complete) break;
    const unsigned char* h = data_header_at(image, s.data_header);
    if (h == nullptr) continue;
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
      json.key("y_unit").string(y_unit_label(image, s.data_header));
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
    const bool x_single = be16(h, offsetof(NqxDataHeader, x_spacing)) > 1 && is_single_format(x_format);
    const bool y_single = is_single_format(be16(h, offsetof(NqxDataHeader, y_data_format)));
    json.begin_object();
    json.key("row").integer(s.row);
    json.key("column").integer(s.column);
    json.key("scan").integer(s.scan);
    write_numbers(json, "x", s.x, 0, 1, x_single);
    if (s.complex) {
      write_numbers(json, "re", s.y, 0, 2, y_single);
      write_numbers(json, "im", s.y, 1, 2, y_single);
    } else {
      write_numbers(json, "y", s.y, 0, 1, y_single);
    }
    json.end_object();
  }
  if (open_header >= 0) {
    json.end_array();
    json.end_object();
  }
  json.end_array();
  return complete;
}

}  // namespace

void write_records_json(JsonWriter& json, NqxImage image) {
  const std::vector<ListedRecord> listed = directory_records(image);
  json.begin_array();
  for (const ListedRecord& r : listed) write_record(json, image, r);
  if (!listed.empty()) write_unreferenced(json, image, listed);
  json.end_array();
}

bool write_file_json(JsonWriter& json, NqxImage image, const std::string& name, const LayoutReport& report,
                     bool values) {
  json.begin_object();
  json.key("name").string(name);
  json.key("size").integer(image.size);
  const bool has_header = image.size >= NQX_FORMAT_TAG_SIZE + NQX_FILE_HEADER_SIZE;
  if (has_header) write_directory(json, image);
  json.key("records");
  write_records_json(json, image);
  write_check(json, report);
  bool complete = true;
  if (values && report.sound()) complete = write_values(json, image);
  json.end_object();
  return complete;
}

}  // namespace nqxdump
