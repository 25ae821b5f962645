#include "register/writing.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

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

// --- the values -------------------------------------------------------------
//
// One pass over the words of a scan: each point scaled, integrated, squared
// and stored in its final byte order, in a loop specialised for the kind of
// data and the weighting so that it has no branches and the compiler
// vectorises it.

// What a kind of data does with a point's scaled words.
enum class PointForm {
  scaled,      // both words scaled
  integrated,  // linear spectrum: divided by the angular frequency (weighting 1) or its square (2)
  power,       // auto power: the squared magnitude of the integrated words, times the bin width
  squared,     // octave bands: the real word's square
};

struct PointKind {
  PointForm form;
  unsigned weighting;  // 1 or 2 for integrated and power, else 0
};

PointKind point_kind(const ValueScaling& s) {
  const bool weighted = s.weighting == 1 || s.weighting == 2;
  switch (s.data_type) {
    case NQX_TYPE_LINEAR_SPECTRUM:
      return weighted ? PointKind{PointForm::integrated, s.weighting} : PointKind{PointForm::scaled, 0};
    case NQX_TYPE_AUTO_POWER: return {PointForm::power, weighted ? s.weighting : 0};
    case NQX_TYPE_FULL_OCTAVE:
    case NQX_TYPE_THIRD_OCTAVE: return {PointForm::squared, 0};
    default: return {PointForm::scaled, 0};
  }
}

// The host word of four bytes in memory order.
constexpr uint32_t host_word(std::array<unsigned char, 4> bytes) { return std::bit_cast<uint32_t>(bytes); }

// The bits a value is stored with: reversed into the file's order, or as it
// is. The bytes FF FF FF FF and 7F FF FF FF become the host-order bytes of
// -3.4028235e38 and +3.4028235e38 (as swap_float_in_place does), as selects
// rather than branches.
template <bool kFileOrder>
inline uint32_t stored_bits(float value) {
  const uint32_t host = std::bit_cast<uint32_t>(value);
  if constexpr (!kFileOrder) {
    return host;
  } else {
    constexpr uint32_t negative_max = std::bit_cast<uint32_t>(-std::numeric_limits<float>::max());
    constexpr uint32_t positive_max = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
    constexpr uint32_t all_set = host_word({0xFF, 0xFF, 0xFF, 0xFF});
    constexpr uint32_t top_clear = host_word({0x7F, 0xFF, 0xFF, 0xFF});
    // The reversal in shifts and masks, which vector units without a byte
    // shuffle (the x86-64 baseline) also do.
    const uint32_t reversed = (host >> 24) | ((host >> 8) & 0xFF00u) | ((host << 8) & 0xFF0000u) | (host << 24);
    const uint32_t bits = host == all_set ? negative_max : reversed;
    return host == top_clear ? positive_max : bits;
  }
}

// The points of source words j0 to j0 + count - 1 into `out`, `kPer` floats a
// point. The arithmetic is that of one point at a time, in double precision,
// with the results rounded to float where a point's values are stored, so
// that every byte is as the point-by-point form gives it.
template <PointForm kForm, unsigned kWeighting, size_t kPer, bool kFileOrder>
void point_values(const ValueScaling& s, const int16_t* real, const int16_t* imag, int j0, int count,
                  unsigned char* out) {
  const double yf = s.yf, scale = s.data_scale, yo = s.yo, xf = s.xf, xo = s.xo;
  const double bin_width = s.power_bin_width;
  for (int k = 0; k < count; ++k) {
    const int j = j0 + k;
    float y0 = static_cast<float>(real[j] * yf * scale + yo);
    float y1 = static_cast<float>(imag[j] * yf * scale + yo);
    if constexpr (kWeighting != 0) {
      const double f = j * xf + xo;
      double w = f * 6.283185308;
      if constexpr (kWeighting == 2) w = w * w;
      // 0.0 where w is zero: the quotient's bits masked off, so that the
      // division is done for every point and the loop has no branch.
      const uint32_t keep = w == 0.0 ? 0u : ~0u;
      y0 = std::bit_cast<float>(std::bit_cast<uint32_t>(static_cast<float>(y0 / w)) & keep);
      y1 = std::bit_cast<float>(std::bit_cast<uint32_t>(static_cast<float>(y1 / w)) & keep);
    }
    if constexpr (kForm == PointForm::power) {
      y0 = static_cast<float>((static_cast<double>(y1) * y1 + static_cast<double>(y0) * y0) * bin_width);
    } else if constexpr (kForm == PointForm::squared) {
      y0 = static_cast<float>(static_cast<double>(y0) * y0);
    }
    const uint32_t bits[2] = {stored_bits<kFileOrder>(y0), stored_bits<kFileOrder>(y1)};
    std::memcpy(out + 4 * kPer * static_cast<size_t>(k), bits, 4 * kPer);
  }
}

using PointLoop = void (*)(const ValueScaling&, const int16_t*, const int16_t*, int, int, unsigned char*);

template <PointForm kForm, unsigned kWeighting, bool kFileOrder>
PointLoop loop_of(size_t per_point) {
  return per_point == 2 ? &point_values<kForm, kWeighting, 2, kFileOrder> : &point_values<kForm, kWeighting, 1, kFileOrder>;
}

template <PointForm kForm, bool kFileOrder>
PointLoop weighted_loop(unsigned weighting, size_t per_point) {
  if (weighting == 1) return loop_of<kForm, 1, kFileOrder>(per_point);
  if (weighting == 2) return loop_of<kForm, 2, kFileOrder>(per_point);
  return loop_of<kForm, 0, kFileOrder>(per_point);
}

template <bool kFileOrder>
PointLoop point_loop(PointKind kind, size_t per_point) {
  switch (kind.form) {
    case PointForm::scaled: return loop_of<PointForm::scaled, 0, kFileOrder>(per_point);
    case PointForm::integrated: return weighted_loop<PointForm::integrated, kFileOrder>(kind.weighting, per_point);
    case PointForm::power: return weighted_loop<PointForm::power, kFileOrder>(kind.weighting, per_point);
    case PointForm::squared: return loop_of<PointForm::squared, 0, kFileOrder>(per_point);
  }
  return nullptr;
}

// The number of floats of a scan.
size_t scan_value_count(const RegisterNqxRecords& records, int values_per_point) {
  const int n = records.data_header.point_count > 0 ? records.data_header.point_count : 0;
  return static_cast<size_t>(values_per_point) * static_cast<size_t>(n);
}

// Computes exactly point_count points (scan_value_count floats) into `out`,
// in the file's byte order or (for a listing of the values) in host order:
// empty ones outside the bins that carry data, and 0.0 for a bin whose
// source word lies beyond the entry's words. Returns the number of floats.
size_t compute_values(const RegisterNqxRecords& records, const RegisterEntry& entry, int values_per_point,
                      bool file_order, unsigned char* out) {
  const ValueScaling s = value_scaling(records, entry);
  const NqxDataHeader& data = records.data_header;
  const int n = data.point_count > 0 ? data.point_count : 0;
  const bool banded = data.x_domain == NQX_DOMAIN_FREQUENCY || data.x_domain == NQX_DOMAIN_OCTAVE;
  const bool octave = data.x_domain == NQX_DOMAIN_OCTAVE;
  const int first_bin = banded ? records.meas_header.start_index : 0;
  const int last_bin = banded ? records.meas_header.stop_index : n - 1;
  const int data_length = le_u16(&entry.graph_header.data_length);
  const size_t r = static_cast<size_t>(values_per_point);
  const size_t count = scan_value_count(records, values_per_point);

  // The bins that have a source word j = i - first_bin, and empty points
  // (zero in either byte order) before and after them.
  const int from = std::max(first_bin, 0);
  const int to = std::min({last_bin, n - 1, first_bin + data_length - 1});
  const size_t filled_from = from <= to ? r * static_cast<size_t>(from) : count;
  const size_t filled_to = from <= to ? r * static_cast<size_t>(to + 1) : count;
  std::memset(out, 0, 4 * filled_from);
  if (from <= to) {
    const PointKind kind = point_kind(s);
    const PointLoop loop = file_order ? point_loop<true>(kind, r) : point_loop<false>(kind, r);
    loop(s, entry.real_values, entry.imag_values, from - first_bin, to - from + 1, out + 4 * filled_from);
  }
  std::memset(out + 4 * filled_to, 0, 4 * (count - filled_to));
  // The band after the last: the square of its real word, written as a whole
  // point (with 0.0 as its imaginary value) so that every point of the scan
  // has the same size.
  const int extra = last_bin + 1;
  const int j = extra - first_bin;
  if (octave && extra >= 0 && extra < n && j >= 0 && j < data_length) {
    const double v = entry.real_values[j] * s.yf * s.data_scale + s.yo;
    const float band = static_cast<float>(v * v);
    const uint32_t bits = file_order ? stored_bits<true>(band) : stored_bits<false>(band);
    std::memcpy(out + 4 * r * static_cast<size_t>(extra), &bits, 4);
  }
  return count;
}

// The scan's values in the file's byte order, listed first with /A (which
// prints them in host order, then puts them in the file's order in place).
const float* scan_values_for_file(const RegisterNqxRecords& records, const RegisterEntry& entry,
                                  int values_per_point, RegisterListing* listing, float* scan_values,
                                  size_t* count) {
  print_data_title(*listing);
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(scan_values);
  if (!listing->show_data) {
    *count = compute_values(records, entry, values_per_point, true, bytes);
    return scan_values;
  }
  *count = compute_values(records, entry, values_per_point, false, bytes);
  print_values(*listing, scan_values, *count, values_per_point);
  for (size_t i = 0; i < *count; ++i) swap_float_in_place(&scan_values[i]);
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
  size_t count = 0;
  const float* values = scan_values_for_file(*records, entry, values_per_point, listing, image->values, &count);
  if (!out.head_when_complete) {
    write_block(out, image, NQX_Y_VALUES_AT + 4 * count);
  } else if (count > 0) {
    write_block_at(out, values, 4 * count, NQX_Y_VALUES_AT);
  }
}

// Where `size` bytes of values for `position` go among the gathered ones,
// when they continue them or start a new gathering (the gathered ones
// written first); null when they are written on their own.
unsigned char* gathering_place(const ScanOutput& out, size_t size, long position) {
  PendingValues* pending = out.pending;
  if (pending == nullptr || !out.head_when_complete || size == 0 || size > PendingValues::kCapacity) return nullptr;
  if (pending->size > 0 && (pending->position + static_cast<long>(pending->size) != position ||
                            pending->size + size > PendingValues::kCapacity)) {
    write_pending_values(out);
  }
  if (pending->size == 0) pending->position = position;
  return pending->bytes + pending->size;
}

// Writes values at `position`: gathered with those before them when they
// continue them and fit, else (after the gathered ones) in a write of their own.
void write_values_at(const ScanOutput& out, const float* values, size_t size, long position) {
  unsigned char* place = gathering_place(out, size, position);
  if (place == nullptr) {
    write_pending_values(out);
    write_block_at(out, values, size, position);
    return;
  }
  std::memcpy(place, values, size);
  out.pending->size += size;
}

// The values go behind those of the earlier scans (computed straight into
// the gathered writes, unless /A lists them); the head with its counting
// headers is only laid out, and written once the file is complete.
void write_later_scan(const ScanOutput& out, RegisterNqxRecords* records, const RegisterEntry& entry,
                      int scan_number, int values_per_point, ScanImage* image, RegisterListing* listing) {
  const long position = scan_values_position(*records, values_per_point, scan_number);
  const size_t size = 4 * scan_value_count(*records, values_per_point);
  unsigned char* gathered = listing->show_data ? nullptr : gathering_place(out, size, position);
  if (gathered != nullptr) {
    compute_values(*records, entry, values_per_point, true, gathered);
    out.pending->size += size;
  } else {
    size_t count = 0;
    const float* values = scan_values_for_file(*records, entry, values_per_point, listing, image->values, &count);
    if (count > 0) write_values_at(out, values, 4 * count, position);
  }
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
