#include "nqxdump/listing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/number_format.h"
#include "nqx/byte_order.h"
#include "nqx/layout.h"
#include "nqxdump/series.h"

namespace nqxdump {

using namespace frame;
using namespace nqx;

namespace {

enum FieldKind { INT16,
                 INT32,
                 FLOAT32,
                 FLOAT64,
                 TEXT,
                 UNIT };

struct Field {
  const char* name;
  size_t offset;
  FieldKind kind;
  size_t length;  // TEXT only
};

#define FIELD(record, name, kind) \
  { #name, offsetof(record, name), kind, 0 }
#define TEXT_FIELD(record, name) \
  { #name, offsetof(record, name), TEXT, sizeof(record{}.name) }

const Field kFileHeaderFields[] = {
    FIELD(NqxFileHeader, format_revision, INT16),
    FIELD(NqxFileHeader, producer_code, INT16),
    FIELD(NqxFileHeader, year, INT16),
    FIELD(NqxFileHeader, month_day, INT16),
    FIELD(NqxFileHeader, hour_minute, INT16),
    TEXT_FIELD(NqxFileHeader, version_label),
};

const Field kMeasHeaderFields[] = {
    FIELD(NqxMeasHeader, attached_record_offset, INT32),
    FIELD(NqxMeasHeader, center_freq_f, FLOAT32),
    FIELD(NqxMeasHeader, span_f, FLOAT32),
    FIELD(NqxMeasHeader, block_size, INT32),
    FIELD(NqxMeasHeader, zoom_mode, INT16),
    FIELD(NqxMeasHeader, start_index, INT16),
    FIELD(NqxMeasHeader, stop_index, INT16),
    FIELD(NqxMeasHeader, average_type, INT16),
    FIELD(NqxMeasHeader, average_count, INT32),
    FIELD(NqxMeasHeader, overlap, FLOAT32),
    TEXT_FIELD(NqxMeasHeader, meas_title),
    FIELD(NqxMeasHeader, spare_98, FLOAT32),
    FIELD(NqxMeasHeader, center_freq, FLOAT64),
    FIELD(NqxMeasHeader, span, FLOAT64),
    FIELD(NqxMeasHeader, spare_118, FLOAT64),
    FIELD(NqxMeasHeader, meas_code, INT16),
    FIELD(NqxMeasHeader, real_time, INT16),
    FIELD(NqxMeasHeader, spare_130, INT16),
    FIELD(NqxMeasHeader, spare_132, FLOAT64),
};

const Field kDataHeaderFields[] = {
    FIELD(NqxDataHeader, attached_record_offset, INT32),
    TEXT_FIELD(NqxDataHeader, data_label),
    FIELD(NqxDataHeader, x_domain, INT16),
    FIELD(NqxDataHeader, data_type, INT16),
    FIELD(NqxDataHeader, point_count, INT16),
    FIELD(NqxDataHeader, last_valid_index, INT16),
    FIELD(NqxDataHeader, x_start_f, FLOAT32),
    FIELD(NqxDataHeader, x_increment_f, FLOAT32),
    FIELD(NqxDataHeader, x_spacing, INT16),
    FIELD(NqxDataHeader, x_data_format, INT16),
    FIELD(NqxDataHeader, x_per_point, INT16),
    FIELD(NqxDataHeader, y_data_format, INT16),
    FIELD(NqxDataHeader, y_per_point, INT16),
    FIELD(NqxDataHeader, y_is_complex, INT16),
    FIELD(NqxDataHeader, y_is_normalized, INT16),
    FIELD(NqxDataHeader, y_is_power, INT16),
    FIELD(NqxDataHeader, y_is_valid, INT16),
    FIELD(NqxDataHeader, first_vector_index, INT32),
    FIELD(NqxDataHeader, row_count, INT16),
    FIELD(NqxDataHeader, column_count, INT16),
    FIELD(NqxDataHeader, x_unit, UNIT),
    FIELD(NqxDataHeader, y_unit_valid, INT16),
    FIELD(NqxDataHeader, y_unit, UNIT),
    FIELD(NqxDataHeader, x_start, FLOAT64),
    FIELD(NqxDataHeader, x_increment, FLOAT64),
    FIELD(NqxDataHeader, per_scan, INT16),
    FIELD(NqxDataHeader, freq_domain_flag, INT16),
};

const Field kVectorHeaderFields[] = {
    FIELD(NqxVectorHeader, attached_record_offset, INT32),
    FIELD(NqxVectorHeader, row_channel, INT16),
    FIELD(NqxVectorHeader, column_channel, INT16),
    FIELD(NqxVectorHeader, row_power, INT16),
    FIELD(NqxVectorHeader, column_power, INT16),
};

const Field kChannelHeaderFields[] = {
    FIELD(NqxChannelHeader, attached_record_offset, INT32),
    TEXT_FIELD(NqxChannelHeader, channel_label),
    TEXT_FIELD(NqxChannelHeader, instrument_model),
    TEXT_FIELD(NqxChannelHeader, aux_label),
    FIELD(NqxChannelHeader, window_type, INT16),
    FIELD(NqxChannelHeader, spare_66, INT16),
    FIELD(NqxChannelHeader, window_bandwidth, FLOAT32),
    FIELD(NqxChannelHeader, window_decay, FLOAT32),
    FIELD(NqxChannelHeader, window_width, FLOAT32),
    FIELD(NqxChannelHeader, window_power_corr, FLOAT32),
    FIELD(NqxChannelHeader, window_amp_corr, FLOAT32),
    FIELD(NqxChannelHeader, weighting, INT16),
    FIELD(NqxChannelHeader, delay, FLOAT32),
    FIELD(NqxChannelHeader, range, FLOAT32),
    FIELD(NqxChannelHeader, direction, INT16),
    FIELD(NqxChannelHeader, point_number, INT16),
    FIELD(NqxChannelHeader, coupling, INT16),
    FIELD(NqxChannelHeader, overload, INT16),
    TEXT_FIELD(NqxChannelHeader, internal_unit_label),
    FIELD(NqxChannelHeader, eu_unit, UNIT),
    FIELD(NqxChannelHeader, eu_scale, FLOAT32),
    FIELD(NqxChannelHeader, spare_142, FLOAT32),
    FIELD(NqxChannelHeader, spare_146, INT16),
    FIELD(NqxChannelHeader, filter_flag, INT16),
    FIELD(NqxChannelHeader, spare_150, INT16),
    FIELD(NqxChannelHeader, spare_152, FLOAT64),
    FIELD(NqxChannelHeader, spare_160, FLOAT64),
    FIELD(NqxChannelHeader, spare_168, FLOAT64),
    FIELD(NqxChannelHeader, spare_176, FLOAT64),
    FIELD(NqxChannelHeader, spare_184, FLOAT64),
};

const Field kScanHeaderFields[] = {
    FIELD(NqxScanHeader, scan_count, INT16),
    FIELD(NqxScanHeader, last_scan_index, INT16),
    FIELD(NqxScanHeader, scan_order, INT16),
    FIELD(NqxScanHeader, scan_var_format, INT16),
    FIELD(NqxScanHeader, scan_var_unit, UNIT),
};

#undef FIELD
#undef TEXT_FIELD

// Extra record contents shown in hex before the rest is summed up.
constexpr int32_t kExtraBytesShown = 32;
constexpr int kScanValuesPerLine = 10;

int16_t be16(const unsigned char* record, size_t field) { return load_be16(record + field); }
int32_t be32(const unsigned char* record, size_t field) { return load_be32(record + field); }

int16_t type_of(const unsigned char* record) { return be16(record, 0); }
int32_t size_of(const unsigned char* record) { return be32(record, 2); }

int32_t offset_in(NqxImage image, const unsigned char* record) {
  return static_cast<int32_t>(record - image.bytes);
}

void print_unit(FILE* out, const char* name, const unsigned char* unit) {
  char label[sizeof(NqxUnit{}.label) + 1];
  printable_text(label, reinterpret_cast<const char*>(unit + offsetof(NqxUnit, label)),
                 sizeof(NqxUnit{}.label));
  fprint_listing(out, "\t%s: \"%s\" factor %.7g exponents", name, label,
                 load_be_float(unit + offsetof(NqxUnit, factor)));
  for (int i = 0; i < 8; ++i) {
    std::fprintf(out, " %d", static_cast<signed char>(unit[offsetof(NqxUnit, exponents) + i]));
  }
  std::fprintf(out, "\n");
}

// Prints each field; a field behind the record's own record_size (a record
// of the older, shorter layout) is named but not read as the record's.
template <size_t N>
void print_fields(FILE* out, const unsigned char* record, const Field (&fields)[N]) {
  const int32_t own_size = size_of(record);
  for (const Field& f : fields) {
    const unsigned char* p = record + f.offset;
    if (static_cast<int64_t>(f.offset) >= own_size) {
      std::fprintf(out, "\t%s: (not in this %d-byte record)\n", f.name, own_size);
      continue;
    }
    switch (f.kind) {
      case INT16: std::fprintf(out, "\t%s: %d\n", f.name, load_be16(p)); break;
      case INT32: std::fprintf(out, "\t%s: %d\n", f.name, load_be32(p)); break;
      case FLOAT32: fprint_listing(out, "\t%s: %.7g\n", f.name, load_be_float(p)); break;
      case FLOAT64: fprint_listing(out, "\t%s: %.15g\n", f.name, load_be_double(p)); break;
      case TEXT: {
        char text[64];
        printable_text(text, reinterpret_cast<const char*>(p), f.length);
        std::fprintf(out, "\t%s: \"%s\"\n", f.name, text);
        break;
      }
      case UNIT: print_unit(out, f.name, p); break;
    }
  }
}

void print_title(FILE* out, const char* what, int index, NqxImage image,
                 const unsigned char* record) {
  std::fprintf(out, "\n%s", what);
  if (index >= 0) std::fprintf(out, " %d", index);
  std::fprintf(out, " at %d (type %d, %d bytes)\n", offset_in(image, record), type_of(record),
               size_of(record));
}

const unsigned char* file_header(NqxImage image) { return image.bytes + NQX_FORMAT_TAG_SIZE; }

void print_directory(FILE* out, NqxImage image) {
  const unsigned char* h = file_header(image);
  struct Entry {
    const char* list;
    size_t count_field;
    size_t offset_field;
  } const entries[] = {
      {"data headers", offsetof(NqxFileHeader, data_header_count),
       offsetof(NqxFileHeader, data_header_offset)},
      {"vector headers", offsetof(NqxFileHeader, vector_header_count),
       offsetof(NqxFileHeader, vector_header_offset)},
      {"channel headers", offsetof(NqxFileHeader, channel_header_count),
       offsetof(NqxFileHeader, channel_header_offset)},
      {"extra records", offsetof(NqxFileHeader, extra_record_count),
       offsetof(NqxFileHeader, extra_record_offset)},
      {"scan header", offsetof(NqxFileHeader, scan_header_count),
       offsetof(NqxFileHeader, scan_header_offset)},
      {"x data", offsetof(NqxFileHeader, x_data_count), offsetof(NqxFileHeader, x_data_offset)},
  };
  std::fprintf(out, "\t%-16s %6s %11s\n", "list", "count", "offset");
  for (const Entry& e : entries) {
    std::fprintf(out, "\t%-16s %6d %11d\n", e.list, be16(h, e.count_field), be32(h, e.offset_field));
  }
  std::fprintf(out, "\t%-16s %6s %11d\n", "y data", "-",
               be32(h, offsetof(NqxFileHeader, y_data_offset)));
}

// Prints records 0, 1, ... of a list until one is not found; `count` is
// the file header's.
template <size_t N>
void print_list(FILE* out, NqxImage image, const char* what, int16_t count,
                const unsigned char* (*at)(NqxImage, int16_t), const Field (&fields)[N]) {
  const unsigned char* previous = nullptr;
  for (int16_t i = 0; i < count; ++i) {
    const unsigned char* record = at(image, i);
    if (record == nullptr) {
      std::fprintf(out, "\n%s %d: not inside the file\n", what, i);
      return;
    }
    // A list whose first record_size is smaller than a prefix never moves on.
    if (repeats_previous(previous, record)) {
      std::fprintf(out, "\n%s %d and later: not listed, the list's record size is %d\n", what, i,
                   size_of(previous));
      return;
    }
    previous = record;
    print_title(out, what, i, image, record);
    print_fields(out, record, fields);
  }
}

void print_extra_records(FILE* out, NqxImage image, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    const unsigned char* record = extra_record_at(image, i);
    if (record == nullptr) {
      std::fprintf(out, "\nExtra record %d: not found inside the file\n", i);
      return;
    }
    print_title(out, "Extra record", i, image, record);
    const int32_t contents = size_of(record) - NQX_RECORD_HEADER_SIZE;
    std::fprintf(out, "\tcontents:");
    for (int32_t b = 0; b < contents && b < kExtraBytesShown; ++b) {
      std::fprintf(out, " %02X", record[NQX_RECORD_HEADER_SIZE + b]);
    }
    if (contents > kExtraBytesShown) std::fprintf(out, " ... (%d bytes)", contents);
    std::fprintf(out, "\n");
  }
}

void print_scan_values(FILE* out, NqxImage image, const unsigned char* scan) {
  const int16_t format = be16(scan, offsetof(NqxScanHeader, scan_var_format));
  const int32_t element = element_size(format);
  const int64_t count = (int64_t{size_of(scan)} - NQX_SCAN_HEADER_SIZE) / element;
  const int64_t available = image.size - offset_in(image, scan) - NQX_SCAN_HEADER_SIZE;
  if (count <= 0) return;
  std::fprintf(out, "\tscan_values: %lld\n", static_cast<long long>(count));
  for (int64_t i = 0; i < count && (i + 1) * element <= available; ++i) {
    const unsigned char* value = scan + NQX_SCAN_HEADER_SIZE + i * element;
    fprint_listing(out, "%s%g", i % kScanValuesPerLine == 0 ? "\t\t" : " ",
                   element_value(value, format));
    if (i % kScanValuesPerLine == kScanValuesPerLine - 1 || i == count - 1) std::fprintf(out, "\n");
  }
}

// Adds records 0, 1, ... of a list until one is not found or lies within
// the prefix of the one before (a record size too small to move on).
void add_list(std::vector<const unsigned char*>& records, NqxImage image, int16_t count,
              const unsigned char* (*at)(NqxImage, int16_t)) {
  const unsigned char* previous = nullptr;
  for (int16_t i = 0; i < count; ++i) {
    const unsigned char* record = at(image, i);
    if (record == nullptr || repeats_previous(previous, record)) return;
    records.push_back(record);
    previous = record;
  }
}

// Records met by the walk through the file that no directory entry reaches,
// such as a scan header written ahead of its first announcement.
void print_unreferenced(FILE* out, NqxImage image) {
  const unsigned char* h = file_header(image);
  std::vector<const unsigned char*> referenced = {h, meas_header_of(image), scan_header_of(image),
                                                  x_data_of(image), y_data_of(image)};
  add_list(referenced, image, be16(h, offsetof(NqxFileHeader, data_header_count)), data_header_at);
  add_list(referenced, image, be16(h, offsetof(NqxFileHeader, vector_header_count)),
           vector_header_at);
  add_list(referenced, image, be16(h, offsetof(NqxFileHeader, channel_header_count)),
           channel_header_at);
  add_list(referenced, image, be16(h, offsetof(NqxFileHeader, extra_record_count)),
           extra_record_at);
  std::erase(referenced, nullptr);
  std::sort(referenced.begin(), referenced.end(), std::less<>());
  for (const WalkedRecord& record : walk_records(image)) {
    if (!std::binary_search(referenced.begin(), referenced.end(), image.bytes + record.offset,
                            std::less<>())) {
      std::fprintf(out, "\nRecord at %d (type %d, %d bytes), not in the directory\n",
                   record.offset, record.type, record.size);
    }
  }
}

void print_summary(FILE* out, NqxImage image, int16_t count) {
  std::fprintf(out, "\nSummary\n");
  const unsigned char* previous = nullptr;
  for (int16_t d = 0; d < count; ++d) {
    const unsigned char* h = data_header_at(image, d);
    if (h == nullptr || repeats_previous(previous, h)) return;
    previous = h;
    char label[sizeof(NqxDataHeader{}.data_label) + 1];
    printable_text(label, reinterpret_cast<const char*>(h + offsetof(NqxDataHeader, data_label)),
                   sizeof(NqxDataHeader{}.data_label));
    const int16_t rows = be16(h, offsetof(NqxDataHeader, row_count));
    const int16_t columns = be16(h, offsetof(NqxDataHeader, column_count));
    const int32_t scans = scans_of(image, h);
    const int32_t vectors = int32_t{rows} * columns;
    std::fprintf(out,
                 "\tdata header %d \"%s\": %d points, %d value%s per point, %d vector%s (%d x %d),"
                 " %d scan%s, %s, format %d\n",
                 d, label, be16(h, offsetof(NqxDataHeader, point_count)),
                 be16(h, offsetof(NqxDataHeader, y_per_point)),
                 be16(h, offsetof(NqxDataHeader, y_per_point)) == 1 ? "" : "s", vectors,
                 vectors == 1 ? "" : "s", rows, columns, scans, scans == 1 ? "" : "s",
                 be16(h, offsetof(NqxDataHeader, y_is_complex)) ? "complex" : "real",
                 be16(h, offsetof(NqxDataHeader, y_data_format)));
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
  if (image.size < NQX_FORMAT_TAG_SIZE + NQX_FILE_HEADER_SIZE) {
    std::fprintf(out, "\nFile header: not inside the file\n");
    return;
  }
  const unsigned char* h = file_header(image);
  print_title(out, "File header", -1, image, h);
  print_fields(out, h, kFileHeaderFields);
  print_directory(out, image);

  if (const unsigned char* meas = meas_header_of(image)) {
    print_title(out, "Measurement header", -1, image, meas);
    print_fields(out, meas, kMeasHeaderFields);
  } else {
    std::fprintf(out, "\nMeasurement header: not inside the file\n");
  }
  print_list(out, image, "Data header", be16(h, offsetof(NqxFileHeader, data_header_count)),
             data_header_at, kDataHeaderFields);
  print_list(out, image, "Vector header", be16(h, offsetof(NqxFileHeader, vector_header_count)),
             vector_header_at, kVectorHeaderFields);
  print_list(out, image, "Channel header", be16(h, offsetof(NqxFileHeader, channel_header_count)),
             channel_header_at, kChannelHeaderFields);
  print_extra_records(out, image, be16(h, offsetof(NqxFileHeader, extra_record_count)));
  if (const unsigned char* scan = scan_header_of(image)) {
    print_title(out, "Scan header", -1, image, scan);
    print_fields(out, scan, kScanHeaderFields);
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
  print_summary(out, image, be16(h, offsetof(NqxFileHeader, data_header_count)));
}

void print_values(FILE* out, NqxImage image) {
  bool complete = false;
  const std::vector<Series> all = collect_series(image, &complete);
  for (const Series& s : all) {
    std::fprintf(out, "\nValues of data header %d, row %d, column %d, scan %d\n", s.data_header,
                 s.row, s.column, s.scan);
    if (!s.readable) {
      std::fprintf(out, "\t(outside the y data)\n");
      continue;
    }
    const size_t width = static_cast<size_t>(s.per_point) * (s.complex ? 2 : 1);
    if (width == 0) {
      std::fprintf(out, "\t(no values per point)\n");
      continue;
    }
    for (int32_t i = 0; i < s.points; ++i) {
      std::fprintf(out, "\t%6d", i);
      if (static_cast<size_t>(i) < s.x.size()) {
        fprint_listing(out, " %14.6e", s.x[i]);
      } else {
        std::fprintf(out, " %14s", "-");
      }
      for (size_t v = 0; v < width; ++v) fprint_listing(out, " %14.6e", s.y[i * width + v]);
      std::fprintf(out, "\n");
    }
  }
  if (!complete) std::fprintf(out, "\n(further vectors not listed: more than the file can hold)\n");
}

}  // namespace nqxdump
