#include "nqx/byte_order.h"

#include <bit>
#include <cstring>
#include <limits>

namespace nqx {

void reverse_bytes(void* destination, const void* source, size_t count) {
  unsigned char buffer[16];
  unsigned char* out = static_cast<unsigned char*>(destination);
  const unsigned char* in = static_cast<const unsigned char*>(source);
  if (count <= sizeof buffer) {
    // Through a copy, so that destination and source may be the same field.
    std::memcpy(buffer, in, count);
    for (size_t i = 0; i < count; ++i) out[count - 1 - i] = buffer[i];
    return;
  }
  for (size_t i = 0; i < count; ++i) out[count - 1 - i] = in[i];
}

int16_t swap16_value(int16_t value) {
  return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
}

int32_t swap32_value(int32_t value) {
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}

float swap_float_value(float value) {
  return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}

double swap_double_value(double value) {
  return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
}

void swap16_in_place(void* field) {
  uint16_t v;
  std::memcpy(&v, field, 2);
  v = __builtin_bswap16(v);
  std::memcpy(field, &v, 2);
}

void swap32_in_place(void* field) {
  uint32_t v;
  std::memcpy(&v, field, 4);
  v = __builtin_bswap32(v);
  std::memcpy(field, &v, 4);
}

float swap_float_in_place(void* field) {
  static const unsigned char kNegativeNan[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const unsigned char kPositiveNan[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  uint32_t bits;
  if (std::memcmp(field, kNegativeNan, 4) == 0) {
    bits = std::bit_cast<uint32_t>(-std::numeric_limits<float>::max());
  } else if (std::memcmp(field, kPositiveNan, 4) == 0) {
    bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  } else {
    std::memcpy(&bits, field, 4);
    bits = __builtin_bswap32(bits);
  }
  std::memcpy(field, &bits, 4);
  return std::bit_cast<float>(bits);
}

double swap_double_in_place(void* field) {
  uint64_t v;
  std::memcpy(&v, field, 8);
  v = __builtin_bswap64(v);
  std::memcpy(field, &v, 8);
  return std::bit_cast<double>(v);
}

void swap_record_header(NqxRecordHeader* header) {
  swap16_in_place(&header->record_type);
  swap32_in_place(&header->record_size);
}

void swap_file_header(NqxFileHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap16_in_place(&h->format_revision);
  swap16_in_place(&h->producer_code);
  swap16_in_place(&h->year);
  swap16_in_place(&h->month_day);
  swap16_in_place(&h->hour_minute);
  swap16_in_place(&h->data_header_count);
  swap16_in_place(&h->vector_header_count);
  swap16_in_place(&h->channel_header_count);
  swap16_in_place(&h->extra_record_count);
  swap16_in_place(&h->scan_header_count);
  swap16_in_place(&h->x_data_count);
  swap32_in_place(&h->data_header_offset);
  swap32_in_place(&h->vector_header_offset);
  swap32_in_place(&h->channel_header_offset);
  swap32_in_place(&h->extra_record_offset);
  swap32_in_place(&h->scan_header_offset);
  swap32_in_place(&h->x_data_offset);
  swap32_in_place(&h->y_data_offset);
}

void swap_meas_header(NqxMeasHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap32_in_place(&h->attached_record_offset);
  swap_float_in_place(&h->center_freq_f);
  swap_float_in_place(&h->span_f);
  swap32_in_place(&h->block_size);
  swap16_in_place(&h->zoom_mode);
  swap16_in_place(&h->start_index);
  swap16_in_place(&h->stop_index);
  swap16_in_place(&h->average_type);
  swap32_in_place(&h->average_count);
  swap_float_in_place(&h->overlap);
  swap_float_in_place(&h->spare_98);
  swap_double_in_place(&h->center_freq);
  swap_double_in_place(&h->span);
  swap_double_in_place(&h->spare_118);
  swap16_in_place(&h->meas_code);
  swap16_in_place(&h->real_time);
  swap16_in_place(&h->spare_130);
  swap_double_in_place(&h->spare_132);
}

void swap_data_header(NqxDataHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap32_in_place(&h->attached_record_offset);
  swap16_in_place(&h->x_domain);
  swap16_in_place(&h->data_type);
  swap16_in_place(&h->point_count);
  swap16_in_place(&h->last_valid_index);
  swap_float_in_place(&h->x_start_f);
  swap_float_in_place(&h->x_increment_f);
  swap16_in_place(&h->x_spacing);
  swap16_in_place(&h->x_data_format);
  swap16_in_place(&h->x_per_point);
  swap16_in_place(&h->y_data_format);
  swap16_in_place(&h->y_per_point);
  swap16_in_place(&h->y_is_complex);
  swap16_in_place(&h->y_is_normalized);
  swap16_in_place(&h->y_is_power);
  swap16_in_place(&h->y_is_valid);
  swap32_in_place(&h->first_vector_index);
  swap16_in_place(&h->row_count);
  swap16_in_place(&h->column_count);
  swap_float_in_place(&h->x_unit.factor);
  swap16_in_place(&h->y_unit_valid);
  swap_float_in_place(&h->y_unit.factor);
  swap_double_in_place(&h->x_start);
  swap_double_in_place(&h->x_increment);
  swap16_in_place(&h->per_scan);
  swap16_in_place(&h->freq_domain_flag);
}

void swap_vector_header(NqxVectorHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap32_in_place(&h->attached_record_offset);
  swap16_in_place(&h->row_channel);
  swap16_in_place(&h->column_channel);
  swap16_in_place(&h->row_power);
  swap16_in_place(&h->column_power);
}

void swap_channel_header(NqxChannelHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap32_in_place(&h->attached_record_offset);
  swap16_in_place(&h->window_type);
  swap16_in_place(&h->spare_66);
  swap_float_in_place(&h->window_bandwidth);
  swap_float_in_place(&h->window_decay);
  swap_float_in_place(&h->window_width);
  swap_float_in_place(&h->window_power_corr);
  swap_float_in_place(&h->window_amp_corr);
  swap16_in_place(&h->weighting);
  swap_float_in_place(&h->delay);
  swap_float_in_place(&h->range);
  swap16_in_place(&h->direction);
  swap16_in_place(&h->point_number);
  swap16_in_place(&h->coupling);
  swap16_in_place(&h->overload);
  swap_float_in_place(&h->eu_unit.factor);
  swap_float_in_place(&h->eu_scale);
  swap_float_in_place(&h->spare_142);
  swap16_in_place(&h->spare_146);
  swap16_in_place(&h->filter_flag);
  swap16_in_place(&h->spare_150);
  swap_double_in_place(&h->spare_152);
  swap_double_in_place(&h->spare_160);
  swap_double_in_place(&h->spare_168);
  swap_double_in_place(&h->spare_176);
  swap_double_in_place(&h->spare_184);
}

void swap_scan_header(NqxScanHeader* h) {
  swap16_in_place(&h->record_type);
  swap32_in_place(&h->record_size);
  swap16_in_place(&h->scan_count);
  swap16_in_place(&h->last_scan_index);
  swap16_in_place(&h->scan_order);
  swap16_in_place(&h->scan_var_format);
  swap_float_in_place(&h->scan_var_unit.factor);
}

int16_t load16(const void* field) {
  int16_t v;
  std::memcpy(&v, field, 2);
  return v;
}
int32_t load32(const void* field) {
  int32_t v;
  std::memcpy(&v, field, 4);
  return v;
}
float load_float(const void* field) {
  float v;
  std::memcpy(&v, field, 4);
  return v;
}
double load_double(const void* field) {
  double v;
  std::memcpy(&v, field, 8);
  return v;
}
void store16(void* field, int16_t value) { std::memcpy(field, &value, 2); }
void store32(void* field, int32_t value) { std::memcpy(field, &value, 4); }
void store_float(void* field, float value) { std::memcpy(field, &value, 4); }
void store_double(void* field, double value) { std::memcpy(field, &value, 8); }

int16_t load_be16(const void* field) { return swap16_value(load16(field)); }
int32_t load_be32(const void* field) { return swap32_value(load32(field)); }
float load_be_float(const void* field) {
  uint32_t bits;
  std::memcpy(&bits, field, 4);
  return std::bit_cast<float>(__builtin_bswap32(bits));
}
double load_be_double(const void* field) {
  uint64_t bits;
  std::memcpy(&bits, field, 8);
  return std::bit_cast<double>(__builtin_bswap64(bits));
}

}  // namespace nqx
