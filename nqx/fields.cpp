#include "nqx/fields.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/number_format.h"
#include "nqx/byte_order.h"

namespace nqx {

namespace {

// The two rows that open each record table. Taking the record as a parameter makes the offsets
// come from that struct's own members.
#define NQX_PREFIX(Record) NQX_CODE_FIELD(Record, record_type, kRecordTypeNames), NQX_FIELD(Record, record_size)

// A unit block is a single row in the record tables. Code that has to reach its numbers applies
// this table at the block's start.
constexpr Field kUnitFields[] = {
    NQX_FIELD(NqxUnit, label),
    NQX_FIELD(NqxUnit, factor),
    NQX_FIELD(NqxUnit, exponents),
};

// Serves the x data and y data records, whose elements after the prefix have no table and are
// therefore not touched by swap_fields().
constexpr Field kPrefixFields[] = {NQX_PREFIX(NqxRecordHeader)};

// Rows stand in member order. The assertions further down reject a swapped, missing or doubled
// row.
constexpr Field kFileHeaderFields[] = {
    NQX_PREFIX(NqxFileHeader),
    NQX_FIELD(NqxFileHeader, format_revision),
    NQX_CODE_FIELD(NqxFileHeader, producer_code, kProducerNames),
    NQX_FIELD(NqxFileHeader, year),
    NQX_FIELD(NqxFileHeader, month_day),
    NQX_FIELD(NqxFileHeader, hour_minute),
    NQX_FIELD(NqxFileHeader, version_label),
    NQX_FIELD(NqxFileHeader, data_header_count),
    NQX_FIELD(NqxFileHeader, vector_header_count),
    NQX_FIELD(NqxFileHeader, channel_header_count),
    NQX_FIELD(NqxFileHeader, extra_record_count),
    NQX_FIELD(NqxFileHeader, scan_header_count),
    NQX_FIELD(NqxFileHeader, x_data_count),
    NQX_FIELD(NqxFileHeader, data_header_offset),
    NQX_FIELD(NqxFileHeader, vector_header_offset),
    NQX_FIELD(NqxFileHeader, channel_header_offset),
    NQX_FIELD(NqxFileHeader, extra_record_offset),
    NQX_FIELD(NqxFileHeader, scan_header_offset),
    NQX_FIELD(NqxFileHeader, x_data_offset),
    NQX_FIELD(NqxFileHeader, y_data_offset),
};

// Spare members have rows too: leaving one out would break the contiguity check, and its bytes
// would stay unswapped.
constexpr Field kMeasHeaderFields[] = {
    NQX_PREFIX(NqxMeasHeader),
    NQX_FIELD(NqxMeasHeader, attached_record_offset),
    NQX_FIELD(NqxMeasHeader, center_freq_f),
    NQX_FIELD(NqxMeasHeader, span_f),
    NQX_FIELD(NqxMeasHeader, block_size),
    NQX_FIELD(NqxMeasHeader, zoom_mode),
    NQX_FIELD(NqxMeasHeader, start_index),
    NQX_FIELD(NqxMeasHeader, stop_index),
    NQX_FIELD(NqxMeasHeader, average_type),
    NQX_FIELD(NqxMeasHeader, average_count),
    NQX_FIELD(NqxMeasHeader, overlap),
    NQX_FIELD(NqxMeasHeader, meas_title),
    NQX_FIELD(NqxMeasHeader, spare_98),
    NQX_FIELD(NqxMeasHeader, center_freq),
    NQX_FIELD(NqxMeasHeader, span),
    NQX_FIELD(NqxMeasHeader, spare_118),
    NQX_FIELD(NqxMeasHeader, meas_code),
    NQX_FIELD(NqxMeasHeader, real_time),
    NQX_FIELD(NqxMeasHeader, spare_130),
    NQX_FIELD(NqxMeasHeader, spare_132),
};

constexpr Field kDataHeaderFields[] = {
    NQX_PREFIX(NqxDataHeader),
    NQX_FIELD(NqxDataHeader, attached_record_offset),
    NQX_FIELD(NqxDataHeader, data_label),
    NQX_CODE_FIELD(NqxDataHeader, x_domain, kXDomainNames),
    NQX_CODE_FIELD(NqxDataHeader, data_type, kDataTypeNames),
    NQX_FIELD(NqxDataHeader, point_count),
    NQX_FIELD(NqxDataHeader, last_valid_index),
    NQX_FIELD(NqxDataHeader, x_start_f),
    NQX_FIELD(NqxDataHeader, x_increment_f),
    NQX_CODE_FIELD(NqxDataHeader, x_spacing, kXSpacingNames),
    NQX_CODE_FIELD(NqxDataHeader, x_data_format, kDataFormatNames),
    NQX_FIELD(NqxDataHeader, x_per_point),
    NQX_CODE_FIELD(NqxDataHeader, y_data_format, kDataFormatNames),
    NQX_FIELD(NqxDataHeader, y_per_point),
    NQX_FIELD(NqxDataHeader, y_is_complex),
    NQX_FIELD(NqxDataHeader, y_is_normalized),
    NQX_FIELD(NqxDataHeader, y_is_power),
    NQX_FIELD(NqxDataHeader, y_is_valid),
    NQX_FIELD(NqxDataHeader, first_vector_index),
    NQX_FIELD(NqxDataHeader, row_count),
    NQX_FIELD(NqxDataHeader, column_count),
    NQX_FIELD(NqxDataHeader, x_unit),
    NQX_FIELD(NqxDataHeader, y_unit_valid),
    NQX_FIELD(NqxDataHeader, y_unit),
    NQX_FIELD(NqxDataHeader, x_start),
    NQX_FIELD(NqxDataHeader, x_increment),
    NQX_FIELD(NqxDataHeader, per_scan),
    NQX_FIELD(NqxDataHeader, freq_domain_flag),
};

constexpr Field kVectorHeaderFields[] = {
    NQX_PREFIX(NqxVectorHeader),
    NQX_FIELD(NqxVectorHeader, attached_record_offset),
    NQX_FIELD(NqxVectorHeader, row_channel),
    NQX_FIELD(NqxVectorHeader, column_channel),
    NQX_FIELD(NqxVectorHeader, row_power),
    NQX_FIELD(NqxVectorHeader, column_power),
};

constexpr Field kChannelHeaderFields[] = {
    NQX_PREFIX(NqxChannelHeader),
    NQX_FIELD(NqxChannelHeader, attached_record_offset),
    NQX_FIELD(NqxChannelHeader, channel_label),
    NQX_FIELD(NqxChannelHeader, instrument_model),
    NQX_FIELD(NqxChannelHeader, aux_label),
    NQX_CODE_FIELD(NqxChannelHeader, window_type, kWindowTypeNames),
    NQX_FIELD(NqxChannelHeader, spare_66),
    NQX_FIELD(NqxChannelHeader, window_bandwidth),
    NQX_FIELD(NqxChannelHeader, window_decay),
    NQX_FIELD(NqxChannelHeader, window_width),
    NQX_FIELD(NqxChannelHeader, window_power_corr),
    NQX_FIELD(NqxChannelHeader, window_amp_corr),
    NQX_FIELD(NqxChannelHeader, weighting),
    NQX_FIELD(NqxChannelHeader, delay),
    NQX_FIELD(NqxChannelHeader, range),
    NQX_CODE_FIELD(NqxChannelHeader, direction, kDirectionNames),
    NQX_FIELD(NqxChannelHeader, point_number),
    NQX_FIELD(NqxChannelHeader, coupling),
    NQX_FIELD(NqxChannelHeader, overload),
    NQX_FIELD(NqxChannelHeader, internal_unit_label),
    NQX_FIELD(NqxChannelHeader, eu_unit),
    NQX_FIELD(NqxChannelHeader, eu_scale),
    NQX_FIELD(NqxChannelHeader, spare_142),
    NQX_FIELD(NqxChannelHeader, spare_146),
    NQX_FIELD(NqxChannelHeader, filter_flag),
    NQX_FIELD(NqxChannelHeader, spare_150),
    NQX_FIELD(NqxChannelHeader, spare_152),
    NQX_FIELD(NqxChannelHeader, spare_160),
    NQX_FIELD(NqxChannelHeader, spare_168),
    NQX_FIELD(NqxChannelHeader, spare_176),
    NQX_FIELD(NqxChannelHeader, spare_184),
};

// Covers the fixed part only. The scan values that follow it depend on scan_count and
// scan_var_format and have to be converted separately.
constexpr Field kScanHeaderFields[] = {
    NQX_PREFIX(NqxScanHeader),
    NQX_FIELD(NqxScanHeader, scan_count),
    NQX_FIELD(NqxScanHeader, last_scan_index),
    NQX_FIELD(NqxScanHeader, scan_order),
    NQX_CODE_FIELD(NqxScanHeader, scan_var_format, kDataFormatNames),
    NQX_FIELD(NqxScanHeader, scan_var_unit),
};

#undef NQX_PREFIX

// By record type from NQX_FILE_HEADER on.
const RecordFields kRecords[] = {
    {NQX_FILE_HEADER, "file header", NQX_FILE_HEADER_SIZE, kFileHeaderFields},
    {NQX_MEAS_HEADER, "measurement header", NQX_MEAS_HEADER_SIZE, kMeasHeaderFields},
    {NQX_DATA_HEADER, "data header", NQX_DATA_HEADER_SIZE, kDataHeaderFields},
    {NQX_VECTOR_HEADER, "vector header", NQX_VECTOR_HEADER_SIZE, kVectorHeaderFields},
    {NQX_CHANNEL_HEADER, "channel header", NQX_CHANNEL_HEADER_SIZE, kChannelHeaderFields},
    {NQX_SCAN_HEADER, "scan header", NQX_SCAN_HEADER_SIZE, kScanHeaderFields},
    {NQX_X_DATA, "x data", NQX_RECORD_HEADER_SIZE, kPrefixFields},
    {NQX_Y_DATA, "y data", NQX_RECORD_HEADER_SIZE, kPrefixFields},
};

// Each table ends exactly at its record's end, so that no field is missing at the end.
constexpr bool table_ends_at(std::span<const Field> fields, size_t size) {
  // Needs a table with at least one row, since back() of an empty span is undefined.
  return fields.back().offset + fields.back().size == size;
}
// Comparing with sizeof means that a member appended to a struct without a row here stops the
// build, as does padding at the struct's end.
static_assert(table_ends_at(kFileHeaderFields, sizeof(NqxFileHeader)));
static_assert(table_ends_at(kMeasHeaderFields, sizeof(NqxMeasHeader)));
static_assert(table_ends_at(kDataHeaderFields, sizeof(NqxDataHeader)));
static_assert(table_ends_at(kVectorHeaderFields, sizeof(NqxVectorHeader)));
static_assert(table_ends_at(kChannelHeaderFields, sizeof(NqxChannelHeader)));
static_assert(table_ends_at(kScanHeaderFields, sizeof(NqxScanHeader)));
static_assert(table_ends_at(kUnitFields, sizeof(NqxUnit)));

// ... and each field starts where the one before it ends, so that none is missing in between.
constexpr bool table_is_contiguous(std::span<const Field> fields) {
  for (size_t i = 1; i < fields.size(); ++i) {
    // With the six-byte prefix, record_type takes bytes 0 and 1, record_size has to start at 2,
    // and the next field at 6. Padding between members would fail here as well.
    if (fields[i].offset != fields[i - 1].offset + fields[i - 1].size) return false;
  }
  // The loop compares neighbours only, so the start of the first field is tested by itself.
  return fields.front().offset == 0;
}
static_assert(table_is_contiguous(kFileHeaderFields));
static_assert(table_is_contiguous(kMeasHeaderFields));
static_assert(table_is_contiguous(kDataHeaderFields));
static_assert(table_is_contiguous(kVectorHeaderFields));
static_assert(table_is_contiguous(kChannelHeaderFields));
static_assert(table_is_contiguous(kScanHeaderFields));
static_assert(table_is_contiguous(kUnitFields));

}  // namespace

const char* kind_name(FieldKind kind) {
  // There is no default case, so a compiler can warn when a new kind lacks a name. The return
  // after the switch covers values outside the enum.
  switch (kind) {
    case FieldKind::int8: return "int8";
    case FieldKind::int16: return "int16";
    case FieldKind::int32: return "int32";
    case FieldKind::float32: return "float32";
    case FieldKind::float64: return "float64";
    case FieldKind::text: return "text";
    case FieldKind::unit: return "unit";
  }
  return "unknown";
}

std::span<const Field> unit_fields() { return kUnitFields; }

std::span<const Field> prefix_fields() { return kPrefixFields; }

const RecordFields* record_fields(int16_t record_type) {
  // Must come before the subtraction below, which would otherwise index outside the table for a
  // foreign type number.
  if (!is_format_record_type(record_type)) return nullptr;
  // Type 12 gives 12 - 10 = 2, the data header row. This works only while kRecords has one row per
  // type, in ascending order without gaps.
  return &kRecords[record_type - NQX_FILE_HEADER];
}

std::span<const RecordFields> all_record_fields() { return kRecords; }

const Field* find_field(std::span<const Field> fields, const char* name) {
  // Compares whole names, with case, and takes the first match. The result points into the
  // caller's table and lives only as long as that does.
  for (const Field& field : fields) {
    if (std::strcmp(field.name, name) == 0) return &field;
  }
  return nullptr;
}

void swap_fields(std::span<const Field> fields, void* record) {
  // The record is addressed as bytes, so one routine serves every struct and fields need no
  // particular alignment here.
  unsigned char* bytes = static_cast<unsigned char*>(record);
  for (const Field& field : fields) {
    unsigned char* at = bytes + field.offset;
    // Size of one element: an array of 16 bytes with a count of 8 has elements of 2. The max keeps
    // a count of zero from dividing by zero; the loop below then does nothing.
    const size_t element = field.size / std::max<uint16_t>(field.count, 1);
    for (uint16_t i = 0; i < field.count; ++i, at += element) {
      switch (field.kind) {
        case FieldKind::int16: swap16_in_place(at); break;
        case FieldKind::int32: swap32_in_place(at); break;
        case FieldKind::float32: swap_float_in_place(at); break;
        case FieldKind::float64: swap_double_in_place(at); break;
        // Goes one level deeper. It ends there, as a unit block can't contain another one.
        case FieldKind::unit: swap_fields(kUnitFields, at); break;
        case FieldKind::int8:
        // Single bytes have no order, so one pass is enough. Setting i to the count ends the
        // element loop; a bare break would leave only the switch.
        case FieldKind::text: i = field.count; break;
      }
    }
  }
}

void swap_record_header(NqxRecordHeader* header) { swap_fields(prefix_fields(), header); }

void swap_file_header(NqxFileHeader* header) { swap_fields(record_fields(NQX_FILE_HEADER)->fields, header); }

void swap_meas_header(NqxMeasHeader* header) { swap_fields(record_fields(NQX_MEAS_HEADER)->fields, header); }

void swap_data_header(NqxDataHeader* header) { swap_fields(record_fields(NQX_DATA_HEADER)->fields, header); }

void swap_vector_header(NqxVectorHeader* header) { swap_fields(record_fields(NQX_VECTOR_HEADER)->fields, header); }

void swap_channel_header(NqxChannelHeader* header) { swap_fields(record_fields(NQX_CHANNEL_HEADER)->fields, header); }

void swap_scan_header(NqxScanHeader* header) { swap_fields(record_fields(NQX_SCAN_HEADER)->fields, header); }

int store_changed_fields(std::span<const Field> fields, const void* edited, const void* original,
                         unsigned char* file_record) {
  // Both host-order copies are compared at the same offsets, and only the file-order record is
  // written. All three must be at least as long as the table describes.
  const auto* now = static_cast<const unsigned char*>(edited);
  const auto* before = static_cast<const unsigned char*>(original);
  int stored = 0;
  for (const Field& field : fields) {
    const unsigned char* value = now + field.offset;
    unsigned char* out = file_record + field.offset;
    // Handled before the comparison, so that a unit is stored field by field. A change to its
    // label and its factor adds 2 to the result, and its exponents stay untouched in the file
    // record.
    if (field.kind == FieldKind::unit) {
      stored += store_changed_fields(kUnitFields, value, before + field.offset, out);
      continue;
    }
    // Compares bits, not values: 0.0 changed to -0.0 counts as an edit, while a NaN with the same
    // bits does not.
    if (std::memcmp(value, before + field.offset, field.size) == 0) continue;
    if (field.kind == FieldKind::int8 || field.kind == FieldKind::text) {
      std::memcpy(out, value, field.size);
    } else {
      // Element by element, through the bits: no float conversion.
      const size_t element = field.size / field.count;
      // Reversing a whole array at once would also reverse the order of its elements: 02 01 04 03
      // has to become 01 02 03 04, not 03 04 01 02.
      for (size_t i = 0; i < field.count; ++i) reverse_bytes(out + i * element, value + i * element, element);
    }
    // An array counts once, however many of its elements changed.
    ++stored;
  }
  return stored;
}

namespace {

// The bits of the field's first element as a number of its width.
uint64_t element_bits(const Field& field, const void* record, ByteOrder order) {
  const auto* at = static_cast<const unsigned char*>(record) + field.offset;
  // An int8 array is read as its first byte. Other kinds divide the size by the count, with the
  // same guard against zero as in swap_fields().
  const size_t width = field.kind == FieldKind::int8 ? 1 : field.size / std::max<uint16_t>(field.count, 1);
  uint64_t bits = 0;
  for (size_t i = 0; i < width; ++i) {
    // The bytes 01 02 give 0x0102 in big-endian order, as the first byte is shifted by 8, and
    // 0x0201 otherwise.
    const size_t shift = order == ByteOrder::big_endian ? 8 * (width - 1 - i) : 8 * i;
    bits |= static_cast<uint64_t>(at[i]) << shift;
  }
  // The loop above treats host order as little-endian. On a big-endian host the number is built
  // again, with the first byte as the highest.
  if (order == ByteOrder::host && std::endian::native == std::endian::big) {
    bits = 0;
    for (size_t i = 0; i < width; ++i) bits = (bits << 8) | at[i];
  }
  return bits;
}

size_t element_width(const Field& field) {
  // Must give the same width as element_bits(), because integer_field() places the sign bit by it.
  return field.kind == FieldKind::int8 ? 1 : field.size / std::max<uint16_t>(field.count, 1);
}

}  // namespace

int64_t integer_field(const Field& field, const void* record, ByteOrder order) {
  uint64_t bits = element_bits(field, record, order);
  const size_t width = element_width(field);
  // Shifts the bit field down and masks off what lies above it: 0xA5 with shift 4 and width 3
  // gives 0xA, then 2. It returns before the sign step, so a bit field is never negative.
  if (field.bit_width > 0) return static_cast<int64_t>((bits >> field.bit_shift) & ((uint64_t{1} << field.bit_width) - 1));
  if (field.show != FieldShow::signed_number) return static_cast<int64_t>(bits);
  // Flipping the sign bit and subtracting it extends the sign to 64 bits: 0xFFFE becomes 0x7FFE,
  // and minus 0x8000 that is -2. For 5 the two steps cancel out.
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  return static_cast<int64_t>((bits ^ sign) - sign);
}

double real_field(const Field& field, const void* record, ByteOrder order) {
  const uint64_t bits = element_bits(field, record, order);
  // The bits are reinterpreted, not converted, after narrowing to the 32 that a single occupies.
  // Any other kind is taken as a double, so callers pass float fields only.
  if (field.kind == FieldKind::float32) return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  return std::bit_cast<double>(bits);
}

std::string field_text(const Field& field, const void* record, ByteOrder order) {
  // Holds numbers only, and a 64-bit integer needs at most 20 characters. Text is returned
  // straight from the record and may be longer.
  char text[64];
  switch (field.kind) {
    case FieldKind::int8:
    case FieldKind::int16:
    case FieldKind::int32: {
      // Only the first element of an array is shown.
      const int64_t value = integer_field(field, record, order);
      switch (field.show) {
        case FieldShow::signed_number: base::format_listing(text, sizeof text, "%lld", static_cast<long long>(value)); break;
        case FieldShow::unsigned_number: base::format_listing(text, sizeof text, "%llu", static_cast<unsigned long long>(value)); break;
        case FieldShow::hex: base::format_listing(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value)); break;
        // Drops the upper half of a wider integer: 0xFFFFFFFE prints as 0xfffe.
        case FieldShow::low16_hex: base::format_listing(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value & 0xFFFF)); break;
      }
      return text;
    }
    case FieldKind::float32: base::format_listing(text, sizeof text, "%g", real_field(field, record, order)); return text;
    case FieldKind::float64: base::format_listing(text, sizeof text, "%lg", real_field(field, record, order)); return text;
    case FieldKind::text: {
      const char* at = static_cast<const char*>(record) + field.offset;
      // The length is bounded by the field's width, because a text that fills its field has no
      // NUL.
      return {at, strnlen(at, field.size)};
    }
    case FieldKind::unit: break;
  }
  return "";
}

}  // namespace nqx
