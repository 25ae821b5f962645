#include "nqxdump/listing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/number_format.h"
#include "frame/listing.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/layout.h"
#include "nqx/timestamp.h"
#include "nqx/valid_points.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

// The fields a record's listing shows: all but the prefix, which its title
// line gives; of the file header only those before the directory, which
// print_directory shows as a table.
std::span<const Field> listed_fields(int16_t record_type) {
  // record_type must be one that record_fields knows, as its result is used directly. Dropping
  // fields by count relies on each record's table starting with the prefix fields.
  const std::span<const Field> fields = record_fields(record_type)->fields.subspan(prefix_fields().size());
  if (record_type != NQX_FILE_HEADER) return fields;
  // find_field points into `fields` itself, so the difference of the two pointers is the number of
  // fields ahead of the directory.
  const Field* directory = find_field(fields, "data_header_count");
  return fields.first(static_cast<size_t>(directory - fields.data()));
}

// Extra record contents shown in hex before the rest is summed up.
constexpr int32_t kExtraBytesShown = 32;
constexpr int kScanValuesPerLine = 10;

void print_unit(FILE* out, const char* name, const unsigned char* unit) {
  // A label may fill its whole field without a NUL; the extra byte is for the one that
  // printable_text adds.
  char label[sizeof(NqxUnit{}.label) + 1];
  printable_text(label, reinterpret_cast<const char*>(unit + offsetof(NqxUnit, label)),
                 sizeof(NqxUnit{}.label));
  fprint_listing(out, "\t%s: \"%s\" factor %.7g exponents", name, label,
                 load_be_float(unit + offsetof(NqxUnit, factor)));
  for (int i = 0; i < 8; ++i) {
    // The image is read as unsigned bytes, so without the cast an exponent stored as 0xFE would
    // print as 254 rather than -2.
    std::fprintf(out, " %d", static_cast<signed char>(unit[offsetof(NqxUnit, exponents) + i]));
  }
  std::fprintf(out, "\n");
}

// A 16-bit field, with the name of its code where the format names it.
void print_int16(FILE* out, const Field& f, int16_t value) {
  const char* name = code_name(f.codes, value);
  if (name != nullptr) {
    std::fprintf(out, "\t%s: %d (%s)\n", f.name, value, name);
  } else {
    std::fprintf(out, "\t%s: %d\n", f.name, value);
  }
}

// Prints each field; a field behind the record's own record_size (a record
// of the older, shorter layout) is named but not read as the record's.
void print_fields(FILE* out, const unsigned char* record, std::span<const Field> fields) {
  const int32_t own_size = record_size(record);
  for (const Field& f : fields) {
    const unsigned char* p = record + f.offset;
    // The size that the record itself states decides, not the full layout: in a 40-byte record a
    // field at offset 36 is read, while one at offset 40 is only named.
    if (static_cast<int64_t>(f.offset) >= own_size) {
      std::fprintf(out, "\t%s: (not in this %d-byte record)\n", f.name, own_size);
      continue;
    }
    switch (f.kind) {
      case FieldKind::int16: print_int16(out, f, load_be16(p)); break;
      case FieldKind::int32: std::fprintf(out, "\t%s: %d\n", f.name, load_be32(p)); break;
      case FieldKind::float32: fprint_listing(out, "\t%s: %.7g\n", f.name, load_be_float(p)); break;
      case FieldKind::float64: fprint_listing(out, "\t%s: %.15g\n", f.name, load_be_double(p)); break;
      case FieldKind::text: {
        // printable_text writes up to f.count + 1 bytes, so a text field in the tables may be at
        // most 63 bytes long; a longer one needs a larger buffer here.
        char text[64];
        printable_text(text, reinterpret_cast<const char*>(p), f.count);
        std::fprintf(out, "\t%s: \"%s\"\n", f.name, text);
        break;
      }
      case FieldKind::unit: print_unit(out, f.name, p); break;
      case FieldKind::int8: break;  // only inside a unit block
    }
  }
}

// The file header's fields, with the time they record beside the three
// fields that hold it, in ISO 8601.
void print_file_header_fields(FILE* out, const unsigned char* h) {
  const std::span<const Field> fields = listed_fields(NQX_FILE_HEADER);
  const size_t time_end = static_cast<size_t>(find_field(fields, "hour_minute") - fields.data()) + 1;
  print_fields(out, h, fields.first(time_end));
  const std::optional<Timestamp> time = stored_timestamp(h);
  std::fprintf(out, "\ttimestamp: %s\n", time ? time->iso8601().c_str() : "none");
  print_fields(out, h, fields.subspan(time_end));
}

void print_title(FILE* out, const char* what, int index, NqxImage image,
                 const unsigned char* record) {
  std::fprintf(out, "\n%s", what);
  // Callers pass -1 for a record that is not part of a list, which leaves the number out.
  if (index >= 0) std::fprintf(out, " %d", index);
  std::fprintf(out, " at %d (type %d, %d bytes)\n", offset_in(image, record), record_type(record),
               record_size(record));
}

void print_directory(FILE* out, NqxImage image) {
  const unsigned char* h = file_header(image);
  std::fprintf(out, "\t%-16s %6s %11s\n", "list", "count", "offset");
  for (const DirectoryEntry& e : directory_entries()) {
    std::fprintf(out, "\t%-16s %6d %11d\n", e.name, be16(h, e.count_field), be32(h, e.offset_field));
  }
  // The y data record is not printed from a directory entry with a count, so it gets its own row
  // with "-" in that column.
  std::fprintf(out, "\t%-16s %6s %11d\n", "y data", "-",
               be32(h, offsetof(NqxFileHeader, y_data_offset)));
}

// Prints the records of a list as far as it can be read, then why it ends early.
void print_list(FILE* out, NqxImage image, const char* what, NqxList list, std::span<const Field> fields) {
  ListWalker walker(image, list);
  while (const unsigned char* record = walker.next()) {
    // next() has already moved index() past the record it returned, hence the - 1. After the loop
    // index() is used as it stands: when records 0 to 2 were read, it is 3, the number of the
    // first one that could not be.
    print_title(out, what, walker.index() - 1, image, record);
    print_fields(out, record, fields);
  }
  switch (walker.end()) {
    case ListWalker::End::not_found: std::fprintf(out, "\n%s %d: not inside the file\n", what, walker.index()); break;
    // The size shown is the one held by the last record returned, since that is the value a reader
    // needs to see why the walk stopped.
    case ListWalker::End::no_progress:
      std::fprintf(out, "\n%s %d and later: not listed, the list's record size is %d\n", what, walker.index(),
                   record_size(walker.previous()));
      break;
    default: break;
  }
}

void print_extra_records(FILE* out, NqxImage image) {
  ListWalker walker(image, NqxList::extra_records);
  while (const unsigned char* record = walker.next()) {
    print_title(out, "Extra record", walker.index() - 1, image, record);
    // Contents of 40 bytes show the first 32 in hex and then "... (40 bytes)": the number is the
    // whole length, not what was left out. A record with nothing behind its header leaves the
    // label alone on the line.
    const int32_t contents = record_size(record) - NQX_RECORD_HEADER_SIZE;
    std::fprintf(out, "\tcontents:");
    for (int32_t b = 0; b < contents && b < kExtraBytesShown; ++b) {
      std::fprintf(out, " %02X", record[NQX_RECORD_HEADER_SIZE + b]);
    }
    if (contents > kExtraBytesShown) std::fprintf(out, " ... (%d bytes)", contents);
    std::fprintf(out, "\n");
  }
  if (walker.end() == ListWalker::End::not_found) {
    std::fprintf(out, "\nExtra record %d: not found inside the file\n", walker.index());
  }
}

void print_scan_values(FILE* out, NqxImage image, const unsigned char* scan) {
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int32_t element = element_size(format);
  const int64_t count = (int64_t{record_size(scan)} - NQX_SCAN_HEADER_SIZE) / element;
  const int64_t available = held_within(image, scan + NQX_SCAN_HEADER_SIZE, count * element);
  if (count <= 0) return;
  std::fprintf(out, "\tscan_values: %lld\n", static_cast<long long>(count));
  for (int64_t i = 0; i < count && (i + 1) * element <= available; ++i) {
    const unsigned char* value = scan + NQX_SCAN_HEADER_SIZE + i * element;
    fprint_listing(out, "%s%g", i % kScanValuesPerLine == 0 ? "\t\t" : " ",
                   element_value(value, format));
    if (i % kScanValuesPerLine == kScanValuesPerLine - 1 || i == count - 1) std::fprintf(out, "\n");
  }
}

// Records met by the walk through the file that no directory entry reaches,
// such as a scan header written ahead of its first announcement.
void print_unreferenced(FILE* out, NqxImage image) {
  const unsigned char* h = file_header(image);
  std::vector<const unsigned char*> referenced = {h, meas_header_of(image), scan_header_of(image),
                                                  x_data_of(image), y_data_of(image)};
  for (const NqxList list :
       {NqxList::data_headers, NqxList::vector_headers, NqxList::channel_headers, NqxList::extra_records}) {
    const std::vector<const unsigned char*> records = list_records(image, list);
    referenced.insert(referenced.end(), records.begin(), records.end());
  }
  // The lookups above give null for a record that the image does not have; those entries match
  // nothing and are dropped.
  std::erase(referenced, nullptr);
  // std::less orders any two pointers consistently, which a plain < does not promise. The binary
  // search below needs the list sorted by this same order.
  std::sort(referenced.begin(), referenced.end(), std::less<>());
  for (const WalkedRecord& record : walk_records(image)) {
    // Records are matched by their exact start address, so a directory offset that leads into the
    // middle of a record does not count as reaching it.
    if (!std::binary_search(referenced.begin(), referenced.end(), image.bytes + record.offset,
                            std::less<>())) {
      const char* kind = code_name(kRecordTypeNames, record.type);
      std::fprintf(out, "\nRecord at %d (type %d %s, %d bytes), not in the directory\n", record.offset,
                   record.type, kind != nullptr ? kind : "extra record", record.size);
    }
  }
}

void print_summary(FILE* out, NqxImage image) {
  std::fprintf(out, "\nSummary\n");
  // Walks the data headers a second time. An early end goes unmentioned here because print_list
  // has already reported it.
  ListWalker headers(image, NqxList::data_headers);
  while (const unsigned char* h = headers.next()) {
    const int16_t d = static_cast<int16_t>(headers.index() - 1);
    char label[sizeof(NqxDataHeader{}.data_label) + 1];
    printable_text(label, reinterpret_cast<const char*>(h + offsetof(NqxDataHeader, data_label)),
                   sizeof(NqxDataHeader{}.data_label));
    const int16_t rows = be16(h, offsetof(NqxDataHeader, row_count));
    const int16_t columns = be16(h, offsetof(NqxDataHeader, column_count));
    const int32_t scans = scans_of(image, h);
    // Two 16-bit factors give at most 2^30 in size, which fits in 32 bits; 3 rows and 2 columns
    // make 6 vectors.
    const int32_t vectors = int32_t{rows} * columns;
    const int16_t format = be16(h, offsetof(NqxDataHeader, y_data_format));
    const char* known = code_name(kDataFormatNames, format);
    const std::string format_name = known != nullptr ? std::string(" (") + known + ")" : "";
    std::fprintf(out,
                 "\tdata header %d \"%s\": %d points, %d value%s per point, %d vector%s (%d x %d),"
                 " %d scan%s, %s, format %d%s\n",
                 d, label, be16(h, offsetof(NqxDataHeader, point_count)),
                 be16(h, offsetof(NqxDataHeader, y_per_point)),
                 be16(h, offsetof(NqxDataHeader, y_per_point)) == 1 ? "" : "s", vectors,
                 vectors == 1 ? "" : "s", rows, columns, scans, scans == 1 ? "" : "s",
                 be16(h, offsetof(NqxDataHeader, y_is_complex)) ? "complex" : "real",
                 format, format_name.c_str());
  }
}

}  // namespace

void printable_text(char* out, const char* field, size_t length) {
  size_t n = 0;
  for (; n < length && field[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(field[n]);
    out[n] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
}

void print_records(FILE* out, NqxImage image, const char* name) {
  std::fprintf(out, "File %s: %d bytes\n", name, image.size);
  // Everything below finds its records through the file header, so without one the listing ends
  // here.
  if (!has_file_header(image)) {
    std::fprintf(out, "\nFile header: not inside the file\n");
    return;
  }
  const unsigned char* h = file_header(image);
  print_title(out, "File header", -1, image, h);
  print_file_header_fields(out, h);
  print_directory(out, image);

  if (const unsigned char* meas = meas_header_of(image)) {
    print_title(out, "Measurement header", -1, image, meas);
    print_fields(out, meas, listed_fields(NQX_MEAS_HEADER));
  } else {
    std::fprintf(out, "\nMeasurement header: not inside the file\n");
  }
  print_list(out, image, "Data header", NqxList::data_headers, listed_fields(NQX_DATA_HEADER));
  print_list(out, image, "Vector header", NqxList::vector_headers, listed_fields(NQX_VECTOR_HEADER));
  print_list(out, image, "Channel header", NqxList::channel_headers, listed_fields(NQX_CHANNEL_HEADER));
  print_extra_records(out, image);
  // A missing scan header is passed over in silence, as is missing x data below, whereas a missing
  // measurement header or y data is reported.
  if (const unsigned char* scan = scan_header_of(image)) {
    print_title(out, "Scan header", -1, image, scan);
    print_fields(out, scan, listed_fields(NQX_SCAN_HEADER));
    print_scan_values(out, image, scan);
  }
  print_unreferenced(out, image);
  if (const unsigned char* x = x_data_of(image)) {
    print_title(out, "X data", -1, image, x);
  }
  if (const unsigned char* y = y_data_of(image)) {
    print_title(out, "Y data", -1, image, y);
  } else {
    std::fprintf(out, "\nY data: not inside the file\n");
  }
  print_summary(out, image);
}

namespace {

// The points of a series that the listing shows: those that carry data, or all.
std::pair<int32_t, int32_t> listed_points(FILE* out, NqxImage image, const Series& s, bool all_points) {
  int32_t begin = 0, end = s.points;
  const unsigned char* header = data_header_at(image, s.data_header);
  if (!all_points && header != nullptr) {
    const ValidRange valid = valid_points(image, header);
    begin = valid.first;
    end = std::min(s.points, valid.first + valid.count);
    if (begin >= end && s.points > 0) {
      std::fprintf(out, "\t(no point of %d carries data; --all-points lists all)\n", s.points);
    } else if (begin > 0 || end < s.points) {
      std::fprintf(out, "\t(points %d to %d of %d carry data; --all-points lists all)\n", begin, end - 1, s.points);
    }
  }
  return {begin, end};
}

// The lines of points [begin, end): "\t%6d %14.6e %14.6e ...\n" (the point,
// its x value or "-", its y values), formatted as the converters' listings
// format theirs and written a block at a time.
void print_value_lines(FILE* out, const Series& s, size_t width, int32_t begin, int32_t end) {
  constexpr size_t kBlock = 1 << 16;
  char text[kBlock];
  const size_t line_size = 1 + 6 + (width + 1) * (LISTING_VALUE_WIDTH + 1) + 1;
  char* at = text;
  for (int32_t i = begin; i < end; ++i) {
    if (at + line_size > text + kBlock) {
      std::fwrite(text, 1, static_cast<size_t>(at - text), out);
      at = text;
    }
    *at++ = '\t';
    at = put_listing_integer(at, i, 6);
    *at++ = ' ';
    // A series may have fewer x values than points, or none; "-" then fills the 14 columns so that
    // the y values stay aligned.
    at = static_cast<size_t>(i) < s.x.size() ? put_listing_value(at, s.x[i]) : put_listing_text(at, "-", 14);
    for (size_t v = 0; v < width; ++v) {
      *at++ = ' ';
      // The index counts from the series' first point, not from `begin`: with a width of 2, point
      // 3 takes s.y[6] and s.y[7], even when the listing starts at point 3.
      at = put_listing_value(at, s.y[i * width + v]);
    }
    *at++ = '\n';
  }
  // Writes what the last block still holds; for an empty range that is nothing.
  std::fwrite(text, 1, static_cast<size_t>(at - text), out);
}

}  // namespace

void print_values(FILE* out, const HeldImage& file, bool all_points, const Slice& slice) {
  const NqxImage image = file.view();
  // One series at a time: the listing holds no more than one vector's values.
  const bool complete = for_each_series(file, true, [&](const Series& s) {
    std::fprintf(out, "\nValues of data header %d, row %d, column %d, scan %d\n", s.data_header, s.row, s.column,
                 s.scan);
    if (!s.readable) {
      std::fprintf(out, "\t(outside the y data)\n");
      return;
    }
    const size_t width = static_cast<size_t>(s.per_point) * (s.complex ? 2 : 1);
    if (width == 0) {
      std::fprintf(out, "\t(no values per point)\n");
      return;
    }
    const auto [begin, end] = listed_points(out, image, s, all_points);
    const auto [from, to] = slice.points(begin, end, s.x);
    print_value_lines(out, s, width, from, to);
  }, slice);
  if (!complete) std::fprintf(out, "\n(further vectors not listed: more than the file can hold)\n");
}

}  // namespace nqxdump
