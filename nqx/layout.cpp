#include "nqx/layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/messages.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/unit_labels.h"
#include "nqx/vectors.h"

namespace nqx {

namespace {

// Record problems reported for one list before the rest are summed up.
constexpr int kProblemsPerList = 5;

// What a finding is about (see LayoutFinding).
struct Place {
  const char* record;
  // -1 when the finding is not about one numbered record of a list.
  int index = -1;
  // 64 bits wide, because the position of a record far down a damaged list can lie beyond what an
  // int32_t holds.
  int64_t offset = -1;
};

// What the check finds, in the order found: problems (add) and remarks.
class Problems {
 public:
  // The attribute lets the compiler check the arguments against the format. It counts the hidden
  // `this` as parameter 1, so the format is 3 and the first value 4.
  void add(const Place& place, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    record(true, place, format, args);
    va_end(args);
  }
  void remark(const Place& place, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    record(false, place, format, args);
    va_end(args);
  }
  // Moves the findings out, so it belongs at the end of a check: nothing should be added
  // afterwards.
  LayoutReport take() { return std::move(report_); }

 private:
  void record(bool is_problem, const Place& place, const char* format, va_list args) {
    report_.findings.push_back({is_problem, base::formatted(format, args), place.record, place.index, place.offset});
  }
  LayoutReport report_;
};

// The file header, which the directory entries are part of.
constexpr Place kFileHeader{"file header", -1, NQX_FILE_HEADER_AT};

// A present part of the file: [start, end).
struct Extent {
  const char* name;
  // Both ends are 64 bits wide, so that a 32-bit offset plus a 32-bit size cannot overflow before
  // it is compared with the file size.
  int64_t start;
  int64_t end;
};

// A count with the name of what it counts, singular for one: "1 data
// header", "3 data headers" (the names of lists are plural).
std::string counted(int64_t count, std::string_view plural) {
  const std::string_view name = count == 1 && plural.ends_with('s') ? plural.substr(0, plural.size() - 1) : plural;
  return std::to_string(count) + " " + std::string(name);
}

// Count and offset of a list must agree: count 0 with offset -1, or a count
// with an offset. Returns true when the list is present and consistent.
bool check_directory_entry(Problems& problems, const char* list, int16_t count, int32_t offset) {
  if (count < 0) {
    problems.add(kFileHeader, "file header: %s count %d is negative", list, count);
    return false;
  }
  if (count > 0 && offset == NQX_ABSENT) {
    problems.add(kFileHeader, "file header: %s announced at offset -1", counted(count, list).c_str());
    return false;
  }
  if (count == 0 && offset != NQX_ABSENT) {
    // Readers go by the count: the offset of an empty list is never followed.
    problems.remark(kFileHeader, "file header: %s offset %d given for count 0", list, offset);
    return false;
  }
  return count > 0;
}

// A fixed-size list of the directory and the records it holds.
struct FixedList {
  const char* list;    // "data headers"
  const char* record;  // "data header"
  int16_t type;
  int32_t size;
  size_t count_field;
  size_t offset_field;

  // Takes names, sizes and directory fields from the shared tables, so that the check has no
  // second copy of them. The result of record_fields is used without a null test: `record_type`
  // must be a type that table knows.
  FixedList(NqxList l, int16_t record_type)
      : list(directory_entry(l).name),
        record(record_fields(record_type)->name),
        type(record_type),
        size(record_fields(record_type)->size),
        count_field(directory_entry(l).count_field),
        offset_field(directory_entry(l).offset_field) {}
};

// Checks one fixed-size list; adds its extent when all of it lies in the file.
void check_fixed_list(NqxImage image, const FixedList& l, Problems& problems,
                      std::vector<Extent>& extents) {
  const int16_t count = file_header16(image, l.count_field);
  const int32_t offset = file_header32(image, l.offset_field);
  if (!check_directory_entry(problems, l.list, count, offset)) return;
  if (!fits(image, offset, NQX_RECORD_HEADER_SIZE)) {
    problems.add({l.list, -1, offset}, "%s at %d: outside the file (%d bytes)", l.list, offset, image.size);
    return;
  }
  const int32_t stride = record_size(image.bytes + offset);
  const int64_t end = int64_t{offset} + int64_t{count} * stride;
  if (stride < NQX_RECORD_HEADER_SIZE) {
    problems.add({l.list, -1, offset}, "%s at %d: record size %d is smaller than its prefix", l.list, offset, stride);
    return;
  }
  if (stride != l.size) {
    problems.add({l.list, -1, offset}, "%s at %d: record size %d, expected %d", l.list, offset, stride, l.size);
  }
  if (!fits(image, offset, end - offset)) {
    problems.add({l.list, -1, offset}, "%s at %d: %s of %d bytes run%s past the end of the file (%d bytes)",
                 l.list, offset, counted(count, "records").c_str(), stride, count == 1 ? "s" : "", image.size);
    return;
  }
  int reported = 0;
  int more = 0;
  for (int16_t i = 0; i < count; ++i) {
    // The whole list lies inside the file, so every prefix can be read.
    const unsigned char* record = image.bytes + offset + int64_t{i} * stride;
    char problem[160] = "";
    if (record_type(record) != l.type) {
      std::snprintf(problem, sizeof problem, "record type %d, expected %d", record_type(record),
                    l.type);
    } else if (i > 0 && record_size(record) != stride) {
      std::snprintf(problem, sizeof problem, "record size %d, the list's first has %d",
                    record_size(record), stride);
    }
    if (problem[0] == '\0') continue;
    if (reported < kProblemsPerList) {
      problems.add({l.record, i, int64_t{offset} + int64_t{i} * stride}, "%s %d at %lld: %s", l.record, i,
                   static_cast<long long>(int64_t{offset} + int64_t{i} * stride), problem);
      ++reported;
    } else {
      ++more;
    }
  }
  if (more > 0) problems.add({l.list, -1, offset}, "%s: %d more records with problems", l.list, more);
  extents.push_back({l.list, offset, end});
}

void check_extra_records(NqxImage image, Problems& problems, std::vector<Extent>& extents) {
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, extra_record_count));
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, extra_record_offset));
  if (!check_directory_entry(problems, "extra records", count, offset)) return;
  // Extra records differ in size, so each one is reached only by adding up the sizes before it.
  // That is why the first record with an unusable size or range ends the check: the place of the
  // next is unknown, and so is the end of the list, which therefore gets no extent.
  int64_t at = offset;
  for (int16_t i = 0; i < count; ++i) {
    if (!fits(image, at, NQX_RECORD_HEADER_SIZE)) {
      problems.add({"extra record", i, at}, "extra record %d at %lld: outside the file (%d bytes)", i,
                   static_cast<long long>(at), image.size);
      return;
    }
    const int32_t size = record_size(image.bytes + at);
    const int16_t type = record_type(image.bytes + at);
    if (size < NQX_RECORD_HEADER_SIZE) {
      problems.add({"extra record", i, at}, "extra record %d at %lld: record size %d is smaller than its prefix", i,
                   static_cast<long long>(at), size);
      return;
    }
    if (!fits(image, at, size)) {
      problems.add({"extra record", i, at}, "extra record %d at %lld: %d bytes run past the end of the file (%d bytes)", i,
                   static_cast<long long>(at), size, image.size);
      return;
    }
    // A type that belongs to the format itself is a problem here, but the size is usable, so the
    // walk goes on behind the record.
    if (is_format_record_type(type)) {
      problems.add({"extra record", i, at}, "extra record %d at %lld: record type %d is not an extra record type", i,
                   static_cast<long long>(at), type);
    }
    at += size;
  }
  extents.push_back({"extra records", offset, at});
}

void check_scan_header(NqxImage image, Problems& problems, std::vector<Extent>& extents) {
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, scan_header_count));
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, scan_header_offset));
  // A count above 1 does not end the check: the one header at the offset is still examined.
  if (count > 1) problems.add(kFileHeader, "file header: scan header count %d, at most 1", count);
  if (!check_directory_entry(problems, "scan header", count, offset)) return;
  const unsigned char* scan = scan_header_of(image);
  if (scan == nullptr) {
    problems.add({"scan header", -1, offset}, "scan header at %d: runs past the end of the file (%d bytes)", offset,
                 image.size);
    return;
  }
  const int32_t size = record_size(scan);
  if (record_type(scan) != NQX_SCAN_HEADER) {
    problems.add({"scan header", -1, offset}, "scan header at %d: record type %d, expected %d", offset, record_type(scan),
                 NQX_SCAN_HEADER);
  }
  const int16_t scans = be16(scan, offsetof(NqxScanHeader, scan_count));
  const int16_t last = be16(scan, offsetof(NqxScanHeader, last_scan_index));
  const int32_t element = element_size(be16(scan, offsetof(NqxScanHeader, scan_var_format)));
  // The bytes behind the fixed 36 must divide evenly into scan values. A header with 99 values of
  // 4 bytes has size 36 + 396 = 432, which leaves no remainder. The size test comes first, so the
  // count in the next branch is not taken from a negative number.
  if (size < NQX_SCAN_HEADER_SIZE || (size - NQX_SCAN_HEADER_SIZE) % element != 0) {
    problems.add({"scan header", -1, offset}, "scan header at %d: record size %d is not 36 plus whole scan values of %d bytes",
                 offset, size, element);
  } else if ((size - NQX_SCAN_HEADER_SIZE) / element < scans) {
    problems.add({"scan header", -1, offset}, "scan header at %d: %d scan values for %d scans", offset,
                 (size - NQX_SCAN_HEADER_SIZE) / element, scans);
  }
  if (scans < 1) problems.add({"scan header", -1, offset}, "scan header at %d: scan count %d, at least 1", offset, scans);
  // The index counts from 0, so with 5 scans 4 is the highest allowed. With a scan count of 0 no
  // index can be right and this finding joins the one above.
  if (last < 0 || last >= scans) {
    problems.add({"scan header", -1, offset}, "scan header at %d: last scan index %d outside 0 .. %d", offset, last, scans - 1);
  }
  // The lower bound of 6 keeps a damaged size, zero or negative, from giving an extent that ends
  // at or before its start, which would upset the overlap test of the next part.
  extents.push_back({"scan header", offset, int64_t{offset} + std::max(size, 6)});
}

void check_x_data(NqxImage image, Problems& problems, std::vector<Extent>& extents) {
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, x_data_count));
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, x_data_offset));
  if (count > 1) problems.add(kFileHeader, "file header: x data count %d, at most 1", count);
  if (!check_directory_entry(problems, "x data", count, offset)) return;
  const unsigned char* x = x_data_of(image);
  if (x == nullptr || record_size(x) < NQX_RECORD_HEADER_SIZE) {
    problems.add({"x data", -1, offset}, "x data at %d: runs past the end of the file (%d bytes)", offset, image.size);
    return;
  }
  if (record_type(x) != NQX_X_DATA) {
    problems.add({"x data", -1, offset}, "x data at %d: record type %d, expected %d", offset, record_type(x), NQX_X_DATA);
  }
  extents.push_back({"x data", offset, int64_t{offset} + record_size(x)});
}

// Returns the y data record when it is present and inside the file.
const unsigned char* check_y_data(NqxImage image, Problems& problems,
                                  std::vector<Extent>& extents) {
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, y_data_offset));
  if (offset == NQX_ABSENT) {
    problems.add(kFileHeader, "file header: no y data record (offset -1)");
    return nullptr;
  }
  if (!fits(image, offset, NQX_RECORD_HEADER_SIZE)) {
    problems.add({"y data", -1, offset}, "y data at %d: outside the file (%d bytes)", offset, image.size);
    return nullptr;
  }
  const unsigned char* y = image.bytes + offset;
  const int32_t size = record_size(y);
  if (record_type(y) != NQX_Y_DATA) {
    problems.add({"y data", -1, offset}, "y data at %d: record type %d, expected %d", offset, record_type(y), NQX_Y_DATA);
  }
  if (size < NQX_RECORD_HEADER_SIZE) {
    problems.add({"y data", -1, offset}, "y data at %d: record size %d is smaller than its prefix", offset, size);
    return nullptr;
  }
  const int64_t end = int64_t{offset} + size;
  if (end > image.size) {
    problems.add({"y data", -1, offset}, "y data at %d: %d bytes run past the end of the file (%d bytes)", offset, size,
                 image.size);
    return nullptr;
  }
  if (end < image.size) {
    const int64_t trailing = image.size - end;
    problems.add({"y data", -1, offset}, "y data at %d: %s follow%s the last record", offset,
                 counted(trailing, "bytes").c_str(), trailing == 1 ? "s" : "");
  }
  extents.push_back({"y data", offset, end});
  return y;
}

// Every present part starts where the one before it in the table order ended
// or later, and on a record boundary of the walk through the file.
void check_order(NqxImage image, const std::vector<Extent>& extents, Problems& problems) {
  // Relies on the extents having been added in file order. Only an overlap with the part before is
  // reported: a gap is allowed, as when a scan header lies in the file without being named in the
  // directory.
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].start < extents[i - 1].end) {
      problems.add({extents[i].name, -1, extents[i].start}, "%s at %lld: overlaps the %s, which ends at %lld", extents[i].name,
                   static_cast<long long>(extents[i].start), extents[i - 1].name,
                   static_cast<long long>(extents[i - 1].end));
    }
  }
  // Finds offsets that the overlap test lets through, such as one that points into the middle of a
  // record lying in a gap between two parts.
  const std::vector<WalkedRecord> walk = walk_records(image);
  for (const Extent& extent : extents) {
    bool on_boundary = false;
    for (const WalkedRecord& record : walk) on_boundary |= record.offset == extent.start;
    if (!on_boundary) {
      problems.add({extent.name, -1, extent.start}, "%s at %lld: not on a record boundary of the walk from offset 2",
                   extent.name, static_cast<long long>(extent.start));
    }
  }
}

// An attached record offset is -1 or the offset of an extra record.
void check_attached(NqxImage image, const char* record, int index, const unsigned char* header,
                    Problems& problems) {
  // The attached record offset directly follows the 6-byte prefix in each of the header kinds
  // passed here (measurement, data, vector and channel), so one read serves them all.
  const int32_t attached = be32(header, 6);
  if (attached == NQX_ABSENT) return;
  const Place place{record, index, offset_in(image, header)};
  char name[40];
  // The measurement header is passed with index -1 and named without a number.
  if (index < 0) {
    std::snprintf(name, sizeof name, "%s", record);
  } else {
    std::snprintf(name, sizeof name, "%s %d", record, index);
  }
  if (!fits(image, attached, NQX_RECORD_HEADER_SIZE)) {
    problems.add(place, "%s: attached record offset %d outside the file", name, attached);
  } else if (is_format_record_type(record_type(image.bytes + attached))) {
    problems.add(place, "%s: attached record at %d has type %d, not an extra record", name, attached,
                 record_type(image.bytes + attached));
  }
}

void check_data_header(NqxImage image, int16_t d, const unsigned char* h, Problems& problems) {
  const int16_t points = be16(h, offsetof(NqxDataHeader, point_count));
  const int16_t per_point = be16(h, offsetof(NqxDataHeader, y_per_point));
  const int16_t rows = be16(h, offsetof(NqxDataHeader, row_count));
  const int16_t columns = be16(h, offsetof(NqxDataHeader, column_count));
  const int16_t spacing = be16(h, offsetof(NqxDataHeader, x_spacing));
  const int32_t first = be32(h, offsetof(NqxDataHeader, first_vector_index));
  const int16_t vectors = file_header16(image, offsetof(NqxFileHeader, vector_header_count));
  const Place place{"data header", d, offset_in(image, h)};
  if (points < 0) {
    problems.add(place, "data header %d: point count %d is negative", d, points);
  } else if (points == 0) {
    problems.remark(place, "data header %d: no points (point count 0)", d);
  }
  if (x_unit_contradicts_domain(image, d)) {
    const int16_t domain = be16(h, offsetof(NqxDataHeader, x_domain));
    problems.remark(place, "data header %d: x unit '%s' contradicts x domain %d (%s)", d,
                    x_unit_label(image, d).c_str(), domain, code_name(kXDomainNames, domain));
  }
  if (per_point < 1) problems.add(place, "data header %d: %d y values per point, at least 1", d, per_point);
  if (rows < 1 || columns < 1) {
    problems.add(place, "data header %d: %d rows and %d columns of vectors, at least 1 each", d, rows,
                 columns);
  } else if (first < 0 || int64_t{first} + int64_t{rows} * columns > vectors) {
    problems.add(place, "data header %d: vectors %d to %lld, the file has %d vector headers", d, first,
                 static_cast<long long>(int64_t{first} + int64_t{rows} * columns - 1), vectors);
  }
  if (code_name(kXSpacingNames, spacing) == nullptr) {
    problems.add(place, "data header %d: x spacing %d outside 0 .. 4", d, spacing);
  } else if (spacing >= NQX_X_FILE_TABLE && rows >= 1 && columns >= 1) {
    if (be16(h, offsetof(NqxDataHeader, x_per_point)) < 1) {
      problems.add(place, "data header %d: stored x values with %d per point", d,
                   be16(h, offsetof(NqxDataHeader, x_per_point)));
    }
    // The tables of later vectors lie behind those of earlier ones: the last
    // vector's table inside the x data means every table is.
    const int16_t r = static_cast<int16_t>(rows - 1);
    const int16_t c = static_cast<int16_t>(columns - 1);
    if (x_vector_address(image, d, r, c) == nullptr) {
      problems.add(place, "data header %d: stored x values of row %d, column %d lie outside the x data", d,
                   r, c);
    }
  }
  check_attached(image, "data header", d, h, problems);
}

// The y data hold every vector of every scan of every data header.
void check_y_size(NqxImage image, const unsigned char* y, Problems& problems) {
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, data_header_count));
  int64_t expected = 0;
  for (int16_t d = 0; d < count; ++d) {
    const unsigned char* h = data_header_at(image, d);
    // Without this header the sum would be incomplete, and comparing it would report a misleading
    // size.
    if (h == nullptr) return;
    const int64_t vectors = int64_t{be16(h, offsetof(NqxDataHeader, row_count))} *
                            be16(h, offsetof(NqxDataHeader, column_count));
    const int64_t one = vector_bytes(h, 1);
    if (one < 0) {
      // No y data record can hold such a vector, and no reader can place it.
      problems.add({"data header", d, offset_in(image, h)}, "data header %d: one vector of %d points of %d values needs more than %d bytes", d,
                   be16(h, offsetof(NqxDataHeader, point_count)), be16(h, offsetof(NqxDataHeader, y_per_point)),
                   INT32_MAX);
      return;
    }
    // A negative row or column count gives no meaningful sum, so no comparison is made.
    if (vectors < 0) return;
    // At most 2^30 vectors of 2^31 bytes in 2^15 scans: beyond 64 bits only
    // in a damaged file, whose sum is then held at a size no file has.
    const __int128 bytes = static_cast<__int128>(vectors) * one * scans_of(image, h);
    // The addition is done in 128 bits and the result held to half the 64-bit range, so the sum
    // stays representable however many damaged headers follow.
    expected = static_cast<int64_t>(
        std::clamp<__int128>(expected + bytes, -(INT64_MAX / 2), INT64_MAX / 2));
  }
  // The record size includes the 6-byte prefix, the expected sum does not. One vector of 500
  // points with one 4-byte value each in a single scan calls for 2000 bytes, so the record size
  // has to be 2006.
  const int64_t held = int64_t{record_size(y)} - NQX_RECORD_HEADER_SIZE;
  if (held != expected) {
    problems.add({"y data", -1, offset_in(image, y)}, "y data at %d: %lld bytes of values, the data headers and scans call for %lld",
                 offset_in(image, y), static_cast<long long>(held),
                 static_cast<long long>(expected));
  }
}

void check_records(NqxImage image, Problems& problems) {
  const unsigned char* meas = meas_header_of(image);
  // The attached offset is read only from a record of the right type, since in another record
  // those bytes may mean something else.
  if (meas != nullptr && record_type(meas) == NQX_MEAS_HEADER) {
    check_attached(image, "measurement header", -1, meas, problems);
  }
  // A list whose record size is smaller than a prefix is reported by the list
  // check; its records are checked only up to where the list stops moving on.
  ListWalker data_headers(image, NqxList::data_headers);
  while (const unsigned char* h = data_headers.next()) {
    // A wrong type ends the walk instead of being skipped: from there on the list cannot be relied
    // on to hold data headers, and check_fixed_list reports wrong types.
    if (record_type(h) != NQX_DATA_HEADER) break;
    // index() is already one past the record that next() returned, hence the subtraction.
    check_data_header(image, static_cast<int16_t>(data_headers.index() - 1), h, problems);
  }
  ListWalker vector_headers(image, NqxList::vector_headers);
  while (const unsigned char* h = vector_headers.next()) {
    if (record_type(h) != NQX_VECTOR_HEADER) break;
    // Which channels a vector names is content, not layout: a converter may
    // name a channel whose header it did not write.
    check_attached(image, "vector header", static_cast<int16_t>(vector_headers.index() - 1), h, problems);
  }
  ListWalker channel_headers(image, NqxList::channel_headers);
  while (const unsigned char* h = channel_headers.next()) {
    if (record_type(h) != NQX_CHANNEL_HEADER) break;
    check_attached(image, "channel header", static_cast<int16_t>(channel_headers.index() - 1), h, problems);
  }
}

}  // namespace

// Tests the number of held bytes first, so an image shorter than the tag is answered with false
// and memcmp does not read past its end.
bool has_format_tag(NqxImage image) {
  return held_bytes(image) >= NQX_FORMAT_TAG_SIZE &&
         std::memcmp(image.bytes, NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE) == 0;
}

bool starts_like_nqx_file(const unsigned char* bytes, size_t size) {
  return size >= NQX_FORMAT_TAG_SIZE + 2 && std::memcmp(bytes, NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE) == 0 &&
         load_be16(bytes + NQX_FORMAT_TAG_SIZE) == NQX_FILE_HEADER;
}

LayoutReport check_layout(NqxImage image) {
  Problems problems;
  if (!has_format_tag(image)) {
    // Without the tag nothing behind it can be read as records, so this is the only finding. It
    // names no record and has offset -1.
    problems.add({""}, "not an NQX file: the format tag 42 00 is missing");
    return problems.take();
  }
  if (!fits(image, NQX_FILE_HEADER_AT, NQX_FILE_HEADER_SIZE)) {
    problems.add(kFileHeader, "file header at 2: runs past the end of the file (%d bytes)", image.size);
    return problems.take();
  }
  const unsigned char* header = file_header(image);
  // Wrong type, size or revision are reported without stopping: the 64 bytes are there, and the
  // directory fields are read at their fixed places in them.
  if (record_type(header) != NQX_FILE_HEADER) {
    problems.add(kFileHeader, "file header at 2: record type %d, expected %d", record_type(header),
                 NQX_FILE_HEADER);
  }
  if (record_size(header) != NQX_FILE_HEADER_SIZE) {
    problems.add(kFileHeader, "file header at 2: record size %d, expected %d", record_size(header),
                 NQX_FILE_HEADER_SIZE);
  }
  const int16_t revision = file_header16(image, offsetof(NqxFileHeader, format_revision));
  if (revision != NQX_FORMAT_REVISION) {
    problems.add(kFileHeader, "file header at 2: format revision %d, expected %d", revision,
                 NQX_FORMAT_REVISION);
  }

  std::vector<Extent> extents;
  // The measurement header has no directory entry. It is expected right behind the file header,
  // whose own record size gives the place: 2 + 64 = 66.
  const int64_t meas_at = int64_t{NQX_FILE_HEADER_AT} + record_size(header);
  const unsigned char* meas = meas_header_of(image);
  if (meas == nullptr) {
    problems.add({"measurement header", -1, meas_at}, "measurement header at %lld: runs past the end of the file (%d bytes)",
                 static_cast<long long>(meas_at), image.size);
  } else {
    if (record_type(meas) != NQX_MEAS_HEADER) {
      problems.add({"measurement header", -1, meas_at}, "measurement header at %lld: record type %d, expected %d",
                   static_cast<long long>(meas_at), record_type(meas), NQX_MEAS_HEADER);
    }
    if (record_size(meas) != NQX_MEAS_HEADER_SIZE) {
      problems.add({"measurement header", -1, meas_at}, "measurement header at %lld: record size %d, expected %d",
                   static_cast<long long>(meas_at), record_size(meas), NQX_MEAS_HEADER_SIZE);
    }
    extents.push_back({"measurement header", meas_at, meas_at + NQX_MEAS_HEADER_SIZE});
  }

  // These lists stand in file order, and the calls below continue it. check_order compares
  // neighbouring extents, so moving a check would report overlaps in a sound file.
  const FixedList lists[] = {
      {NqxList::data_headers, NQX_DATA_HEADER},
      {NqxList::vector_headers, NQX_VECTOR_HEADER},
      {NqxList::channel_headers, NQX_CHANNEL_HEADER},
  };
  for (const FixedList& list : lists) check_fixed_list(image, list, problems, extents);
  check_extra_records(image, problems, extents);
  check_scan_header(image, problems, extents);
  check_x_data(image, problems, extents);
  const unsigned char* y = check_y_data(image, problems, extents);
  check_order(image, extents, problems);
  check_records(image, problems);
  // Runs only for a y data record that lies inside the file with a usable size, as its record size
  // is one side of the comparison.
  if (y != nullptr) check_y_size(image, y, problems);
  return problems.take();
}

bool LayoutReport::sound() const {
  // Remarks do not count, so a report that holds nothing else is sound, and so is an empty one.
  return std::none_of(findings.begin(), findings.end(), [](const LayoutFinding& f) { return f.is_problem; });
}

std::vector<std::string> LayoutReport::problems() const {
  std::vector<std::string> texts;
  for (const LayoutFinding& finding : findings) {
    if (finding.is_problem) texts.push_back(finding.text);
  }
  return texts;
}

std::string finding_line(const LayoutFinding& finding) {
  return finding.is_problem ? finding.text : "remark: " + finding.text;
}

}  // namespace nqx
