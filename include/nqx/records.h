// NQX records as they lie in the file: packed, no padding, every field at the
// offset the format gives. The file stores every multi-byte number big-endian;
// in memory the records are held in host order and turned into file order by
// the routines of byte_order.h just before they are written.
#pragma once

#include "nqx/export.h"  // first: it says that nqx needs C++20

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nqx/codes.h"

namespace nqx {

// Record sizes of the current format revision (the scan header: its fixed part).
inline constexpr int32_t NQX_FILE_HEADER_SIZE = 64;
inline constexpr int32_t NQX_MEAS_HEADER_SIZE = 140;
inline constexpr int32_t NQX_DATA_HEADER_SIZE = 134;
inline constexpr int32_t NQX_VECTOR_HEADER_SIZE = 18;
inline constexpr int32_t NQX_CHANNEL_HEADER_SIZE = 192;
inline constexpr int32_t NQX_SCAN_HEADER_SIZE = 36;
inline constexpr int32_t NQX_RECORD_HEADER_SIZE = 6;

inline constexpr int16_t NQX_FORMAT_REVISION = 2;
// The two bytes at the start of every NQX file.
inline constexpr unsigned char NQX_FORMAT_TAG[2] = {0x42, 0x00};
inline constexpr int32_t NQX_FORMAT_TAG_SIZE = 2;
// The file header follows the format tag.
inline constexpr int32_t NQX_FILE_HEADER_AT = NQX_FORMAT_TAG_SIZE;

// -1 marks an absent record or list (-99, an unspecified code: codes.h).
inline constexpr int32_t NQX_ABSENT = -1;

// Bytes per element of a format code; codes not listed count as 4.
NQX_API int32_t element_size(int16_t format);

#pragma pack(push, 1)

// The 6-byte prefix of every record (also the whole head of the x and y data
// records and of extra records).
struct NqxRecordHeader {
  int16_t record_type;
  int32_t record_size;  // the whole record, prefix included
};
static_assert(sizeof(NqxRecordHeader) == 6);
static_assert(offsetof(NqxRecordHeader, record_type) == 0);
static_assert(offsetof(NqxRecordHeader, record_size) == 2);

// The x and y data records: the prefix, then their values.
using NqxXData = NqxRecordHeader;
using NqxYData = NqxRecordHeader;
// A producer-defined record: the prefix, then producer-defined contents.
using NqxExtraRecord = NqxRecordHeader;

// Unit block: label, factor to the base units, exponents in half units
// (index 0 mass, 1 length, 2 time, 3 current, 4-6 unused, 7 plane angle).
struct NqxUnit {
  char label[10];
  float factor;
  int8_t exponents[8];
};
static_assert(sizeof(NqxUnit) == 22);
static_assert(offsetof(NqxUnit, label) == 0);
static_assert(offsetof(NqxUnit, factor) == 10);
static_assert(offsetof(NqxUnit, exponents) == 14);

inline constexpr int NQX_EXPONENT_MASS = 0;
inline constexpr int NQX_EXPONENT_LENGTH = 1;
inline constexpr int NQX_EXPONENT_TIME = 2;
inline constexpr int NQX_EXPONENT_CURRENT = 3;
inline constexpr int NQX_EXPONENT_ANGLE = 7;

// File header (type 10, 64 bytes): the directory of the file. Big-endian in the file.
struct NqxFileHeader {
  int16_t record_type;
  int32_t record_size;
  int16_t format_revision;
  int16_t producer_code;  // NqxProducer
  int16_t year;
  int16_t month_day;    // month * 100 + day
  int16_t hour_minute;  // hour * 100 + minute
  char version_label[8];
  int16_t data_header_count;
  int16_t vector_header_count;
  int16_t channel_header_count;
  int16_t extra_record_count;
  int16_t scan_header_count;
  int16_t x_data_count;
  int32_t data_header_offset;
  int32_t vector_header_offset;
  int32_t channel_header_offset;
  int32_t extra_record_offset;
  int32_t scan_header_offset;
  int32_t x_data_offset;
  int32_t y_data_offset;
};
static_assert(sizeof(NqxFileHeader) == 64);
static_assert(offsetof(NqxFileHeader, record_type) == 0);
static_assert(offsetof(NqxFileHeader, record_size) == 2);
static_assert(offsetof(NqxFileHeader, format_revision) == 6);
static_assert(offsetof(NqxFileHeader, producer_code) == 8);
static_assert(offsetof(NqxFileHeader, year) == 10);
static_assert(offsetof(NqxFileHeader, month_day) == 12);
static_assert(offsetof(NqxFileHeader, hour_minute) == 14);
static_assert(offsetof(NqxFileHeader, version_label) == 16);
static_assert(offsetof(NqxFileHeader, data_header_count) == 24);
static_assert(offsetof(NqxFileHeader, vector_header_count) == 26);
static_assert(offsetof(NqxFileHeader, channel_header_count) == 28);
static_assert(offsetof(NqxFileHeader, extra_record_count) == 30);
static_assert(offsetof(NqxFileHeader, scan_header_count) == 32);
static_assert(offsetof(NqxFileHeader, x_data_count) == 34);
static_assert(offsetof(NqxFileHeader, data_header_offset) == 36);
static_assert(offsetof(NqxFileHeader, vector_header_offset) == 40);
static_assert(offsetof(NqxFileHeader, channel_header_offset) == 44);
static_assert(offsetof(NqxFileHeader, extra_record_offset) == 48);
static_assert(offsetof(NqxFileHeader, scan_header_offset) == 52);
static_assert(offsetof(NqxFileHeader, x_data_offset) == 56);
static_assert(offsetof(NqxFileHeader, y_data_offset) == 60);

// Measurement header (type 11, 140 bytes): the measurement settings. Big-endian in the file.
struct NqxMeasHeader {
  int16_t record_type;
  int32_t record_size;
  int32_t attached_record_offset;
  float center_freq_f;
  float span_f;
  int32_t block_size;
  int16_t zoom_mode;
  int16_t start_index;
  int16_t stop_index;
  int16_t average_type;
  int32_t average_count;
  float overlap;
  char meas_title[60];
  float spare_98;
  double center_freq;  // Hz
  double span;         // Hz
  double spare_118;
  int16_t meas_code;
  int16_t real_time;
  int16_t spare_130;
  double spare_132;
};
static_assert(sizeof(NqxMeasHeader) == 140);
static_assert(offsetof(NqxMeasHeader, record_type) == 0);
static_assert(offsetof(NqxMeasHeader, record_size) == 2);
static_assert(offsetof(NqxMeasHeader, attached_record_offset) == 6);
static_assert(offsetof(NqxMeasHeader, center_freq_f) == 10);
static_assert(offsetof(NqxMeasHeader, span_f) == 14);
static_assert(offsetof(NqxMeasHeader, block_size) == 18);
static_assert(offsetof(NqxMeasHeader, zoom_mode) == 22);
static_assert(offsetof(NqxMeasHeader, start_index) == 24);
static_assert(offsetof(NqxMeasHeader, stop_index) == 26);
static_assert(offsetof(NqxMeasHeader, average_type) == 28);
static_assert(offsetof(NqxMeasHeader, average_count) == 30);
static_assert(offsetof(NqxMeasHeader, overlap) == 34);
static_assert(offsetof(NqxMeasHeader, meas_title) == 38);
static_assert(offsetof(NqxMeasHeader, spare_98) == 98);
static_assert(offsetof(NqxMeasHeader, center_freq) == 102);
static_assert(offsetof(NqxMeasHeader, span) == 110);
static_assert(offsetof(NqxMeasHeader, spare_118) == 118);
static_assert(offsetof(NqxMeasHeader, meas_code) == 126);
static_assert(offsetof(NqxMeasHeader, real_time) == 128);
static_assert(offsetof(NqxMeasHeader, spare_130) == 130);
static_assert(offsetof(NqxMeasHeader, spare_132) == 132);

// Data header (type 12, 134 bytes): one result. Big-endian in the file.
struct NqxDataHeader {
  int16_t record_type;
  int32_t record_size;
  int32_t attached_record_offset;
  char data_label[16];
  int16_t x_domain;   // NqxXDomain
  int16_t data_type;  // NqxDataType
  int16_t point_count;
  int16_t last_valid_index;
  float x_start_f;
  float x_increment_f;
  int16_t x_spacing;
  int16_t x_data_format;
  int16_t x_per_point;
  int16_t y_data_format;
  int16_t y_per_point;
  int16_t y_is_complex;
  int16_t y_is_normalized;
  int16_t y_is_power;
  int16_t y_is_valid;
  int32_t first_vector_index;
  int16_t row_count;
  int16_t column_count;
  NqxUnit x_unit;
  int16_t y_unit_valid;
  NqxUnit y_unit;
  double x_start;
  double x_increment;  // a ratio for logarithmic spacing
  int16_t per_scan;
  int16_t freq_domain_flag;
};
static_assert(sizeof(NqxDataHeader) == 134);
static_assert(offsetof(NqxDataHeader, record_type) == 0);
static_assert(offsetof(NqxDataHeader, record_size) == 2);
static_assert(offsetof(NqxDataHeader, attached_record_offset) == 6);
static_assert(offsetof(NqxDataHeader, data_label) == 10);
static_assert(offsetof(NqxDataHeader, x_domain) == 26);
static_assert(offsetof(NqxDataHeader, data_type) == 28);
static_assert(offsetof(NqxDataHeader, point_count) == 30);
static_assert(offsetof(NqxDataHeader, last_valid_index) == 32);
static_assert(offsetof(NqxDataHeader, x_start_f) == 34);
static_assert(offsetof(NqxDataHeader, x_increment_f) == 38);
static_assert(offsetof(NqxDataHeader, x_spacing) == 42);
static_assert(offsetof(NqxDataHeader, x_data_format) == 44);
static_assert(offsetof(NqxDataHeader, x_per_point) == 46);
static_assert(offsetof(NqxDataHeader, y_data_format) == 48);
static_assert(offsetof(NqxDataHeader, y_per_point) == 50);
static_assert(offsetof(NqxDataHeader, y_is_complex) == 52);
static_assert(offsetof(NqxDataHeader, y_is_normalized) == 54);
static_assert(offsetof(NqxDataHeader, y_is_power) == 56);
static_assert(offsetof(NqxDataHeader, y_is_valid) == 58);
static_assert(offsetof(NqxDataHeader, first_vector_index) == 60);
static_assert(offsetof(NqxDataHeader, row_count) == 64);
static_assert(offsetof(NqxDataHeader, column_count) == 66);
static_assert(offsetof(NqxDataHeader, x_unit) == 68);
static_assert(offsetof(NqxDataHeader, y_unit_valid) == 90);
static_assert(offsetof(NqxDataHeader, y_unit) == 92);
static_assert(offsetof(NqxDataHeader, x_start) == 114);
static_assert(offsetof(NqxDataHeader, x_increment) == 122);
static_assert(offsetof(NqxDataHeader, per_scan) == 130);
static_assert(offsetof(NqxDataHeader, freq_domain_flag) == 132);

// Vector header (type 13, 18 bytes): the channels a vector comes from. Big-endian in the file.
struct NqxVectorHeader {
  int16_t record_type;
  int32_t record_size;
  int32_t attached_record_offset;
  int16_t row_channel;
  int16_t column_channel;  // -1 none
  int16_t row_power;       // exponent times 48
  int16_t column_power;    // exponent times 48
};
static_assert(sizeof(NqxVectorHeader) == 18);
static_assert(offsetof(NqxVectorHeader, record_type) == 0);
static_assert(offsetof(NqxVectorHeader, record_size) == 2);
static_assert(offsetof(NqxVectorHeader, attached_record_offset) == 6);
static_assert(offsetof(NqxVectorHeader, row_channel) == 10);
static_assert(offsetof(NqxVectorHeader, column_channel) == 12);
static_assert(offsetof(NqxVectorHeader, row_power) == 14);
static_assert(offsetof(NqxVectorHeader, column_power) == 16);

// Channel header (type 14, 192 bytes): one input channel. Big-endian in the file.
struct NqxChannelHeader {
  int16_t record_type;
  int32_t record_size;
  int32_t attached_record_offset;
  char channel_label[30];
  char instrument_model[12];
  char aux_label[12];
  int16_t window_type;  // NqxWindowType
  int16_t spare_66;
  float window_bandwidth;  // frequency lines
  float window_decay;
  float window_width;
  float window_power_corr;
  float window_amp_corr;
  int16_t weighting;
  float delay;
  float range;
  int16_t direction;
  int16_t point_number;
  int16_t coupling;
  int16_t overload;
  char internal_unit_label[10];
  NqxUnit eu_unit;
  float eu_scale;
  float spare_142;
  int16_t spare_146;
  int16_t filter_flag;
  int16_t spare_150;
  double spare_152;
  double spare_160;
  double spare_168;
  double spare_176;
  double spare_184;
};
static_assert(sizeof(NqxChannelHeader) == 192);
static_assert(offsetof(NqxChannelHeader, record_type) == 0);
static_assert(offsetof(NqxChannelHeader, record_size) == 2);
static_assert(offsetof(NqxChannelHeader, attached_record_offset) == 6);
static_assert(offsetof(NqxChannelHeader, channel_label) == 10);
static_assert(offsetof(NqxChannelHeader, instrument_model) == 40);
static_assert(offsetof(NqxChannelHeader, aux_label) == 52);
static_assert(offsetof(NqxChannelHeader, window_type) == 64);
static_assert(offsetof(NqxChannelHeader, spare_66) == 66);
static_assert(offsetof(NqxChannelHeader, window_bandwidth) == 68);
static_assert(offsetof(NqxChannelHeader, window_decay) == 72);
static_assert(offsetof(NqxChannelHeader, window_width) == 76);
static_assert(offsetof(NqxChannelHeader, window_power_corr) == 80);
static_assert(offsetof(NqxChannelHeader, window_amp_corr) == 84);
static_assert(offsetof(NqxChannelHeader, weighting) == 88);
static_assert(offsetof(NqxChannelHeader, delay) == 90);
static_assert(offsetof(NqxChannelHeader, range) == 94);
static_assert(offsetof(NqxChannelHeader, direction) == 98);
static_assert(offsetof(NqxChannelHeader, point_number) == 100);
static_assert(offsetof(NqxChannelHeader, coupling) == 102);
static_assert(offsetof(NqxChannelHeader, overload) == 104);
static_assert(offsetof(NqxChannelHeader, internal_unit_label) == 106);
static_assert(offsetof(NqxChannelHeader, eu_unit) == 116);
static_assert(offsetof(NqxChannelHeader, eu_scale) == 138);
static_assert(offsetof(NqxChannelHeader, spare_142) == 142);
static_assert(offsetof(NqxChannelHeader, spare_146) == 146);
static_assert(offsetof(NqxChannelHeader, filter_flag) == 148);
static_assert(offsetof(NqxChannelHeader, spare_150) == 150);
static_assert(offsetof(NqxChannelHeader, spare_152) == 152);
static_assert(offsetof(NqxChannelHeader, spare_160) == 160);
static_assert(offsetof(NqxChannelHeader, spare_168) == 168);
static_assert(offsetof(NqxChannelHeader, spare_176) == 176);
static_assert(offsetof(NqxChannelHeader, spare_184) == 184);

// Scan header (type 15), its 36-byte fixed part; the scan values follow it in
// the file. Big-endian in the file.
struct NqxScanHeader {
  int16_t record_type;
  int32_t record_size;  // 36 + the bytes of the scan values
  int16_t scan_count;
  int16_t last_scan_index;
  int16_t scan_order;  // 0 by data header, 1 scan-major
  int16_t scan_var_format;
  NqxUnit scan_var_unit;
};
static_assert(sizeof(NqxScanHeader) == 36);
static_assert(offsetof(NqxScanHeader, record_type) == 0);
static_assert(offsetof(NqxScanHeader, record_size) == 2);
static_assert(offsetof(NqxScanHeader, scan_count) == 6);
static_assert(offsetof(NqxScanHeader, last_scan_index) == 8);
static_assert(offsetof(NqxScanHeader, scan_order) == 10);
static_assert(offsetof(NqxScanHeader, scan_var_format) == 12);
static_assert(offsetof(NqxScanHeader, scan_var_unit) == 14);

#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<NqxRecordHeader>);
static_assert(std::is_trivially_copyable_v<NqxUnit>);
static_assert(std::is_trivially_copyable_v<NqxFileHeader>);
static_assert(std::is_trivially_copyable_v<NqxMeasHeader>);
static_assert(std::is_trivially_copyable_v<NqxDataHeader>);
static_assert(std::is_trivially_copyable_v<NqxVectorHeader>);
static_assert(std::is_trivially_copyable_v<NqxChannelHeader>);
static_assert(std::is_trivially_copyable_v<NqxScanHeader>);

}  // namespace nqx
