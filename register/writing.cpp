#include "register/writing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/errors.h"
#include "nqx/byte_order.h"
#include "nqx/fields.h"
#include "nqx/head_writer.h"
#include "register/listing.h"

namespace reg {

using namespace frame;
using namespace nqx;

namespace {

[[noreturn]] void output_failure(const ScanOutput& out) {
  if (out.failed != nullptr) *out.failed = true;
  fatal_error(ERR_FILE, out.name);
}

void write_block(const ScanOutput& out, const void* data, size_t size) {
  if (std::fwrite(data, size, 1, out.file) != 1) output_failure(out);
}

// Writes at a position through the stream's descriptor, without moving the
// stream (which the converter keeps unbuffered: the flush finds nothing).
void write_block_at(const ScanOutput& out, const void* data, size_t size, long position) {
  if (std::fflush(out.file) != 0) output_failure(out);
  const int fd = fileno(out.file);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, bytes, size, position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      output_failure(out);
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    position += n;
  }
}

// --- the file's head --------------------------------------------------------

const Field kAttachedRecordFields[] = {
    NQX_FIELD(RegisterAttachedRecord, record_type),
    NQX_FIELD(RegisterAttachedRecord, record_size),
    NQX_FIELD(RegisterAttachedRecord, values),
};

void swap_extra_record(RegisterAttachedRecord* record) { swap_fields(kAttachedRecordFields, record); }

// The 99 scan values 1.0 to 99.0.
void put_scan_values(HeadWriter* head) {
  float values[NQX_SCAN_VALUE_COUNT];
  for (int i = 0; i < NQX_SCAN_VALUE_COUNT; ++i) values[i] = static_cast<float>(i + 1);
  head->put_floats(values);
}

// The records follow each other without gaps up to the values.
static_assert(NQX_FORMAT_TAG_SIZE + sizeof(NqxFileHeader) + sizeof(NqxMeasHeader) == NQX_DATA_HEADER_AT);
static_assert(NQX_DATA_HEADER_AT + sizeof(NqxDataHeader) + sizeof(NqxVectorHeader) + 2 * sizeof(NqxChannelHeader) ==
              NQX_EXTRA_RECORD_AT);
static_assert(NQX_EXTRA_RECORD_AT + sizeof(RegisterAttachedRecord) == NQX_SCAN_HEADER_AT);
static_assert(NQX_SCAN_HEADER_AT + sizeof(NqxScanHeader) + 4 * NQX_SCAN_VALUE_COUNT == NQX_Y_DATA_AT);
static_assert(NQX_Y_DATA_AT + sizeof(NqxYData) == NQX_Y_VALUES_AT);

void lay_out_head(const RegisterNqxRecords& records, unsigned char* head_bytes) {
  HeadWriter head({head_bytes, NQX_Y_VALUES_AT});
  head.format_tag();
  head.put(records.file_header);
  head.put(records.meas_header);
  head.put(records.data_header);
  head.put(records.vector_header);
  head.put(records.channel_headers[0]);
  head.put(records.channel_headers[1]);
  head.put(records.extra_record, swap_extra_record);
  head.put(records.scan_header);
  put_scan_values(&head);
  head.put(records.y_data);
}

// From the third scan on, a scan changes only the scan header's counts and the
// y data size: only those two records are laid out again.
void refresh_scan_counts(const RegisterNqxRecords& records, unsigned char* head_bytes) {
  HeadWriter scan_header({head_bytes + NQX_SCAN_HEADER_AT, sizeof(NqxScanHeader)});
  scan_header.put(records.scan_header);
  HeadWriter y_data({head_bytes + NQX_Y_DATA_AT, sizeof(NqxYData)});
  y_data.put(records.y_data);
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

// --- the values -------------------------------------------------------------

// Computes exactly point_count points into scan_values: empty ones outside the
// bins that carry data, and 0.0 for a bin whose source word lies beyond the
// entry's words. Returns the number of floats.
size_t compute_values(const RegisterNqxRecords& records, const RegisterEntry& entry, int values_per_point,
                      float* scan_values) {
  const ValueScaling s = value_scaling(records, entry);
  const NqxDataHeader& data = records.data_header;
  const int n = data.point_count > 0 ? data.point_count : 0;
  const bool banded = data.x_domain == NQX_DOMAIN_FREQUENCY || data.x_domain == NQX_DOMAIN_OCTAVE;
  const bool octave = data.x_domain == NQX_DOMAIN_OCTAVE;
  const int first_bin = banded ? records.meas_header.start_index : 0;
  const int last_bin = banded ? records.meas_header.stop_index : n - 1;
  const int data_length = le_u16(&entry.graph_header.data_length);
  const size_t r = static_cast<size_t>(values_per_point);
  const size_t count = r * static_cast<size_t>(n);

  // Every point empty, then the bins that have a source word j = i - first_bin.
  std::fill(scan_values, scan_values + count, 0.0f);
  const int from = std::max(first_bin, 0);
  const int to = std::min({last_bin, n - 1, first_bin + data_length - 1});
  for (int i = from; i <= to; ++i) {
    float* point = scan_values + r * static_cast<size_t>(i);
    float y1;
    data_point(s, entry, i - first_bin, &point[0], &y1);
    if (r == 2) point[1] = y1;
  }
  // The band after the last: the square of its real word, written as a whole
  // point (with 0.0 as its imaginary value) so that every point of the scan
  // has the same size.
  const int extra = last_bin + 1;
  const int j = extra - first_bin;
  if (octave && extra >= 0 && extra < n && j >= 0 && j < data_length) {
    const double v = entry.real_values[j] * s.yf * s.data_scale + s.yo;
    scan_values[r * static_cast<size_t>(extra)] = static_cast<float>(v * v);
  }
  return count;
}

// Lists the scan's values, then puts them in the file's byte order in place.
const float* values_in_file_order(RegisterListing* listing, float* scan_values, size_t count, int values_per_point) {
  print_data_title(*listing);
  print_values(*listing, scan_values, count, values_per_point);
  for (size_t i = 0; i < count; ++i) swap_float_in_place(&scan_values[i]);
  return scan_values;
}

NqxYData y_data_prefix(RegisterNqxRecords* records, int values_per_point, int scan_number) {
  const int32_t n = records->data_header.point_count;
  records->y_data.record_type = NQX_Y_DATA;
  records->y_data.record_size = 4 * n * values_per_point * scan_number + NQX_RECORD_HEADER_SIZE;
  return records->y_data;
}

// The head and the values in one write, or the values alone.
void write_first_scan(const ScanOutput& out, RegisterNqxRecords* records, const RegisterEntry& entry,
                      int values_per_point, ScanImage* image, RegisterListing* listing) {
  y_data_prefix(records, values_per_point, 1);
  lay_out_head(*records, image->head);
  const size_t count = compute_values(*records, entry, values_per_point, image->values);
  const float* values = values_in_file_order(listing, image->values, count, values_per_point);
  if (!out.head_when_complete) {
    write_block(out, image, NQX_Y_VALUES_AT + 4 * count);
  } else if (count > 0) {
    write_block_at(out, values, 4 * count, NQX_Y_VALUES_AT);
  }
}

// Writes values at `position`: gathered with those before them when they
// continue them and fit, else (after the gathered ones) in a write of their own.
void write_values_at(const ScanOutput& out, const float* values, size_t size, long position) {
  PendingValues* pending = out.pending;
  if (pending == nullptr || !out.head_when_complete) {
    write_block_at(out, values, size, position);
    return;
  }
  if (pending->size > 0 && (pending->position + static_cast<long>(pending->size) != position ||
                            pending->size + size > PendingValues::kCapacity)) {
    write_pending_values(out);
  }
  if (size > PendingValues::kCapacity) {
    write_block_at(out, values, size, position);
    return;
  }
  if (pending->size == 0) pending->position = position;
  std::memcpy(pending->bytes + pending->size, values, size);
  pending->size += size;
}

// The values go behind those of the earlier scans; the head with its counting
// headers is only laid out, and written once the file is complete.
void write_later_scan(const ScanOutput& out, RegisterNqxRecords* records, const RegisterEntry& entry,
                      int scan_number, int values_per_point, ScanImage* image, RegisterListing* listing) {
  const size_t count = compute_values(*records, entry, values_per_point, image->values);
  const float* values = values_in_file_order(listing, image->values, count, values_per_point);
  if (count > 0) write_values_at(out, values, 4 * count, scan_values_position(*records, values_per_point, scan_number));
  y_data_prefix(records, values_per_point, scan_number);
  if (scan_number == 2) {
    lay_out_head(*records, image->head);
  } else {
    refresh_scan_counts(*records, image->head);
  }
}

}  // namespace

void write_pending_values(const ScanOutput& out) {
  PendingValues* pending = out.pending;
  if (pending == nullptr || pending->size == 0) return;
  const size_t size = pending->size;
  pending->size = 0;
  write_block_at(out, pending->bytes, size, pending->position);
}

void write_head(const ScanOutput& out, const unsigned char head[NQX_Y_VALUES_AT]) {
  write_block_at(out, head, NQX_Y_VALUES_AT, 0);
}

long scan_values_position(const RegisterNqxRecords& records, int values_per_point, int scan_number) {
  const long n = records.data_header.point_count;
  return records.file_header.y_data_offset + NQX_RECORD_HEADER_SIZE + 4L * values_per_point * n * (scan_number - 1);
}

void write_register_output(RegisterNqxRecords* records, const RegisterEntry& entry, int scan_number,
                           int values_per_point, const ChannelSettings& settings, ScanImage* image,
                           RegisterListing* listing, const ScanOutput& out) {
  if (scan_number == 1) {
    fill_first_scan_records(records, entry, values_per_point, settings);
    write_first_scan(out, records, entry, values_per_point, image, listing);
  } else {
    prepare_later_scan(records, scan_number);
    write_later_scan(out, records, entry, scan_number, values_per_point, image, listing);
  }
}

}  // namespace reg
