// The six records of a 48270D trace file as the converter holds them: packed,
// every field at the offset the file gives it. The binary form stores every
// multi-byte number big-endian; in memory the records are in host order.
//
// Each record also has a field table that names its fields in file order with
// their printed labels; the reader, the byte order, the listing and the
// fixture builder all walk that table, so a field's width, offset and label
// live in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nqx/fields.h"

namespace trace {

// Record and file type numbers (significant part in the upper 16 bits).
inline constexpr int32_t TRACE_FILE_TYPE = 0x00040000;
inline constexpr int32_t TRACE_COMPLETE_RESULT_TYPE = 0x00040000;
inline constexpr int32_t TRACE_VECTOR_TYPE = 0x07020000;
inline constexpr int32_t TRACE_MEASUREMENT_TYPE = 0x05020000;
inline constexpr int32_t TRACE_CHANNEL_TYPE = 0x06020000;
inline constexpr int32_t TRACE_DISPLAY_TYPE = 0x0A010000;

// file_encoding of the two forms.
inline constexpr int16_t TRACE_BINARY_ENCODING = 0x0501;
inline constexpr int16_t TRACE_TEXT_ENCODING = 0x0502;

// The converter holds at most this many channel headers.
inline constexpr int TRACE_MAX_CHANNELS = 2;

#pragma pack(push, 1)

// File header (16 bytes): the form and type of the file.
struct TraceFileHeader {
  int16_t system_id;
  int16_t file_encoding;
  int16_t version_number_major;
  int16_t version_number_minor;
  int32_t file_type;
  int32_t record_length;  // binary form: distance to the complete result record
};
static_assert(sizeof(TraceFileHeader) == 16);
static_assert(offsetof(TraceFileHeader, system_id) == 0);
static_assert(offsetof(TraceFileHeader, file_encoding) == 2);
static_assert(offsetof(TraceFileHeader, version_number_major) == 4);
static_assert(offsetof(TraceFileHeader, version_number_minor) == 6);
static_assert(offsetof(TraceFileHeader, file_type) == 8);
static_assert(offsetof(TraceFileHeader, record_length) == 12);

// Complete result record (28 bytes): counts the records that follow.
struct TraceCompleteResultRecord {
  int32_t record_type;
  int32_t record_length;
  int32_t total_records_referenced;
  int32_t num_of_vector_records;
  int32_t num_of_meas_header_records;
  int32_t num_of_chan_header_records;  // low 16 bits used as a signed count
  int32_t num_of_disp_header_records;
};
static_assert(sizeof(TraceCompleteResultRecord) == 28);
static_assert(offsetof(TraceCompleteResultRecord, record_type) == 0);
static_assert(offsetof(TraceCompleteResultRecord, record_length) == 4);
static_assert(offsetof(TraceCompleteResultRecord, total_records_referenced) == 8);
static_assert(offsetof(TraceCompleteResultRecord, num_of_vector_records) == 12);
static_assert(offsetof(TraceCompleteResultRecord, num_of_meas_header_records) == 16);
static_assert(offsetof(TraceCompleteResultRecord, num_of_chan_header_records) == 20);
static_assert(offsetof(TraceCompleteResultRecord, num_of_disp_header_records) == 24);

// Vector record (248 bytes): describes the trace; its values follow it.
struct TraceVectorRecord {
  int32_t record_type;
  int32_t record_length;  // binary form: up to the measurement header, values included
  int32_t total_record_reference_count;
  int16_t num_of_points;
  char trace_label[80];
  int16_t num_of_x_axis_values_per_point;
  char x_axis_domain_label[40];
  char x_axis_unit_label[16];
  double x_axis_start_point;
  double x_axis_increment_between_points;
  int16_t num_of_y_axis_values_per_point;  // 1 real, 2 complex
  char y_axis_domain_label[40];
  char y_axis_unit_label[16];
  double y_axis_start_point;
  double y_axis_increment_between_points;
  int16_t vector_data_format;  // binary form: 1 float values, else double
  int32_t data_start_offset;
};
static_assert(sizeof(TraceVectorRecord) == 248);
static_assert(offsetof(TraceVectorRecord, record_type) == 0);
static_assert(offsetof(TraceVectorRecord, record_length) == 4);
static_assert(offsetof(TraceVectorRecord, total_record_reference_count) == 8);
static_assert(offsetof(TraceVectorRecord, num_of_points) == 12);
static_assert(offsetof(TraceVectorRecord, trace_label) == 14);
static_assert(offsetof(TraceVectorRecord, num_of_x_axis_values_per_point) == 94);
static_assert(offsetof(TraceVectorRecord, x_axis_domain_label) == 96);
static_assert(offsetof(TraceVectorRecord, x_axis_unit_label) == 136);
static_assert(offsetof(TraceVectorRecord, x_axis_start_point) == 152);
static_assert(offsetof(TraceVectorRecord, x_axis_increment_between_points) == 160);
static_assert(offsetof(TraceVectorRecord, num_of_y_axis_values_per_point) == 168);
static_assert(offsetof(TraceVectorRecord, y_axis_domain_label) == 170);
static_assert(offsetof(TraceVectorRecord, y_axis_unit_label) == 210);
static_assert(offsetof(TraceVectorRecord, y_axis_start_point) == 226);
static_assert(offsetof(TraceVectorRecord, y_axis_increment_between_points) == 234);
static_assert(offsetof(TraceVectorRecord, vector_data_format) == 242);
static_assert(offsetof(TraceVectorRecord, data_start_offset) == 244);

// Measurement header (98 bytes): how the trace was measured.
struct TraceMeasurementHeader {
  int32_t record_type;
  int32_t record_length;
  int32_t total_record_reference_count;
  int16_t data_type;
  int16_t x_axis_domain;
  int16_t zoom_mode;        // 0 baseband
  double center_frequency;  // Hz
  double frequency_span;    // Hz
  double start_frequency_time;
  double end_frequency_time;
  int32_t time_record_block_size;
  int32_t num_of_first_point_with_valid_data;
  int32_t num_of_last_point_with_valid_data;
  int16_t measurement_mode;
  int32_t time_stamp;  // hour * 10000 + minute * 100 + second
  int32_t date_stamp;  // month * 10000 + day * 100 + two-digit year
  int16_t averaging_type;
  int32_t num_of_averages;
  int16_t averaging_state;
  int16_t exp_averaging_state;
  int16_t num_of_channels;
  int16_t channel;  // from 1
  int8_t frequency_pair_used;
  int8_t math_overflow_during_measurement;
  int8_t measurement_occurred_in_real_time;
  int8_t data_before_fft;
  double reference_impedance_for_dbm_units;
};
static_assert(sizeof(TraceMeasurementHeader) == 98);
static_assert(offsetof(TraceMeasurementHeader, record_type) == 0);
static_assert(offsetof(TraceMeasurementHeader, record_length) == 4);
static_assert(offsetof(TraceMeasurementHeader, total_record_reference_count) == 8);
static_assert(offsetof(TraceMeasurementHeader, data_type) == 12);
static_assert(offsetof(TraceMeasurementHeader, x_axis_domain) == 14);
static_assert(offsetof(TraceMeasurementHeader, zoom_mode) == 16);
static_assert(offsetof(TraceMeasurementHeader, center_frequency) == 18);
static_assert(offsetof(TraceMeasurementHeader, frequency_span) == 26);
static_assert(offsetof(TraceMeasurementHeader, start_frequency_time) == 34);
static_assert(offsetof(TraceMeasurementHeader, end_frequency_time) == 42);
static_assert(offsetof(TraceMeasurementHeader, time_record_block_size) == 50);
static_assert(offsetof(TraceMeasurementHeader, num_of_first_point_with_valid_data) == 54);
static_assert(offsetof(TraceMeasurementHeader, num_of_last_point_with_valid_data) == 58);
static_assert(offsetof(TraceMeasurementHeader, measurement_mode) == 62);
static_assert(offsetof(TraceMeasurementHeader, time_stamp) == 64);
static_assert(offsetof(TraceMeasurementHeader, date_stamp) == 68);
static_assert(offsetof(TraceMeasurementHeader, averaging_type) == 72);
static_assert(offsetof(TraceMeasurementHeader, num_of_averages) == 74);
static_assert(offsetof(TraceMeasurementHeader, averaging_state) == 78);
static_assert(offsetof(TraceMeasurementHeader, exp_averaging_state) == 80);
static_assert(offsetof(TraceMeasurementHeader, num_of_channels) == 82);
static_assert(offsetof(TraceMeasurementHeader, channel) == 84);
static_assert(offsetof(TraceMeasurementHeader, frequency_pair_used) == 86);
static_assert(offsetof(TraceMeasurementHeader, math_overflow_during_measurement) == 87);
static_assert(offsetof(TraceMeasurementHeader, measurement_occurred_in_real_time) == 88);
static_assert(offsetof(TraceMeasurementHeader, data_before_fft) == 89);
static_assert(offsetof(TraceMeasurementHeader, reference_impedance_for_dbm_units) == 90);

// Channel header (68 bytes): one input channel.
struct TraceChannelHeader {
  int32_t record_type;
  int32_t record_length;
  int32_t total_record_reference_count;
  double time_record_overlap_per_average;
  int16_t overloads_occurred;
  int16_t input_coupling;
  double input_range;
  int16_t windowing_function;
  char channel_name[16];
  double force_exp_window_decay;
  double force_window_width;
  int16_t input_grounding;
};
static_assert(sizeof(TraceChannelHeader) == 68);
static_assert(offsetof(TraceChannelHeader, record_type) == 0);
static_assert(offsetof(TraceChannelHeader, record_length) == 4);
static_assert(offsetof(TraceChannelHeader, total_record_reference_count) == 8);
static_assert(offsetof(TraceChannelHeader, time_record_overlap_per_average) == 12);
static_assert(offsetof(TraceChannelHeader, overloads_occurred) == 20);
static_assert(offsetof(TraceChannelHeader, input_coupling) == 22);
static_assert(offsetof(TraceChannelHeader, input_range) == 24);
static_assert(offsetof(TraceChannelHeader, windowing_function) == 32);
static_assert(offsetof(TraceChannelHeader, channel_name) == 34);
static_assert(offsetof(TraceChannelHeader, force_exp_window_decay) == 50);
static_assert(offsetof(TraceChannelHeader, force_window_width) == 58);
static_assert(offsetof(TraceChannelHeader, input_grounding) == 66);

// Display header (156 bytes): how the trace was shown, with its unit.
struct TraceDisplayHeader {
  int32_t record_type;
  int32_t record_length;
  int32_t total_record_reference_count;
  int16_t coordinate_type;
  int8_t data_labeling;
  int8_t x_axis_scaling;
  char y_axis_eu_label[16];  // empty when the values have no engineering unit
  double internal_to_eu_conversion_factor;
  int8_t data_valid;
  int16_t reserved;  // at an odd offset
  int8_t reference_level_tracking;
  char internal_units_label_y_axis_per_div[16];
  char eu_label_y_axis_per_div[16];
  double internal_to_eu_conversion_factor_y_axis_per_div;
  double y_axis_per_div_value;
  char internal_units_label_y_axis_per_ref[16];
  char eu_label_y_axis_per_ref[16];
  double internal_to_eu_conversion_factor_y_axis_per_ref;
  double y_axis_top_value;
  double y_axis_center_value;
  double y_axis_bottom_value;
};
static_assert(sizeof(TraceDisplayHeader) == 156);
static_assert(offsetof(TraceDisplayHeader, record_type) == 0);
static_assert(offsetof(TraceDisplayHeader, record_length) == 4);
static_assert(offsetof(TraceDisplayHeader, total_record_reference_count) == 8);
static_assert(offsetof(TraceDisplayHeader, coordinate_type) == 12);
static_assert(offsetof(TraceDisplayHeader, data_labeling) == 14);
static_assert(offsetof(TraceDisplayHeader, x_axis_scaling) == 15);
static_assert(offsetof(TraceDisplayHeader, y_axis_eu_label) == 16);
static_assert(offsetof(TraceDisplayHeader, internal_to_eu_conversion_factor) == 32);
static_assert(offsetof(TraceDisplayHeader, data_valid) == 40);
static_assert(offsetof(TraceDisplayHeader, reserved) == 41);
static_assert(offsetof(TraceDisplayHeader, reference_level_tracking) == 43);
static_assert(offsetof(TraceDisplayHeader, internal_units_label_y_axis_per_div) == 44);
static_assert(offsetof(TraceDisplayHeader, eu_label_y_axis_per_div) == 60);
static_assert(offsetof(TraceDisplayHeader, internal_to_eu_conversion_factor_y_axis_per_div) == 76);
static_assert(offsetof(TraceDisplayHeader, y_axis_per_div_value) == 84);
static_assert(offsetof(TraceDisplayHeader, internal_units_label_y_axis_per_ref) == 92);
static_assert(offsetof(TraceDisplayHeader, eu_label_y_axis_per_ref) == 108);
static_assert(offsetof(TraceDisplayHeader, internal_to_eu_conversion_factor_y_axis_per_ref) == 124);
static_assert(offsetof(TraceDisplayHeader, y_axis_top_value) == 132);
static_assert(offsetof(TraceDisplayHeader, y_axis_center_value) == 140);
static_assert(offsetof(TraceDisplayHeader, y_axis_bottom_value) == 148);

#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<TraceFileHeader>);
static_assert(std::is_trivially_copyable_v<TraceCompleteResultRecord>);
static_assert(std::is_trivially_copyable_v<TraceVectorRecord>);
static_assert(std::is_trivially_copyable_v<TraceMeasurementHeader>);
static_assert(std::is_trivially_copyable_v<TraceChannelHeader>);
static_assert(std::is_trivially_copyable_v<TraceDisplayHeader>);

// The field table of each record (the form of nqx/fields.h), each field with
// the label the listing prints: its width in the binary form, its reader in
// the text form ("%d" for 8 and 16 bits, "%ld" for 32 bits, "%lf" for
// doubles, a line of its own for text) and its line in the listing follow
// from its kind. The table's name is the title of the record's listing.
extern const nqx::RecordFields TRACE_FILE_HEADER_LAYOUT;
extern const nqx::RecordFields TRACE_COMPLETE_RESULT_LAYOUT;
extern const nqx::RecordFields TRACE_VECTOR_LAYOUT;
extern const nqx::RecordFields TRACE_MEASUREMENT_LAYOUT;
extern const nqx::RecordFields TRACE_CHANNEL_LAYOUT;
extern const nqx::RecordFields TRACE_DISPLAY_LAYOUT;

}  // namespace trace
