// The fields of each NQX record by name, offset and kind, for the dicts the
// Python module gives.
#pragma once

#include <cstddef>
#include <span>

#include "nqx/records.h"

namespace nqx::python {

// Describes each record as a constant table of member name, byte offset and kind, so that one
// generic loop can walk the bytes of a record without naming its members. Two macros take the name
// and the offset from the struct member itself and are undefined after the last table. The kind
// tells a reader how many bytes to decode at an offset and as what. fields_of picks the table by
// the record's C++ type at compile time and hands it out as a span.
enum FieldKind { INT16, INT32, FLOAT32, FLOAT64, TEXT, UNIT };

// A plain aggregate with no constructor, which lets the tables below be compile-time constants.
struct Field {
  // Points at the string literal the macro makes, so it stays valid for the whole run and nobody
  // frees it.
  const char* name;
  // Counted in bytes from the start of the struct as it lies in memory; add it to the address of a
  // record to reach the member.
  size_t offset;
  // Written by hand in each table entry. The compiler does not compare it with the member's type,
  // so a member that changes type in records.h needs its kind changed here too.
  FieldKind kind;
  size_t length;  // TEXT only
};

// FIELD(NqxScanHeader, scan_count, INT16) becomes {"scan_count", offsetof(NqxScanHeader,
// scan_count), INT16, 0}. A renamed or removed member stops the build instead of leaving a stale
// name. The length is 0 because the kind already gives the width.
#define FIELD(record, name, kind) \
  { #name, offsetof(record, name), kind, 0 }
// sizeof does not evaluate its operand, so no record is made. The length is the full size of the
// member in bytes, not that of the text it holds.
#define TEXT_FIELD(record, name) \
  { #name, offsetof(record, name), TEXT, sizeof(record{}.name) }

// Six counts have an offset of the same stem; y_data_offset is the one offset without a count
// beside it.
inline constexpr Field kFileHeaderFields[] = {
    FIELD(NqxFileHeader, format_revision, INT16),
    FIELD(NqxFileHeader, producer_code, INT16),
    FIELD(NqxFileHeader, year, INT16),
    FIELD(NqxFileHeader, month_day, INT16),
    FIELD(NqxFileHeader, hour_minute, INT16),
    TEXT_FIELD(NqxFileHeader, version_label),
    FIELD(NqxFileHeader, data_header_count, INT16),
    FIELD(NqxFileHeader, vector_header_count, INT16),
    FIELD(NqxFileHeader, channel_header_count, INT16),
    FIELD(NqxFileHeader, extra_record_count, INT16),
    FIELD(NqxFileHeader, scan_header_count, INT16),
    FIELD(NqxFileHeader, x_data_count, INT16),
    FIELD(NqxFileHeader, data_header_offset, INT32),
    FIELD(NqxFileHeader, vector_header_offset, INT32),
    FIELD(NqxFileHeader, channel_header_offset, INT32),
    FIELD(NqxFileHeader, extra_record_offset, INT32),
    FIELD(NqxFileHeader, scan_header_offset, INT32),
    FIELD(NqxFileHeader, x_data_offset, INT32),
    FIELD(NqxFileHeader, y_data_offset, INT32),
};

// center_freq and span appear twice, as FLOAT32 with the suffix _f and as FLOAT64 without it.
// Swapping the kinds would read eight bytes where four are stored.
inline constexpr Field kMeasHeaderFields[] = {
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

// x_unit and y_unit are structures of their own: their offset is where the nested unit starts, and
// its members need a table of their own.
inline constexpr Field kDataHeaderFields[] = {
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

inline constexpr Field kVectorHeaderFields[] = {
    FIELD(NqxVectorHeader, attached_record_offset, INT32),
    FIELD(NqxVectorHeader, row_channel, INT16),
    FIELD(NqxVectorHeader, column_channel, INT16),
    FIELD(NqxVectorHeader, row_power, INT16),
    FIELD(NqxVectorHeader, column_power, INT16),
};

// Each of the four texts takes its length from its own member, so their lengths may differ.
inline constexpr Field kChannelHeaderFields[] = {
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

// Like the file header's table, this one has no attached_record_offset, so generic code cannot
// count on finding that name.
inline constexpr Field kScanHeaderFields[] = {
    FIELD(NqxScanHeader, scan_count, INT16),
    FIELD(NqxScanHeader, last_scan_index, INT16),
    FIELD(NqxScanHeader, scan_order, INT16),
    FIELD(NqxScanHeader, scan_var_format, INT16),
    FIELD(NqxScanHeader, scan_var_unit, UNIT),
};

#undef FIELD
#undef TEXT_FIELD

// Declared without a body: a call for a record type that has no specialization compiles but does
// not link.
template <typename Record>
std::span<const Field> fields_of();
// A full specialization is an ordinary function, so it needs inline to be defined in a header that
// several sources include. A new record type needs a table above and a line here. The span refers
// to static storage and does not dangle.
template <> inline std::span<const Field> fields_of<NqxFileHeader>() { return kFileHeaderFields; }
template <> inline std::span<const Field> fields_of<NqxMeasHeader>() { return kMeasHeaderFields; }
template <> inline std::span<const Field> fields_of<NqxDataHeader>() { return kDataHeaderFields; }
template <> inline std::span<const Field> fields_of<NqxVectorHeader>() { return kVectorHeaderFields; }
template <> inline std::span<const Field> fields_of<NqxChannelHeader>() { return kChannelHeaderFields; }
template <> inline std::span<const Field> fields_of<NqxScanHeader>() { return kScanHeaderFields; }

}  // namespace nqx::python
