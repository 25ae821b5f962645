#include "register/writing.h"

#include <cmath>

#include "frame/errors.h"
#include "nqx/byte_order.h"
#include "register/listing.h"

namespace reg {

using namespace frame;
using namespace nqx;

namespace {

struct Destination {
  FILE* file;
  const char* name;
};

void seek_to(const Destination& out, long position) {
  if (std::fseek(out.file, position, SEEK_SET) != 0) fatal_error(ERR_FILE, out.name);
}

void write_block(const Destination& out, const void* data, size_t size) {
  if (std::fwrite(data, size, 1, out.file) != 1) fatal_error(ERR_FILE, out.name);
}

// Each record is converted in a scratch copy, so that the run's records stay in host order.
template <typename Record>
void write_record(const Destination& out, Record record, void (*to_file_order)(Record*)) {
  to_file_order(&record);
  write_block(out, &record, sizeof record);
}
void write_extra_record(const Destination& out, RegisterAttachedRecord record) {
  swap16_in_place(&record.record_type);
  swap32_in_place(&record.record_size);
  for (int i = 0; i < 5; ++i) swap16_in_place(&record.values[i]);
  write_block(out, &record, sizeof record);
}
void write_scan_header(const Destination& out, NqxScanHeader header) {
  swap_scan_header(&header);
  write_block(out, &header, sizeof header);
}
void write_y_data_prefix(const Destination& out, NqxYData prefix) {
  swap16_in_place(&prefix.record_type);
  swap32_in_place(&prefix.record_size);
  write_block(out, &prefix, sizeof prefix);
}

// The 99 scan values 1.0 to 99.0, as one block.
void write_scan_values(const Destination& out) {
  unsigned char block[NQX_SCAN_VALUE_COUNT * 4];
  for (int i = 0; i < NQX_SCAN_VALUE_COUNT; ++i) {
    store_float(block + 4 * i, static_cast<float>(i + 1));
    swap_float_in_place(block + 4 * i);
  }
  write_block(out, block, sizeof block);
}

// Prints and writes one point: y0 alone, or y0 and y1.
void emit_point(const Destination& out, float y0, float y1, int count) {
  if (count == 1) {
    print_values(y0);
  } else {
    print_values(y0, y1);
  }
  unsigned char bytes[8];
  store_float(bytes, y0);
  store_float(bytes + 4, y1);
  swap_float_in_place(bytes);
  swap_float_in_place(bytes + 4);
  if (std::fwrite(bytes, 4, static_cast<size_t>(count), out.file) != static_cast<size_t>(count))
    fatal_error(ERR_FILE, out.name);
}

// What turns the words of one entry into the values of its scan.
struct ValueScaling {
  double data_scale;
  double power_bin_width;
  double xf, xo, yf, yo;
  unsigned weighting;
  int16_t data_type;
};

ValueScaling value_scaling(const RegisterNqxRecords& records, const RegisterEntry& entry) {
  const double root_two = std::sqrt(2.0);
  const NqxChannelHeader& channel = records.channel_headers[0];
  ValueScaling s{};
  s.data_type = records.data_header.data_type;
  s.data_scale = entry_eu_scale(entry);
  if (s.data_type == NQX_TYPE_LINEAR_SPECTRUM) {
    s.data_scale = s.data_scale * root_two / static_cast<double>(channel.window_amp_corr);
  } else if (s.data_type == NQX_TYPE_AUTO_POWER) {
    s.data_scale = s.data_scale * root_two / static_cast<double>(channel.window_power_corr);
    s.power_bin_width = records.meas_header.span / records.data_header.point_count;
  } else if (s.data_type == NQX_TYPE_FULL_OCTAVE || s.data_type == NQX_TYPE_THIRD_OCTAVE) {
    s.data_scale = s.data_scale * root_two;
  }
  s.xf = le_double(&entry.graph_header.xf);
  s.xo = le_double(&entry.graph_header.xo);
  s.yf = le_double(&entry.graph_header.yf);
  s.yo = le_double(&entry.graph_header.yo);
  s.weighting = state_field(entry.state, STATE_WEIGHTING);
  return s;
}

// The point of source word j (which exists): scaled, integrated, squared.
void data_point(const ValueScaling& s, const RegisterEntry& entry, int j, float* y0, float* y1) {
  *y0 = static_cast<float>(entry.real_values[j] * s.yf * s.data_scale + s.yo);
  *y1 = static_cast<float>(entry.imag_values[j] * s.yf * s.data_scale + s.yo);
  if ((s.weighting == 1 || s.weighting == 2) && (s.data_type == NQX_TYPE_LINEAR_SPECTRUM || s.data_type == NQX_TYPE_AUTO_POWER)) {
    const double f = j * s.xf + s.xo;
    double w = f * 6.283185308;
    if (s.weighting == 2) w = w * w;
    if (w == 0.0) {
      *y0 = 0.0f;
      *y1 = 0.0f;
    } else {
      *y0 = static_cast<float>(*y0 / w);
      *y1 = static_cast<float>(*y1 / w);
    }
  }
  if (s.data_type == NQX_TYPE_AUTO_POWER) {
    *y0 = static_cast<float>((static_cast<double>(*y1) * *y1 + static_cast<double>(*y0) * *y0) * s.power_bin_width);
  } else if (s.data_type == NQX_TYPE_FULL_OCTAVE || s.data_type == NQX_TYPE_THIRD_OCTAVE) {
    *y0 = static_cast<float>(static_cast<double>(*y0) * *y0);
  }
}

// Writes exactly point_count points: empty ones outside the bins that carry
// data, and 0.0 for a bin whose source word lies beyond the entry's words.
void write_values(const Destination& out, const RegisterNqxRecords& records, const RegisterEntry& entry,
                  int values_per_point) {
  const ValueScaling s = value_scaling(records, entry);
  const NqxDataHeader& data = records.data_header;
  const int n = data.point_count;
  const bool banded = data.x_domain == NQX_DOMAIN_FREQUENCY || data.x_domain == NQX_DOMAIN_OCTAVE;
  const bool octave = data.x_domain == NQX_DOMAIN_OCTAVE;
  const int first_bin = banded ? records.meas_header.start_index : 0;
  const int last_bin = banded ? records.meas_header.stop_index : n - 1;
  const int data_length = le_u16(&entry.graph_header.data_length);

  print_data_title();
  for (int i = 0; i < n; ++i) {
    const int j = i - first_bin;
    const bool word_exists = j >= 0 && j < data_length;
    if (i >= first_bin && i <= last_bin) {
      float y0 = 0.0f;
      float y1 = 0.0f;
      if (word_exists) data_point(s, entry, j, &y0, &y1);
      emit_point(out, y0, y1, values_per_point);
    } else if (octave && i == last_bin + 1) {
      // The band after the last: the square of its real word, written as a
      // whole point (its imaginary part 0.0) so that every point of the scan
      // has the same size.
      float y0 = 0.0f;
      if (word_exists) {
        const double v = entry.real_values[j] * s.yf * s.data_scale + s.yo;
        y0 = static_cast<float>(v * v);
      }
      emit_point(out, y0, 0.0f, values_per_point);
    } else {
      emit_point(out, 0.0f, 0.0f, values_per_point);
    }
  }
}

NqxYData y_data_prefix(RegisterNqxRecords* records, int values_per_point, int scan_number) {
  const int32_t n = records->data_header.point_count;
  records->y_data.record_type = NQX_Y_DATA;
  records->y_data.record_size = 4 * n * values_per_point * scan_number + NQX_RECORD_HEADER_SIZE;
  return records->y_data;
}

void write_first_scan(const Destination& out, RegisterNqxRecords* records, const RegisterEntry& entry,
                      int values_per_point) {
  write_block(out, NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE);
  write_record(out, records->file_header, swap_file_header);
  write_record(out, records->meas_header, swap_meas_header);
  seek_to(out, records->file_header.data_header_offset);
  write_record(out, records->data_header, swap_data_header);
  write_record(out, records->vector_header, swap_vector_header);
  write_record(out, records->channel_headers[0], swap_channel_header);
  write_record(out, records->channel_headers[1], swap_channel_header);
  write_extra_record(out, records->extra_record);
  write_scan_header(out, records->scan_header);
  write_scan_values(out);
  seek_to(out, records->file_header.y_data_offset);
  write_y_data_prefix(out, y_data_prefix(records, values_per_point, 1));
  write_values(out, *records, entry, values_per_point);
}

// The values go behind those of the earlier scans first; only then are the
// counting headers rewritten, so that a failure leaves the earlier scans'
// file as it was.
void write_later_scan(const Destination& out, RegisterNqxRecords* records, const RegisterEntry& entry,
                      int scan_number, int values_per_point) {
  seek_to(out, scan_values_position(*records, values_per_point, scan_number));
  write_values(out, *records, entry, values_per_point);
  if (scan_number == 2) {
    seek_to(out, NQX_FORMAT_TAG_SIZE);
    write_record(out, records->file_header, swap_file_header);
  }
  seek_to(out, records->file_header.data_header_offset);
  write_record(out, records->data_header, swap_data_header);
  seek_to(out, records->file_header.scan_header_offset);
  write_scan_header(out, records->scan_header);
  seek_to(out, records->file_header.y_data_offset);
  write_y_data_prefix(out, y_data_prefix(records, values_per_point, scan_number));
}

}  // namespace

long scan_values_position(const RegisterNqxRecords& records, int values_per_point, int scan_number) {
  const long n = records.data_header.point_count;
  return records.file_header.y_data_offset + NQX_RECORD_HEADER_SIZE + 4L * values_per_point * n * (scan_number - 1);
}

void write_register_output(RegisterNqxRecords* records, const RegisterEntry& entry, int scan_number,
                           int values_per_point, const ChannelSettings& settings, FILE* destination,
                           const char* destination_name) {
  const Destination out{destination, destination_name};
  if (scan_number == 1) {
    fill_first_scan_records(records, entry, values_per_point, settings);
    write_first_scan(out, records, entry, values_per_point);
  } else {
    prepare_later_scan(records, scan_number);
    write_later_scan(out, records, entry, scan_number, values_per_point);
  }
}

}  // namespace reg
