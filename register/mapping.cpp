/*
 * Translates a register entry into the host-order records of an NQX file. The entry's process code
 * selects a row of a constant table, and that row decides the x domain, channels, powers, EU
 * scaling and unit suffix used by the fill functions. fill_first_scan_records builds the whole
 * set, with the measurement header first because the data and channel headers read its span, zoom
 * mode and indices. prepare_later_scan then changes only the fields that count scans, so it needs
 * records that a first scan has already filled.
 */
#include "register/mapping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "nqx/converting.h"
#include "nqx/defaults.h"
#include "nqx/units.h"

namespace reg {

using namespace nqx;

namespace {

// Pairs a process code with its kind. The codes are sparse, so the table is searched and not
// indexed.
struct KindRow {
  uint8_t process;
  RegisterKind kind;
};

// The channels' powers in a vector: 48 for a channel to the power 1.
constexpr int16_t P = NQX_POWER_SCALE;

// After the label come domain, type, normalized flag, power flag, row and column channel, row and
// column power, EU scale and suffix. Channels count from 0, and a kind with one channel has column
// channel -1 with power 0. Row 17 has channel 1 to the power 1 and channel 0 to the power -1, a
// ratio; row 2 has channel 0 in both places, a square.
const KindRow kKinds[] = {
    {0, {"Linear Spectral", NQX_DOMAIN_FREQUENCY, NQX_TYPE_LINEAR_SPECTRUM, 0, 0, 0, -1, P, 0, EU_SCALE_FACTOR_1, SUFFIX_WEIGHTING}},
    {1, {"Linear Spectral", NQX_DOMAIN_FREQUENCY, NQX_TYPE_LINEAR_SPECTRUM, 0, 0, 1, -1, P, 0, EU_SCALE_FACTOR_2, SUFFIX_WEIGHTING}},
    {2, {"Auto Pwr Spec", NQX_DOMAIN_FREQUENCY, NQX_TYPE_AUTO_POWER, 0, 1, 0, 0, P, P, EU_SCALE_FACTOR_1_SQUARED, SUFFIX_WEIGHTING}},
    {4, {"Auto Pwr Spec", NQX_DOMAIN_FREQUENCY, NQX_TYPE_AUTO_POWER, 0, 1, 1, 1, P, P, EU_SCALE_FACTOR_2_SQUARED, SUFFIX_WEIGHTING}},
    {8, {"Time Record", NQX_DOMAIN_TIME, NQX_TYPE_TIME_RECORD, 0, 0, 0, -1, P, 0, EU_SCALE_FACTOR_1, SUFFIX_NONE}},
    {16, {"Time Rec C1-C2", NQX_DOMAIN_TIME, NQX_TYPE_TIME_RECORD, 0, 0, 0, -1, P, 0, EU_SCALE_FACTOR_1, SUFFIX_NONE}},
    {17, {"Freq Resp: Hyx", NQX_DOMAIN_FREQUENCY, NQX_TYPE_FREQUENCY_RESPONSE, 0, 0, 1, 0, P, -P, EU_SCALE_QUOTIENT, SUFFIX_NONE}},
    {32, {"Time Record", NQX_DOMAIN_TIME, NQX_TYPE_TIME_RECORD, 0, 0, 0, -1, P, 0, EU_SCALE_FACTOR_1, SUFFIX_DERIVATIVE}},
    {34, {"Ord Coh: COHyx", NQX_DOMAIN_FREQUENCY, NQX_TYPE_COHERENCE, 1, 1, 1, 0, 0, 0, EU_SCALE_ONE, SUFFIX_NONE}},
    {64, {"Third Octave", NQX_DOMAIN_OCTAVE, NQX_TYPE_THIRD_OCTAVE, 0, 1, 0, 0, P, P, EU_SCALE_ONE, SUFFIX_NONE}},
    {68, {"Cross Correl", NQX_DOMAIN_TIME, NQX_TYPE_CROSS_CORRELATION, 0, 1, 0, 1, P, P, EU_SCALE_PRODUCT, SUFFIX_NONE}},
    {128, {"Full Octave", NQX_DOMAIN_OCTAVE, NQX_TYPE_FULL_OCTAVE, 0, 1, 0, 0, P, P, EU_SCALE_ONE, SUFFIX_NONE}},
    {136, {"Time Record", NQX_DOMAIN_TIME, NQX_TYPE_TIME_RECORD, 0, 0, 1, -1, P, 0, EU_SCALE_FACTOR_2, SUFFIX_NONE}},
    {153, {"Time Record", NQX_DOMAIN_TIME, NQX_TYPE_TIME_RECORD, 0, 0, 1, -1, P, 0, EU_SCALE_FACTOR_2, SUFFIX_DERIVATIVE}},
    {172, {"Full Octave", NQX_DOMAIN_OCTAVE, NQX_TYPE_FULL_OCTAVE, 0, 1, 1, 1, P, P, EU_SCALE_ONE, SUFFIX_NONE}},
    {187, {"Third Octave", NQX_DOMAIN_OCTAVE, NQX_TYPE_THIRD_OCTAVE, 0, 1, 1, 1, P, P, EU_SCALE_ONE, SUFFIX_NONE}},
};

// Used for a process code without a row: values stay unscaled and belong to the first channel.
const RegisterKind kUnknownKind = {"Unknown Data", NQX_UNSPECIFIED, NQX_UNSPECIFIED, 0, 0, 0, -1, P, 0,
                                   EU_SCALE_ONE, SUFFIX_NONE};

// Span frequency in Hz of each span code; codes 12 to 31 are 20 Hz.
double span_frequency(unsigned code) {
  static const double kSpans[] = {40000, 20000, 10000, 5000, 4000, 2000, 1000, 500, 400, 200, 100, 50};
  return code < std::size(kSpans) ? kSpans[code] : 20.0;
}

// Input range in volts of each range code; codes 10 to 15 are 0.005 V.
float input_range(unsigned code) {
  static const float kRanges[] = {0.0f, 5.0f, 2.0f, 1.0f, 0.5f, 0.2f, 0.1f, 0.05f, 0.02f, 0.01f};
  return code < std::size(kRanges) ? kRanges[code] : 0.005f;
}

// Only codes 0 to 3 index the table; the bound check sends larger ones to 6.
int16_t nqx_average_type(unsigned code) {
  static const int16_t kTypes[] = {0, 7, 2, 1};
  return code < std::size(kTypes) ? kTypes[code] : 6;
}

// Block size of a block length code; 0 for the undefined codes 5 to 7.
int32_t block_points(unsigned code) { return code <= 4 ? 256 << code : 0; }

// The stored factor counts only while its unit bit is 1. Otherwise 1.0 keeps products and
// quotients of factors neutral, whatever the field holds.
double eu_factor(const RegisterStateInformation& state, RegisterBitField unit_bit, const float* factor) {
  return state_field(state, unit_bit) == 1 ? static_cast<double>(le_float(factor)) : 1.0;
}

// Decimal exponent k of the first octave band: the table's values for 5, 10
// and 20 kHz, and three steps per doubling of the span beyond them.
int octave_exponent(double span, bool full_octave) {
  // The exact comparisons need the span as span_frequency gives it, which is why fill_meas_header
  // leaves octave spans unscaled. A third octave span of 1000 Hz gives 3 * log2(0.2) = -6.97,
  // rounded to -7, so k is 0 and the first band lies at 10^0 = 1 Hz.
  const int k0 = full_octave ? 9 : 7;
  if (span == 5000.0) return k0;
  if (span == 10000.0) return k0 + 3;
  if (span == 20000.0) return k0 + 6;
  return k0 + static_cast<int>(std::round(3.0 * std::log2(span / 5000.0)));
}

void fill_file_header(NqxFileHeader* h, const RegisterFileHeader& source) {
  init_file_header(h);
  h->producer_code = NQX_PRODUCER_REGISTER;
  const int year = source.time_date[TIME_YEAR];
  h->year = static_cast<int16_t>(four_digit_year(year));
  // Date and time are packed as decimal pairs: 5 March becomes 305, and 14:07 becomes 1407.
  h->month_day = static_cast<int16_t>(source.time_date[TIME_MONTH] * 100 + source.time_date[TIME_DAY]);
  h->hour_minute = static_cast<int16_t>(source.time_date[TIME_HOUR] * 100 + source.time_date[TIME_MINUTE]);
  const char* v = source.version;
  // Five version characters become a dotted label that fills all 8 bytes with its NUL: "12345"
  // turns into "1.23.45".
  const char label[8] = {v[0], '.', v[1], v[2], '.', v[3], v[4], '\0'};
  std::memcpy(h->version_label, label, sizeof label);
  h->channel_header_count = 2;
  h->extra_record_count = 1;
  h->extra_record_offset = NQX_EXTRA_RECORD_AT;
  h->y_data_offset = NQX_Y_DATA_AT;
}

// Must run before the data and channel headers are filled. The steps inside depend on each other
// as well: the span sets the center frequency, and the block size sets the index range.
void fill_meas_header(NqxMeasHeader* h, const RegisterEntry& entry, const RegisterKind& kind) {
  const RegisterStateInformation& state = entry.state;
  const int data_length = le_u16(&entry.graph_header.data_length);
  const int16_t d = kind.x_domain;
  const bool zoom = state_field(state, STATE_ZOOM_MODE) == 1;
  init_meas_header(h);
  h->zoom_mode = zoom ? 1 : 0;

  double span = span_frequency(state_field(state, STATE_SPAN));
  // The order matters: the center frequency below is half of the span after both adjustments,
  // unless zoom supplies its own.
  if (d != NQX_DOMAIN_OCTAVE) span = span * kBandFactor;
  if (d == NQX_DOMAIN_TIME && zoom) span = span * 2.0;
  h->span = span;
  h->span_f = static_cast<float>(span);
  h->center_freq = zoom ? static_cast<double>(le_float(&state.center_frequency)) : span * 0.5;
  h->center_freq_f = static_cast<float>(h->center_freq);

  if (d == NQX_DOMAIN_OCTAVE) {
    // Octave entries take their size from the data itself, since the block length code plays no
    // part for them.
    h->block_size = data_length - 1;
  } else {
    const int32_t points = block_points(state_field(state, STATE_BLOCK_LENGTH));
    // An undefined code gives 0 points, and the block size then keeps what init_meas_header set.
    // Code 2 gives 256 << 2 = 1024.
    if (points != 0) h->block_size = points;
    if (d == NQX_DOMAIN_FREQUENCY && zoom) h->block_size = h->block_size / 2;
  }

  const int32_t block_size = h->block_size;
  int32_t first = 0;
  int32_t count = 0;
  // The range of valid points, as a first index and a distance to the last. Octave entries run
  // from 0 to data_length - 2.
  if (d == NQX_DOMAIN_OCTAVE) {
    first = 0;
    count = data_length - 2;
  } else if (d == NQX_DOMAIN_FREQUENCY) {
    first = zoom ? static_cast<int32_t>(std::trunc((data_length - 1) * 0.14)) : 0;
    // The zoom factor is twice the other because the block size was halved above. A block of 1024
    // points gives 400 either way: 512 * 0.78125 or 1024 * 0.390625. With zoom and 513 data words,
    // first is 71 and the stop index 471.
    count = static_cast<int32_t>(std::trunc(block_size * (zoom ? 0.78125 : 0.390625)));
  } else {
    count = static_cast<int32_t>(std::trunc(block_size * 0.390625));
    // Zoom centers the range in the block: 1024 points give a count of 400, so it starts at (1024
    // - 400) / 2 = 312 and stops at 712.
    first = zoom ? static_cast<int32_t>(std::trunc((block_size - count) * 0.5)) : 0;
  }
  h->start_index = static_cast<int16_t>(first);
  h->stop_index = static_cast<int16_t>(first + count);

  const unsigned average_code = state_field(state, STATE_AVERAGE_TYPE);
  h->average_type = nqx_average_type(average_code);
  // The stored average number counts only when averaging is on, that is, when the code is not 0.
  h->average_count = average_code != 0 ? le_i16(&state.average_number) : 0;
  std::memset(h->meas_title, 0, sizeof h->meas_title);
  // Copying one byte less than the field leaves the last zero of the memset as terminator, even
  // for a name that is too long.
  std::strncpy(h->meas_title, entry.entry_name, sizeof h->meas_title - 1);
  h->meas_code = 3;
}

// Seconds and hertz get real unit codes. Other texts become a unit without dimension that differs
// only in its label, and an unrecognized one is shown as "EU".
void fill_x_unit(NqxUnit* unit, const char* xunit) {
  const size_t size = sizeof(RegisterGraphHeader::xunit);
  if (text_field_is(xunit, size, "s")) {
    set_unit(unit, UNIT_S);
  } else if (text_field_is(xunit, size, "Hz")) {
    set_unit(unit, UNIT_HZ);
  } else {
    set_unit(unit, UNIT_NONE);
    if (text_field_is(xunit, size, "pts")) {
      set_unit_label(unit, "pts");
    } else if (text_field_is(xunit, size, "ORD")) {
      set_unit_label(unit, "ORD");
    } else {
      set_unit_label(unit, "EU");
    }
  }
}

// Reads the zoom mode, start index and span from `meas`, so that header must be complete.
void fill_data_header(NqxDataHeader* h, const RegisterEntry& entry, const RegisterKind& kind,
                      const NqxMeasHeader& meas, int values_per_point) {
  const RegisterGraphHeader& g = entry.graph_header;
  const int data_length = le_u16(&g.data_length);
  const double xf = le_double(&g.xf);
  const double xo = le_double(&g.xo);
  init_data_header(h);
  h->attached_record_offset = NQX_EXTRA_RECORD_AT;
  std::memset(h->data_label, 0, sizeof h->data_label);
  std::strncpy(h->data_label, kind.data_label, sizeof h->data_label - 1);
  h->x_domain = kind.x_domain;
  h->data_type = kind.data_type;
  h->y_is_normalized = kind.y_is_normalized;
  h->y_is_power = kind.y_is_power;
  // The narrowing needs a count of at most 32767, which the caller has to check through
  // register_point_count beforehand.
  h->point_count = static_cast<int16_t>(register_point_count(entry));

  if (kind.x_domain == NQX_DOMAIN_FREQUENCY) {
    h->last_valid_index = static_cast<int16_t>(h->point_count - 1);
    // With zoom, xo is the frequency of the first valid point and not of index 0, so the start
    // moves back by start_index steps. For xo 1000, xf 2.5 and start index 71 it is 822.5, which
    // puts index 71 at 1000 again.
    h->x_start = meas.zoom_mode == 1 ? xo - meas.start_index * xf : xo;
    h->x_increment = xf;
  } else if (kind.x_domain == NQX_DOMAIN_OCTAVE) {
    const bool full = kind.data_type == NQX_TYPE_FULL_OCTAVE;
    // One less than the last stored point, because point_count is the full data_length here; it
    // equals the stop index of the measurement header.
    h->last_valid_index = static_cast<int16_t>(data_length - 2);
    h->x_spacing = NQX_X_LOGARITHMIC;
    h->x_start = std::pow(10.0, octave_exponent(meas.span, full) * 0.1);
    // On the logarithmic axis the increment is a ratio between bands: 10^0.3, about 2, for full
    // octaves and 10^0.1, about 1.26, for third octaves.
    h->x_increment = std::pow(10.0, full ? 0.3 : 0.1);
  } else {
    h->last_valid_index = static_cast<int16_t>(data_length - 1);
    h->x_start = xo;
    h->x_increment = xf;
  }
  h->x_start_f = static_cast<float>(h->x_start);
  h->x_increment_f = static_cast<float>(h->x_increment);
  h->x_per_point = 0;
  h->y_is_complex = values_per_point == 2 ? 1 : 0;
  h->per_scan = 0;
  h->freq_domain_flag = kind.x_domain == NQX_DOMAIN_FREQUENCY ? 1 : 0;
  fill_x_unit(&h->x_unit, g.xunit);
}

void fill_vector_header(NqxVectorHeader* h, const RegisterKind& kind) {
  init_vector_header(h);
  h->row_channel = kind.row_channel;
  h->column_channel = kind.column_channel;
  h->row_power = kind.row_power;
  h->column_power = kind.column_power;
}

void fill_window(NqxChannelHeader* h, const RegisterStateInformation& state, const NqxMeasHeader& meas) {
  switch (state_field(state, STATE_WINDOW_TYPE)) {
    case 0: set_window(h, kHanningWindow); break;
    case 1: set_window(h, uncorrected_window(NQX_WINDOW_UNIFORM)); break;
    case 2: {
      set_window(h, uncorrected_window(NQX_WINDOW_FORCE));
      const double record_duration = meas.block_size / (meas.span * kBandFactor);
      const unsigned exp_factor = state_field(state, STATE_EXP_FACTOR);
      // A factor of 0 would divide by zero, so the decay then stays as set_window left it.
      if (exp_factor != 0) h->window_decay = static_cast<float>(record_duration / exp_factor);
      // The force length is a percentage of the record, hence the 0.01.
      h->window_width =
          static_cast<float>(state_field(state, STATE_FORCE_LENGTH) * record_duration * 0.01);
      break;
    }
    default: set_window(h, kFlatTopWindow); break;
  }
}

// The byte 0xFE after "in" or "m" marks the velocity units. It has to end its literal, since a hex
// digit behind it would be read as part of the escape.
int16_t eu_unit_code(const char* yunit) {
  static const struct {
    const char* text;
    int16_t code;
  } kUnits[] = {
      {"V", UNIT_V},
      {"g", UNIT_G},
      {"in\xFE", UNIT_IN_PER_S},
      {"m\xFE", UNIT_M_PER_S},
      {"in", UNIT_IN},
      {"m", UNIT_M},
      {"lbf", UNIT_LBF},
      {"kgf", UNIT_KGF},
      {"SPL", UNIT_SPL},
      {"psi", UNIT_PSI},
  };
  for (const auto& unit : kUnits)
    if (text_field_is(yunit, sizeof(RegisterGraphHeader::yunit), unit.text)) return unit.code;
  return UNIT_NONE;
}

// Appends `suffix` within the label's 9 characters and moves the time exponent.
void append_unit_suffix(NqxUnit* unit, const char* suffix, int time_change) {
  // strnlen stops at the end of the field, so a label without a NUL gives no room and a count of
  // 0, and the check before the terminator keeps that write inside the array. A suffix may be cut
  // short, but the exponent still moves by the full amount.
  const size_t length = strnlen(unit->label, sizeof unit->label);
  const size_t room = length < sizeof unit->label - 1 ? sizeof unit->label - 1 - length : 0;
  const size_t count = std::min(room, std::strlen(suffix));
  std::memcpy(unit->label + length, suffix, count);
  if (length + count < sizeof unit->label) unit->label[length + count] = '\0';
  // The exponent counts two steps per power of a second: "*s" adds 2, "*s^2" adds 4 and "/s" takes
  // away 2.
  unit->exponents[NQX_EXPONENT_TIME] = static_cast<int8_t>(unit->exponents[NQX_EXPONENT_TIME] + time_change);
}

void fill_eu_unit(NqxUnit* unit, const RegisterEntry& entry, const RegisterKind& kind) {
  const int16_t code = eu_unit_code(entry.graph_header.yunit);
  set_unit(unit, code);
  if (code == UNIT_NONE) set_unit_label(unit, "EU");
  // Set after set_unit, so that it replaces any factor the unit brought along.
  unit->factor = 1.0f;
  const unsigned weighting = state_field(entry.state, STATE_WEIGHTING);
  // Weighting codes 1 and 2 change the unit only for kinds that ask for it. Code 3 adds no suffix
  // and appears as the channel's weighting flag instead.
  if (kind.unit_suffix == SUFFIX_WEIGHTING) {
    if (weighting == 1) append_unit_suffix(unit, "*s", 2);
    if (weighting == 2) append_unit_suffix(unit, "*s^2", 4);
  } else if (kind.unit_suffix == SUFFIX_DERIVATIVE) {
    append_unit_suffix(unit, "/s", -2);
  }
}

// `channel` is 0 or 1 and picks between the paired state fields. Window, weighting, filter and
// unit come from fields common to both channels, so they are the same in the two headers.
void fill_channel_header(NqxChannelHeader* h, int channel, const RegisterEntry& entry, const RegisterKind& kind,
                         const NqxMeasHeader& meas, const ChannelSettings& settings) {
  const RegisterStateInformation& state = entry.state;
  const bool zoom = meas.zoom_mode == 1;
  init_channel_header(h);
  std::memset(h->instrument_model, 0, sizeof h->instrument_model);
  std::strncpy(h->instrument_model, "KV4710D", sizeof h->instrument_model - 1);
  fill_window(h, state, meas);
  h->weighting = state_field(state, STATE_WEIGHTING) == 3 ? 1 : 0;
  // Zoom always reports the filter as on, whatever the state bit says.
  h->filter_flag = zoom ? 1 : static_cast<int16_t>(state_field(state, STATE_FILTER_ON));
  fill_eu_unit(&h->eu_unit, entry, kind);

  const bool first = channel == 0;
  const int16_t delay = le_i16(first ? &state.delay_1 : &state.delay_2);
  if (!zoom) h->delay = static_cast<float>(delay / (meas.span * 2.56));
  h->range = input_range(state_field(state, first ? STATE_RANGE_1 : STATE_RANGE_2));
  h->point_number = settings.point_number[channel];
  h->direction = settings.direction[channel];
  h->coupling = state_field(state, first ? STATE_COUPLING_1 : STATE_COUPLING_2) != 0 ? 1 : 0;
  h->overload = static_cast<int16_t>(state_field(state, first ? STATE_OVERLOAD_1 : STATE_OVERLOAD_2));
  h->eu_scale = static_cast<float>(first ? eu_factor(state, STATE_UNIT_1, &state.eu_scale_factor_1)
                                         : eu_factor(state, STATE_UNIT_2, &state.eu_scale_factor_2));
}

void fill_extra_record(RegisterAttachedRecord* r) {
  r->record_type = NQX_REGISTER_ATTACHED_RECORD;
  // These 16 bytes are also the step prepare_later_scan uses to find the scan header behind this
  // record.
  r->record_size = sizeof(RegisterAttachedRecord);
  const int16_t values[5] = {1, 2, 0, 0, 0};
  std::memcpy(r->values, values, sizeof values);
}

void fill_scan_header(NqxScanHeader* h) {
  init_scan_header(h);
  // Adds the 99 slots of 4 bytes, 396 in all, which follow the header in the file but are not part
  // of the struct. Because it adds, init_scan_header has to reset the size first.
  h->record_size += NQX_SCAN_VALUE_COUNT * 4;
  h->scan_order = 1;
  set_unit(&h->scan_var_unit, UNIT_NONE);
  set_unit_label(&h->scan_var_unit, "count");
  h->scan_count = 1;
  h->last_scan_index = 0;
}

}  // namespace

// The reference points into constant tables, so it stays valid for the whole run and can be
// compared or kept without a copy.
const RegisterKind& find_register_kind(uint8_t process) {
  for (const KindRow& row : kKinds)
    if (row.process == process) return row.kind;
  return kUnknownKind;
}

// Returned in 32 bits so that a caller can test the range before the data header narrows it.
// Frequency entries give only a part of their words as points; other kinds give all of them.
int32_t register_point_count(const RegisterEntry& entry) {
  const int data_length = le_u16(&entry.graph_header.data_length);
  if (find_register_kind(entry.graph_header.process).x_domain == NQX_DOMAIN_FREQUENCY)
    return static_cast<int32_t>(std::trunc((data_length - 1) * kBandFactor));
  return data_length;
}

// A factor whose unit bit is off counts as 1. With factors 2 and 4 the quotient is 0.5, the
// product 8 and the square of the first 4.
double entry_eu_scale(const RegisterEntry& entry) {
  const RegisterStateInformation& state = entry.state;
  const double f1 = eu_factor(state, STATE_UNIT_1, &state.eu_scale_factor_1);
  const double f2 = eu_factor(state, STATE_UNIT_2, &state.eu_scale_factor_2);
  switch (find_register_kind(entry.graph_header.process).eu_scale) {
    case EU_SCALE_FACTOR_1: return f1;
    case EU_SCALE_FACTOR_2: return f2;
    case EU_SCALE_FACTOR_1_SQUARED: return f1 * f1;
    case EU_SCALE_FACTOR_2_SQUARED: return f2 * f2;
    case EU_SCALE_QUOTIENT: return f1 / f2;
    case EU_SCALE_PRODUCT: return f1 * f2;
    case EU_SCALE_ONE: break;
  }
  return 1.0;
}

void fill_first_scan_records(RegisterNqxRecords* records, const RegisterEntry& entry, int values_per_point,
                             const ChannelSettings& settings) {
  // Clears everything first, so nothing of an earlier file remains in the records, which are
  // reused during the run.
  std::memset(records, 0, sizeof *records);
  const RegisterKind& kind = find_register_kind(entry.graph_header.process);
  fill_file_header(&records->file_header, entry.file_header);
  fill_meas_header(&records->meas_header, entry, kind);
  fill_data_header(&records->data_header, entry, kind, records->meas_header, values_per_point);
  fill_vector_header(&records->vector_header, kind);
  for (int channel = 0; channel < 2; ++channel)
    fill_channel_header(&records->channel_headers[channel], channel, entry, kind, records->meas_header, settings);
  fill_extra_record(&records->extra_record);
  fill_scan_header(&records->scan_header);
  records->y_data.record_type = NQX_Y_DATA;
  // Counts the record header alone; the size of the values is not included at this point.
  records->y_data.record_size = NQX_RECORD_HEADER_SIZE;
}

void prepare_later_scan(RegisterNqxRecords* records, int scan_number) {
  NqxFileHeader& file = records->file_header;
  // The scan header is entered in the file header once, at scan 2, and stays there for later
  // scans. Its offset is 742 + 16 * 1 = 758, the same as NQX_SCAN_HEADER_AT.
  if (scan_number == 2) {
    file.scan_header_count = 1;
    file.scan_header_offset = file.extra_record_offset + 16 * file.extra_record_count;
  }
  records->data_header.per_scan = 1;
  records->scan_header.scan_count = static_cast<int16_t>(scan_number);
  // The index counts from 0: scan 5 gives a count of 5 and a last index of 4.
  records->scan_header.last_scan_index = static_cast<int16_t>(scan_number - 1);
}

}  // namespace reg
