#include "trace/mapping.h"

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

#include "nqx/byte_order.h"
#include "nqx/converting.h"
#include "nqx/defaults.h"
#include "nqx/file_layout.h"
#include "nqx/units.h"

namespace trace {

using namespace nqx;

namespace {

// Source data types the mapping acts on.
enum : int16_t {
  SOURCE_TIME = 1,
  SOURCE_LINEAR_SPECTRUM = 2,
  SOURCE_CROSS_SPECTRUM = 4,
  SOURCE_POWER_SPECTRUM = 5,
  SOURCE_COHERENCE = 10,
  SOURCE_POWER_SPECTRAL_DENSITY = 16,
  // Acts only on the choice of the Y unit label; nqx_data_type_of has no case for it and gives
  // NQX_UNSPECIFIED.
  SOURCE_UNIT_FROM_VECTOR = 17,
};

// The analyzer's windowing functions and the NQX windows they become.
struct WindowRow {
  int16_t windowing_function;
  WindowCorrections window;
};
constexpr WindowRow kWindows[] = {
    {1, uncorrected_window(NQX_WINDOW_UNIFORM)},
    {2, kHanningWindow},
    {3, kFlatTopWindow},
    {5, uncorrected_window(NQX_WINDOW_FORCE)},
    {6, uncorrected_window(NQX_WINDOW_EXPONENTIAL)},
};

// Stands in for a code that kWindows does not list, such as 4, so that window_row can return a
// reference in every case.
const WindowRow kUnknownWindow = {0, uncorrected_window(NQX_UNSPECIFIED)};

const WindowRow& window_row(int16_t windowing_function) {
  for (const WindowRow& row : kWindows) {
    if (row.windowing_function == windowing_function) return row;
  }
  return kUnknownWindow;
}

// Source text fields may fill their whole width without a terminator, so the search for the end
// stops at the width.
size_t text_length(const char* field, size_t width) { return strnlen(field, width); }

// Lengths are compared first, so "S" matches "s" but "sec" does not. Only ASCII letters are
// folded, whatever the locale.
bool text_is_ignoring_case(const char* field, size_t width, const char* text) {
  const size_t n = text_length(field, width);
  if (n != std::strlen(text)) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    if (lower(static_cast<unsigned char>(field[i])) != lower(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Copies at most `count` characters of a source text field into `target`
// after zeroing its first `zeroed` bytes.
void copy_text(char* target, size_t zeroed, const char* source, size_t width, size_t count) {
  std::memset(target, 0, zeroed);
  // The shorter of text and limit is copied. Callers that pass one less than the target's size as
  // the limit keep a zero byte at the end even when the text is cut.
  const size_t n = text_length(source, width);
  std::memcpy(target, source, n < count ? n : count);
}

// Types 0 and 1 each split in two by the exponential state: type 1 gives 3 with state 0 and 4 with
// any other state.
int16_t average_type_of(int16_t averaging_type, int16_t exp_averaging_state) {
  switch (averaging_type) {
    case 0: return exp_averaging_state == 0 ? 1 : 2;
    case 1: return exp_averaging_state == 0 ? 3 : 4;
    case 2: return 5;
    case 3: return 0;
    default: return NQX_UNSPECIFIED;
  }
}

// The target type follows the source code's number, not the likeness of the names:
// SOURCE_CROSS_SPECTRUM becomes a frequency response and SOURCE_POWER_SPECTRUM a cross spectrum.
// build_vector_header assigns channels and powers to match, so the two switches must change
// together.
int16_t nqx_data_type_of(int16_t data_type, int16_t values_per_point) {
  switch (data_type) {
    case SOURCE_TIME: return NQX_TYPE_TIME_RECORD;
    // Two values per point are a complex spectrum. With any other count the values are squared
    // during conversion, which makes the result an auto power.
    case SOURCE_LINEAR_SPECTRUM: return values_per_point == 2 ? NQX_TYPE_LINEAR_SPECTRUM : NQX_TYPE_AUTO_POWER;
    case SOURCE_CROSS_SPECTRUM: return NQX_TYPE_FREQUENCY_RESPONSE;
    case SOURCE_POWER_SPECTRUM: return NQX_TYPE_CROSS_SPECTRUM;
    case SOURCE_COHERENCE: return NQX_TYPE_COHERENCE;
    case SOURCE_POWER_SPECTRAL_DENSITY: return NQX_TYPE_AUTO_POWER;
    default: return NQX_UNSPECIFIED;
  }
}

// The display header's label wins if it is not empty; the vector's label is used only for
// SOURCE_UNIT_FROM_VECTOR. Without either, the unit is marked invalid and set to none.
void set_y_unit(const TraceSource& s, NqxDataHeader* h) {
  const TraceDisplayHeader& d = s.display;
  const char* label = nullptr;
  size_t width = 0;
  if (d.y_axis_eu_label[0] != '\0') {
    label = d.y_axis_eu_label;
    width = sizeof d.y_axis_eu_label;
  } else if (s.measurement.data_type == SOURCE_UNIT_FROM_VECTOR) {
    label = s.vector.y_axis_unit_label;
    width = sizeof s.vector.y_axis_unit_label;
  }
  if (label == nullptr) {
    h->y_unit_valid = 0;
    set_unit(&h->y_unit, UNIT_NONE);
    return;
  }
  // The exponents stay those of the dimensionless unit the defaults gave.
  h->y_unit_valid = 1;
  copy_text(h->y_unit.label, sizeof h->y_unit.label, label, width, sizeof h->y_unit.label - 1);
  h->y_unit.factor = static_cast<float>(d.internal_to_eu_conversion_factor);
}

// True for a not-a-number (exponent bits all set, fraction not zero) and for the largest float of
// either sign, 0x7F7FFFFF or 0xFF7FFFFF. Infinity, 0x7F800000, has a zero fraction and is scaled
// like a number.
bool is_kept_unchanged(uint32_t bits) {
  const uint32_t largest = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  const bool not_a_number = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
  return not_a_number || (bits & 0x7FFFFFFFu) == largest;
}

}  // namespace

void build_file_header(const TraceSource& s, NqxFileHeader* h) {
  std::memset(h, 0, sizeof *h);
  init_file_header(h);
  const int32_t date = s.measurement.date_stamp;
  // The stamp holds month, day and two-digit year as decimal digits: 31591 splits into year 91 and
  // month_day 315.
  const int32_t year = date % 100;
  h->producer_code = NQX_PRODUCER_TRACE;
  h->year = static_cast<int16_t>(four_digit_year(year));
  h->month_day = static_cast<int16_t>(date / 100);
  // Drops the last two digits: 143025 becomes 1430.
  h->hour_minute = static_cast<int16_t>(s.measurement.time_stamp / 100);
  h->channel_header_count = s.channel_count;
  // The values start right after the last channel header, so this offset holds only if
  // write_nqx_records puts out exactly channel_count of them.
  h->y_data_offset = channel_headers_end(s.channel_count);
}

void build_meas_header(const TraceSource& s, NqxMeasHeader* h) {
  std::memset(h, 0, sizeof *h);
  init_meas_header(h);
  const TraceMeasurementHeader& m = s.measurement;
  // The analyzer gives the usable span; the NQX file holds the full band.
  h->span = m.frequency_span * kBandFactor;
  // Without zoom the centre is widened by the same factor as the span, which keeps the two in
  // proportion; a zoomed centre is taken as it is.
  h->center_freq = m.zoom_mode != 0 ? m.center_frequency : m.center_frequency * kBandFactor;
  h->span_f = static_cast<float>(h->span);
  h->center_freq_f = static_cast<float>(h->center_freq);
  h->block_size = m.time_record_block_size;
  h->zoom_mode = m.zoom_mode;
  h->start_index = static_cast<int16_t>(m.num_of_first_point_with_valid_data);
  h->stop_index = static_cast<int16_t>(m.num_of_last_point_with_valid_data);
  h->average_type = average_type_of(m.averaging_type, m.exp_averaging_state);
  h->average_count = m.num_of_averages;
  // The first channel speaks for the whole measurement; with no channels the default overlap
  // stays.
  if (s.channel_count > 0) h->overlap = static_cast<float>(s.channels[0].time_record_overlap_per_average);
  h->meas_code = 3;
  h->real_time = m.measurement_occurred_in_real_time;
}

void build_data_header(const TraceSource& s, NqxDataHeader* h, TraceScaling* scaling) {
  std::memset(h, 0, sizeof *h);
  init_data_header(h);
  const TraceVectorRecord& v = s.vector;
  const int16_t data_type = s.measurement.data_type;
  const int16_t per_point = v.num_of_y_axis_values_per_point;
  // Recorded for later: value_scale_of and the value conversion both read this flag, and
  // y_is_power below must agree with it.
  scaling->square_values = data_type == SOURCE_LINEAR_SPECTRUM && per_point != 2;

  copy_text(h->data_label, sizeof h->data_label, v.trace_label, sizeof v.trace_label, sizeof h->data_label - 1);
  if (text_field_is(v.x_axis_domain_label, sizeof v.x_axis_domain_label, "FREQUENCY")) {
    h->x_domain = NQX_DOMAIN_FREQUENCY;
  } else if (text_field_is(v.x_axis_domain_label, sizeof v.x_axis_domain_label, "TIME")) {
    h->x_domain = NQX_DOMAIN_TIME;
  } else {
    h->x_domain = NQX_UNSPECIFIED;
  }
  h->data_type = nqx_data_type_of(data_type, per_point);
  h->point_count = v.num_of_points;
  // Indexes count from 0, so 1025 points end at index 1024.
  h->last_valid_index = static_cast<int16_t>(v.num_of_points - 1);
  h->x_start = v.x_axis_start_point;
  h->x_increment = v.x_axis_increment_between_points;
  h->x_start_f = static_cast<float>(h->x_start);
  h->x_increment_f = static_cast<float>(h->x_increment);
  h->x_per_point = 0;
  h->y_is_complex = per_point == 2 ? 1 : 0;
  h->y_is_normalized = data_type == SOURCE_COHERENCE ? 1 : 0;
  if (data_type == SOURCE_POWER_SPECTRUM || data_type == SOURCE_POWER_SPECTRAL_DENSITY) {
    h->y_is_power = 1;
  } else if (data_type == SOURCE_LINEAR_SPECTRUM) {
    h->y_is_power = scaling->square_values ? 1 : 0;
  } else {
    h->y_is_power = 0;
  }
  h->y_is_valid = s.display.data_valid;
  // Any label other than "s" or "S" gives hertz, an empty one included.
  const bool seconds = text_is_ignoring_case(v.x_axis_unit_label, sizeof v.x_axis_unit_label, "s");
  set_unit(&h->x_unit, seconds ? UNIT_S : UNIT_HZ);
  set_y_unit(s, h);
  h->per_scan = 0;
  h->freq_domain_flag = data_type == SOURCE_TIME ? 0 : 1;
}

void build_vector_header(const TraceSource& s, NqxVectorHeader* h) {
  std::memset(h, 0, sizeof *h);
  init_vector_header(h);
  // The source numbers channels from 1, the NQX file from 0: channel 2 becomes 1.
  const int16_t channel = static_cast<int16_t>(s.measurement.channel - 1);
  const bool one_per_point = s.vector.num_of_y_axis_values_per_point != 2;
  switch (s.measurement.data_type) {
    case SOURCE_LINEAR_SPECTRUM:
      if (one_per_point) {  // squared: a power on the one channel
        h->row_channel = channel;
        h->column_channel = channel;
        h->row_power = NQX_POWER_SCALE;
        h->column_power = NQX_POWER_SCALE;
        break;
      }
      // A complex linear spectrum is described like a time record: one row channel and no column
      // channel, marked by -1 and a power of 0.
      [[fallthrough]];
    case SOURCE_TIME:
      h->row_channel = channel;
      h->column_channel = -1;
      h->row_power = NQX_POWER_SCALE;
      h->column_power = 0;
      break;
    case SOURCE_CROSS_SPECTRUM:
      h->row_channel = 1;
      h->column_channel = 0;
      h->row_power = NQX_POWER_SCALE;
      // The negative column power expresses a quotient, row channel 1 over column channel 0, as a
      // frequency response is.
      h->column_power = -NQX_POWER_SCALE;
      break;
    case SOURCE_POWER_SPECTRUM:
      h->row_channel = 1;
      h->column_channel = 0;
      h->row_power = NQX_POWER_SCALE;
      h->column_power = NQX_POWER_SCALE;
      break;
    case SOURCE_COHERENCE:
      h->row_channel = 1;
      h->column_channel = 0;
      // Coherence is a dimensionless ratio, so neither channel's unit enters the result.
      h->row_power = 0;
      h->column_power = 0;
      break;
    case SOURCE_POWER_SPECTRAL_DENSITY:
      h->row_channel = channel;
      h->column_channel = channel;
      h->row_power = NQX_POWER_SCALE;
      h->column_power = NQX_POWER_SCALE;
      break;
    // Other types keep the row and column that init_vector_header gave.
    default: break;
  }
}

void build_channel_header(const TraceSource& s, int index, NqxChannelHeader* h, TraceScaling* scaling) {
  std::memset(h, 0, sizeof *h);
  init_channel_header(h);
  const TraceChannelHeader& c = s.channels[index];
  copy_text(h->channel_label, 29, c.channel_name, sizeof c.channel_name, sizeof c.channel_name);
  copy_text(h->instrument_model, 11, "KV48270D", 8, 8);
  const WindowRow& window = window_row(c.windowing_function);
  set_window(h, window.window);
  h->window_decay = static_cast<float>(c.force_exp_window_decay);
  h->window_width = static_cast<float>(c.force_window_width);
  h->range = static_cast<float>(c.input_range + 6.0);
  h->point_number = default_point_number(index);
  // The sense is reversed: source code 1 becomes 0, and any other code becomes 1.
  h->coupling = c.input_coupling == 1 ? 0 : 1;
  h->overload = c.overloads_occurred != 0 ? 1 : 0;
  h->spare_146 = NQX_UNSPECIFIED;
  const bool density = s.measurement.data_type == SOURCE_POWER_SPECTRAL_DENSITY;
  // Read back from the header, so set_window must come first. Each call overwrites the factor,
  // leaving the last channel's in force; without channels the 1.0 from make_run remains.
  scaling->window_factor = density ? h->window_power_corr : h->window_amp_corr;
}

void build_y_data_head(const TraceSource& s, NqxRecordHeader* head) {
  head->record_type = NQX_Y_DATA;
  // Each value takes four bytes in the file whatever its source form: 2048 values add 8192 to the
  // header size. copy_values writes the same four bytes per value.
  head->record_size = NQX_RECORD_HEADER_SIZE + 4 * static_cast<int32_t>(s.value_count);
}

double value_scale_of(const TraceSource& s, const TraceScaling& scaling) {
  const double w = scaling.window_factor;
  const TraceMeasurementHeader& m = s.measurement;
  switch (m.data_type) {
    // A squared value needs the window factor squared too: with w = 2 the scale is 0.25, otherwise
    // 0.5.
    case SOURCE_LINEAR_SPECTRUM: return scaling.square_values ? 1.0 / (w * w) : 1.0 / w;
    case SOURCE_POWER_SPECTRUM: return 1.0 / (w * w);
    case SOURCE_POWER_SPECTRAL_DENSITY: {
      // The point difference as the analyzer's 32-bit arithmetic gives it; a
      // trace with a single valid point counts as one line wide.
      int32_t lines = static_cast<int32_t>(static_cast<uint32_t>(m.num_of_last_point_with_valid_data) -
                                           static_cast<uint32_t>(m.num_of_first_point_with_valid_data));
      // Avoids a division by zero. Otherwise the span is divided by the point difference: a span
      // of 800 over points 0 to 400 gives 2, and with w = 2 a scale of 0.5.
      if (lines == 0) lines = 1;
      return (m.frequency_span / lines) / (w * w);
    }
    default: return 1.0;
  }
}

namespace {

uint32_t scaled_float(float v, const TraceScaling& scaling) {
  // Squared before scaling, since value_scale already holds the squared window factor: 3 with a
  // scale of 0.25 gives 2.25. The square is rounded to float here but kept in double in
  // scaled_double, so merging the two could change the output.
  if (scaling.square_values) v = v * v;
  return std::bit_cast<uint32_t>(static_cast<float>(scaling.value_scale * v));
}

uint32_t scaled_double(double d, const TraceScaling& scaling) {
  if (scaling.square_values) d = d * d;
  return std::bit_cast<uint32_t>(static_cast<float>(scaling.value_scale * d));
}

// Two 64-bit words, two doubles, two floats: the vectors of the x86-64
// baseline (SSE2).
typedef uint64_t Quads __attribute__((vector_size(16)));
typedef double Doubles __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

// The 8 bytes of each word reversed in shifts and masks, which vector units
// without a byte shuffle (the x86-64 baseline) also do.
inline Quads reversed_quads(Quads q) {
  q = ((q >> 8) & 0x00FF00FF00FF00FFull) | ((q & 0x00FF00FF00FF00FFull) << 8);
  q = ((q >> 16) & 0x0000FFFF0000FFFFull) | ((q & 0x0000FFFF0000FFFFull) << 16);
  return (q >> 32) | (q << 32);
}

// Doubles as the source stores them (big-endian) into the bits of their
// scaled floats, two at a time: in one pass, what scaled_double gives each.
template <bool kSquare>
void scale_stored_doubles(const unsigned char* stored, size_t count, const TraceScaling& scaling, uint32_t* bits) {
  const double scale = scaling.value_scale;
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    Quads words;
    std::memcpy(&words, stored + 8 * i, sizeof words);
    Doubles d = reinterpret_cast<Doubles>(reversed_quads(words));
    if constexpr (kSquare) d = d * d;
    const FloatPair f = __builtin_convertvector(scale * d, FloatPair);
    std::memcpy(bits + i, &f, sizeof f);
  }
  for (; i < count; ++i) bits[i] = scaled_double(nqx::load_be_double(stored + 8 * i), scaling);
}

}  // namespace

void convert_trace_values(const TraceValueBlock& block, size_t count, const TraceScaling& scaling, uint32_t* bits) {
  switch (block.kind) {
    case TraceValueBlock::BINARY_FLOAT:
      for (size_t i = 0; i < count; ++i) {
        // The analyzer's "no number" marks and not-a-numbers pass as they are.
        const uint32_t v = block.float_bits[i];
        bits[i] = is_kept_unchanged(v) ? v : scaled_float(std::bit_cast<float>(v), scaling);
      }
      break;
    case TraceValueBlock::BINARY_DOUBLE: {
      const auto* stored = reinterpret_cast<const unsigned char*>(block.doubles);
      // A scale that is not a number takes the value by value path: which
      // not-a-number a product of two of them is depends on their order.
      if (std::isnan(scaling.value_scale)) {
        for (size_t i = 0; i < count; ++i) bits[i] = scaled_double(nqx::load_be_double(stored + 8 * i), scaling);
      } else if (scaling.square_values) {
        scale_stored_doubles<true>(stored, count, scaling, bits);
      } else {
        scale_stored_doubles<false>(stored, count, scaling, bits);
      }
      break;
    }
    case TraceValueBlock::TEXT_FLOAT:
      for (size_t i = 0; i < count; ++i) bits[i] = scaled_float(std::bit_cast<float>(block.float_bits[i]), scaling);
      break;
  }
}

}  // namespace trace
