/*
 * Fills the six NQX records with a consistent set of starting values that a caller can then
 * overwrite. The functions don't call one another, but their numbers depend on each other: counts
 * and offsets in the file header describe one header of each basic kind, and the axis in the data
 * header spans the same range as the measurement header. Each function also writes the record's
 * own type and size.
 */
#include "nqx/defaults.h"

#include <cstring>

#include "nqx/file_layout.h"
#include "nqx/units.h"

namespace nqx {

// The defaults describe one data header with one vector of 513 complex float
// points from one channel: a linear spectrum. Every value is exact in its type.

void init_file_header(NqxFileHeader* h) {
  h->record_type = NQX_FILE_HEADER;
  h->record_size = NQX_FILE_HEADER_SIZE;
  h->format_revision = NQX_FORMAT_REVISION;
  h->producer_code = NQX_UNSPECIFIED;
  h->year = 0;
  h->month_day = 0;
  h->hour_minute = 0;
  // Writes only the blank and its NUL. The rest of the text field keeps what the caller left
  // there, which is why the record has to be cleared first.
  std::strcpy(h->version_label, " ");
  h->data_header_count = 1;
  h->vector_header_count = 1;
  h->channel_header_count = 1;
  h->extra_record_count = 0;
  h->scan_header_count = 0;
  h->x_data_count = 0;
  h->data_header_offset = NQX_DATA_HEADER_AT;
  h->vector_header_offset = NQX_VECTOR_HEADER_AT;
  h->channel_header_offset = NQX_CHANNEL_HEADER_AT;
  // These three offsets go with the zero counts above: an entry that counts nothing points
  // nowhere.
  h->extra_record_offset = NQX_ABSENT;
  h->scan_header_offset = NQX_ABSENT;
  h->x_data_offset = NQX_ABSENT;
  // The y data starts where the channel headers end. The argument is the channel header count set
  // above, so the two must change together.
  h->y_data_offset = channel_headers_end(1);
}

void init_meas_header(NqxMeasHeader* h) {
  h->record_type = NQX_MEAS_HEADER;
  h->record_size = NQX_MEAS_HEADER_SIZE;
  h->attached_record_offset = NQX_ABSENT;
  h->center_freq_f = 32768.0f;
  h->span_f = 65536.0f;
  h->block_size = 1024;
  h->zoom_mode = 0;
  h->start_index = 0;
  h->stop_index = 400;
  h->average_type = 0;
  h->average_count = 10;
  h->overlap = 0.0f;
  std::strcpy(h->meas_title, " ");
  h->spare_98 = 0.0f;
  // Repeats center_freq_f and span_f in double precision. Both are powers of two, so the pair
  // agrees exactly.
  h->center_freq = 32768.0;
  h->span = 65536.0;
  h->spare_118 = 0.0;
  h->meas_code = NQX_UNSPECIFIED;
  h->real_time = 0;
  h->spare_130 = NQX_UNSPECIFIED;
  h->spare_132 = 0.0;
}

void init_data_header(NqxDataHeader* h) {
  h->record_type = NQX_DATA_HEADER;
  h->record_size = NQX_DATA_HEADER_SIZE;
  h->attached_record_offset = NQX_ABSENT;
  std::strcpy(h->data_label, "Linear Spectral");
  h->x_domain = NQX_DOMAIN_FREQUENCY;
  h->data_type = NQX_TYPE_LINEAR_SPECTRUM;
  h->point_count = 513;
  // The index of the last point, one less than point_count: 513 - 1 = 512.
  h->last_valid_index = 512;
  h->x_start_f = 0.0f;
  // With 513 points from 0, the last lies at 512 * 128 = 65536, the span in the measurement
  // header.
  h->x_increment_f = 128.0f;
  h->x_spacing = NQX_X_LINEAR;
  h->x_data_format = NQX_FORMAT_FLOAT32;
  h->x_per_point = 1;
  h->y_data_format = NQX_FORMAT_FLOAT32;
  h->y_per_point = 1;
  h->y_is_complex = 1;
  h->y_is_normalized = 0;
  h->y_is_power = 0;
  h->y_is_valid = 1;
  h->first_vector_index = 0;
  h->row_count = 1;
  h->column_count = 1;
  set_unit(&h->x_unit, UNIT_HZ);
  h->y_unit_valid = 0;
  set_unit(&h->y_unit, UNIT_NONE);
  // The same axis as x_start_f and x_increment_f, in double precision. A caller that changes one
  // pair must change the other.
  h->x_start = 0.0;
  h->x_increment = 128.0;
  h->per_scan = 1;
  h->freq_domain_flag = 1;
}

void init_vector_header(NqxVectorHeader* h) {
  h->record_type = NQX_VECTOR_HEADER;
  h->record_size = NQX_VECTOR_HEADER_SIZE;
  h->attached_record_offset = NQX_ABSENT;
  h->row_channel = 0;
  // Not a channel index: the vector comes from row channel 0 alone.
  h->column_channel = -1;
  h->row_power = 0;
  h->column_power = 0;
}

void init_channel_header(NqxChannelHeader* h) {
  h->record_type = NQX_CHANNEL_HEADER;
  h->record_size = NQX_CHANNEL_HEADER_SIZE;
  h->attached_record_offset = NQX_ABSENT;
  std::strcpy(h->channel_label, " ");
  std::strcpy(h->instrument_model, " ");
  std::strcpy(h->aux_label, " ");
  h->window_type = NQX_WINDOW_HANNING;
  h->spare_66 = 0;
  h->window_bandwidth = 1.0f;
  h->window_decay = 1.0f;
  h->window_width = 1.0f;
  h->window_power_corr = 1.5f;
  h->window_amp_corr = 1.0f;
  h->weighting = 0;
  h->delay = 0.0f;
  h->range = 0.0f;
  h->direction = 0;
  h->point_number = 0;
  h->coupling = 0;
  h->overload = 0;
  std::strcpy(h->internal_unit_label, "V");
  set_unit(&h->eu_unit, UNIT_V);
  // A scale of one leaves values unchanged, as the internal label and the unit block both say V.
  h->eu_scale = 1.0f;
  h->spare_142 = 1000000.0f;
  h->spare_146 = 0;
  h->filter_flag = 1;
  h->spare_150 = 0;
  h->spare_152 = 1.0;
  h->spare_160 = 0.0;
  h->spare_168 = 0.0;
  h->spare_176 = 0.0;
  h->spare_184 = 0.0;
}

void init_scan_header(NqxScanHeader* h) {
  h->record_type = NQX_SCAN_HEADER;
  h->record_size = NQX_SCAN_HEADER_SIZE;
  h->scan_count = 10;
  // Again one less than the count: 10 - 1 = 9.
  h->last_scan_index = 9;
  h->scan_order = 0;
  h->scan_var_format = NQX_FORMAT_FLOAT32;
  set_unit(&h->scan_var_unit, UNIT_RPM);
}

}  // namespace nqx
