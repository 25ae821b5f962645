// From an entry to the NQX records of its file: the kind table and the fields
// of the file, measurement, data, vector, channel and scan headers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "nqx/units.h"
#include "register/mapping.h"
#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

// The records are packed: the assertions take their fields by value (unary +),
// never by a reference to a misaligned field.
RegisterNqxRecords records_of(const RegisterEntryFields& fields, const ChannelSettings& settings = kDefaultChannels) {
  // The entry is built and loaded anew on each call, so a test can change one field and call again
  // without seeing state from the call before.
  LoadedEntry loaded(fields);
  RegisterNqxRecords records;
  // With a nonzero pattern, a field that the fill forgets shows up as a wrong value; on zeroed
  // memory the many checks for 0 would pass by accident.
  std::memset(&records, 0xEE, sizeof records);  // nothing may survive from before
  fill_first_scan_records(&records, loaded.entry, loaded.values, settings);
  return records;
}

// The number of words matters more than their value: for spectra, time records and octaves the
// expected point counts and indices follow from it. The imaginary part is not set here, so a test
// that needs complex data assigns it itself.
RegisterEntryFields entry_with(uint8_t process, int words) {
  RegisterEntryFields fields;
  fields.process = process;
  fields.real.assign(static_cast<size_t>(words), 100);
  return fields;
}

// One row of expectations for a process code. A column_channel of -1 goes with kinds that use one
// channel as a plain, unsquared quantity; the auto spectra name the same channel as both row and
// column.
struct KindCase {
  uint8_t process;
  const char* label;
  int16_t x_domain, data_type, normalized, power;
  int16_t row_channel, column_channel, row_power, column_power;
  double eu_scale;  // with factor 1 = 2 and factor 2 = 8, both in use
};

// The scale factors 2 and 8 are chosen so that each combination gives its own result: 2 or 8 for
// one channel, 2 * 2 = 4 and 8 * 8 = 64 for the auto spectra, 2 * 8 = 16 for the cross kind and 2
// / 8 = 0.25 for code 17. As powers of two they stay exact, so the scale can be compared with
// EXPECT_EQ.
TEST(KindTable, EveryRow) {
  const KindCase cases[] = {
      {0, "Linear Spectral", 0, 1, 0, 0, 0, -1, 48, 0, 2.0},
      {1, "Linear Spectral", 0, 1, 0, 0, 1, -1, 48, 0, 8.0},
      {2, "Auto Pwr Spec", 0, 2, 0, 1, 0, 0, 48, 48, 4.0},
      {4, "Auto Pwr Spec", 0, 2, 0, 1, 1, 1, 48, 48, 64.0},
      {8, "Time Record", 1, 0, 0, 0, 0, -1, 48, 0, 2.0},
      {16, "Time Rec C1-C2", 1, 0, 0, 0, 0, -1, 48, 0, 2.0},
      {17, "Freq Resp: Hyx", 0, 4, 0, 0, 1, 0, 48, -48, 0.25},
      {32, "Time Record", 1, 0, 0, 0, 0, -1, 48, 0, 2.0},
      {34, "Ord Coh: COHyx", 0, 8, 1, 1, 1, 0, 0, 0, 1.0},
      {64, "Third Octave", 6, 12, 0, 1, 0, 0, 48, 48, 1.0},
      {68, "Cross Correl", 1, 6, 0, 1, 0, 1, 48, 48, 16.0},
      {128, "Full Octave", 6, 11, 0, 1, 0, 0, 48, 48, 1.0},
      {136, "Time Record", 1, 0, 0, 0, 1, -1, 48, 0, 8.0},
      {153, "Time Record", 1, 0, 0, 0, 1, -1, 48, 0, 8.0},
      {172, "Full Octave", 6, 11, 0, 1, 1, 1, 48, 48, 1.0},
      {187, "Third Octave", 6, 12, 0, 1, 1, 1, 48, 48, 1.0},
      {3, "Unknown Data", -99, -99, 0, 0, 0, -1, 48, 0, 1.0},
      {255, "Unknown Data", -99, -99, 0, 0, 0, -1, 48, 0, 1.0},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.process));
    RegisterEntryFields fields = entry_with(c.process, 12);
    // A channel's factor counts only while its unit flag is on, so both flags are set; otherwise
    // the factors below would have no effect on the scale.
    fields.unit_1 = fields.unit_2 = 1;
    fields.eu_scale_factor_1 = 2.0f;
    fields.eu_scale_factor_2 = 8.0f;
    const RegisterNqxRecords r = records_of(fields);
    EXPECT_STREQ(r.data_header.data_label, c.label);
    EXPECT_EQ(+r.data_header.x_domain, c.x_domain);
    EXPECT_EQ(+r.data_header.data_type, c.data_type);
    EXPECT_EQ(+r.data_header.y_is_normalized, c.normalized);
    EXPECT_EQ(+r.data_header.y_is_power, c.power);
    // The flag is set for x_domain 0 alone: the octave kinds with domain 6 and the unknown kinds
    // with -99 expect 0, just as time records do.
    EXPECT_EQ(+r.data_header.freq_domain_flag, c.x_domain == 0 ? 1 : 0);
    EXPECT_EQ(+r.vector_header.row_channel, c.row_channel);
    EXPECT_EQ(+r.vector_header.column_channel, c.column_channel);
    EXPECT_EQ(+r.vector_header.row_power, c.row_power);
    EXPECT_EQ(+r.vector_header.column_power, c.column_power);
    // entry_eu_scale works from the loaded entry and not from the filled records, and records_of
    // keeps its own entry local, so the same fields are loaded a second time.
    LoadedEntry loaded(fields);
    EXPECT_EQ(entry_eu_scale(loaded.entry), c.eu_scale);
  }
}

// The offsets depend on each other: the extra record at 742 is 16 bytes long, which leads to 758,
// and a scan header of 432 bytes from there ends at 1190, where the y data starts. That room is
// kept even here, where the scan header count is 0 and its offset is -1.
TEST(FileHeader, DateVersionCountsAndOffsets) {
  RegisterEntryFields fields = entry_with(0, 401);
  fields.version = "10203";
  const RegisterNqxRecords r = records_of(fields);
  const NqxFileHeader& f = r.file_header;
  EXPECT_EQ(+f.producer_code, 3);
  EXPECT_EQ(+f.year, 1991);
  EXPECT_EQ(+f.month_day, 1224);
  EXPECT_EQ(+f.hour_minute, 905);
  // Eight bytes are compared so that the terminating zero after the seven characters is checked
  // too. The digits 10203 split into 1, 02 and 03.
  EXPECT_EQ(std::memcmp(f.version_label, "1.02.03\0", 8), 0);
  EXPECT_EQ(+f.channel_header_count, 2);
  EXPECT_EQ(+f.extra_record_count, 1);
  EXPECT_EQ(+f.scan_header_count, 0);
  EXPECT_EQ(+f.scan_header_offset, -1);
  EXPECT_EQ(+f.x_data_offset, -1);
  EXPECT_EQ(+f.extra_record_offset, 742);
  EXPECT_EQ(+f.y_data_offset, 1190);

  // Two-digit years fall into two centuries: 5 becomes 2005 and 70 becomes 1970.
  fields.time_date[TIME_YEAR] = 5;
  EXPECT_EQ(+records_of(fields).file_header.year, 2005);
  fields.time_date[TIME_YEAR] = 70;
  EXPECT_EQ(+records_of(fields).file_header.year, 1970);
}

// What a layout case expects. The indices count lines within the block, while point_count and
// last_valid_index describe the stored values; the two pairs differ for spectra, as with
// stop_index 400 against 512 points.
struct LayoutCase {
  const char* what;
  RegisterEntryFields fields;
  int32_t block_size;
  int16_t start_index, stop_index, point_count, last_valid_index;
  double span, center_freq, x_start, x_increment;
  int16_t x_spacing;
};

// The center frequency of 12000 differs from half of every span used below, so a case shows
// whether the center came from the entry (zoom) or from span / 2 (baseband). With xf 12.5 and xo
// 10, a shifted x_start is easy to recognize.
RegisterEntryFields fields_of(uint8_t process, int words, unsigned span_code, unsigned zoom, unsigned block_length = 2) {
  RegisterEntryFields fields = entry_with(process, words);
  fields.span = span_code;
  fields.zoom_mode = zoom;
  fields.block_length = block_length;
  fields.center_frequency = 12000.0f;
  fields.xf = 12.5;
  fields.xo = 10.0;
  return fields;
}

// In baseband the stop index is block_size / 2.56, so 1024 gives 400 and 4096 gives 1600. Zoom
// centers the same 400 lines in the block: (512 - 400) / 2 = 56 up to 456, and x_start moves back
// by 56 lines to 10 - 56 * 12.5 = -690. A zoomed time record keeps its 1024 block, so its lines
// run from 312 to 712, its span doubles and x_start stays at xo.
TEST(MeasAndDataHeader, BasebandZoomTimeAndOctave) {
  const LayoutCase cases[] = {
      {"baseband", fields_of(0, 401, 0, 0), 1024, 0, 400, 512, 511, 51200.0, 25600.0, 10.0, 12.5, 0},
      {"zoom", fields_of(0, 401, 0, 1), 512, 56, 456, 512, 511, 51200.0, 12000.0, 10.0 - 56 * 12.5, 12.5, 0},
      {"block code 6", fields_of(0, 401, 20, 0, 6), 1024, 0, 400, 512, 511, 25.6, 12.8, 10.0, 12.5, 0},
      {"block code 6 zoom", fields_of(0, 401, 0, 1, 6), 512, 56, 456, 512, 511, 51200.0, 12000.0, -690.0, 12.5, 0},
      {"block 4096", fields_of(0, 401, 3, 0, 4), 4096, 0, 1600, 512, 511, 6400.0, 3200.0, 10.0, 12.5, 0},
      {"time", fields_of(8, 1024, 0, 0), 1024, 0, 400, 1024, 1023, 51200.0, 25600.0, 10.0, 12.5, 0},
      {"time zoom", fields_of(8, 1024, 0, 1), 1024, 312, 712, 1024, 1023, 102400.0, 12000.0, 10.0, 12.5, 0},
      {"unknown", fields_of(3, 100, 1, 0, 0), 256, 0, 100, 100, 99, 25600.0, 12800.0, 10.0, 12.5, 0},
      {"full octave 5 kHz", fields_of(128, 12, 3, 0), 11, 0, 10, 12, 10, 5000.0, 2500.0, std::pow(10.0, 9 * 0.1),
       std::pow(10.0, 0.3), 1},
      {"third octave 5 kHz", fields_of(64, 30, 3, 0), 29, 0, 28, 30, 28, 5000.0, 2500.0, std::pow(10.0, 7 * 0.1),
       std::pow(10.0, 0.1), 1},
      {"full octave 10 kHz", fields_of(172, 12, 2, 0), 11, 0, 10, 12, 10, 10000.0, 5000.0, std::pow(10.0, 12 * 0.1),
       std::pow(10.0, 0.3), 1},
      {"third octave 20 kHz", fields_of(187, 30, 1, 0), 29, 0, 28, 30, 28, 20000.0, 10000.0, std::pow(10.0, 13 * 0.1),
       std::pow(10.0, 0.1), 1},
      // Spans outside the table: three steps of k per doubling.
      {"full octave 40 kHz", fields_of(128, 12, 0, 0), 11, 0, 10, 12, 10, 40000.0, 20000.0, std::pow(10.0, 18 * 0.1),
       std::pow(10.0, 0.3), 1},
      {"third octave 4 kHz", fields_of(64, 30, 4, 0), 29, 0, 28, 30, 28, 4000.0, 2000.0, std::pow(10.0, 6 * 0.1),
       std::pow(10.0, 0.1), 1},
  };
  // Octave bands start at 10^(k * 0.1), the product formed in double.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Octave kinds read the span code differently: code 3 means 6400 for a spectrum but 5000 for
    // octaves. Their x_increment is a ratio between bands, not a step, which goes with x_spacing
    // 1.
    const RegisterNqxRecords r = records_of(c.fields);
    EXPECT_EQ(+r.meas_header.block_size, c.block_size);
    EXPECT_EQ(+r.meas_header.start_index, c.start_index);
    EXPECT_EQ(+r.meas_header.stop_index, c.stop_index);
    EXPECT_EQ(+r.meas_header.zoom_mode, static_cast<int16_t>(c.fields.zoom_mode));
    EXPECT_EQ(+r.data_header.point_count, c.point_count);
    // For octaves the last word is an extra band: 12 words give a point_count of 12, but the last
    // valid index is 10 and not 11.
    EXPECT_EQ(+r.data_header.last_valid_index, c.last_valid_index);
    EXPECT_DOUBLE_EQ(+r.meas_header.span, c.span);
    // The float fields must be the double fields narrowed, not values computed separately in
    // float, so they are compared exactly.
    EXPECT_EQ(+r.meas_header.span_f, static_cast<float>(r.meas_header.span));
    EXPECT_DOUBLE_EQ(+r.meas_header.center_freq, c.center_freq);
    EXPECT_EQ(+r.meas_header.center_freq_f, static_cast<float>(r.meas_header.center_freq));
    EXPECT_DOUBLE_EQ(+r.data_header.x_start, c.x_start);
    EXPECT_DOUBLE_EQ(+r.data_header.x_increment, c.x_increment);
    EXPECT_EQ(+r.data_header.x_start_f, static_cast<float>(r.data_header.x_start));
    EXPECT_EQ(+r.data_header.x_spacing, c.x_spacing);
  }
}

// The float nearest to 1.28 is about 1.27999997, and 400 times that is just under 512, which would
// be cut to 511 points.
TEST(MeasAndDataHeader, ConstantsAreDoubles) {
  // 400 * 1.28 is 512 only with the double constant.
  EXPECT_EQ(+records_of(entry_with(0, 401)).data_header.point_count, 512);
  // The factor applies to the intervals between words, one fewer than the words: 2 words give 1 *
  // 1.28, cut to 1, and a single word gives 0.
  EXPECT_EQ(+records_of(entry_with(0, 2)).data_header.point_count, 1);
  EXPECT_EQ(+records_of(entry_with(0, 1)).data_header.point_count, 0);
}

// The average count of -3 is passed through unchanged for the nonzero codes, but code 0 forces it
// to 0. Codes 4 and 7 share type 6.
TEST(MeasAndDataHeader, AveragesTitleAndFormats) {
  const struct {
    unsigned code;
    int16_t type;
    int32_t count;
  } cases[] = {{0, 0, 0}, {1, 7, -3}, {2, 2, -3}, {3, 1, -3}, {4, 6, -3}, {7, 6, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RegisterEntryFields fields = entry_with(0, 401);
    fields.average_type = c.code;
    fields.average_number = -3;
    const RegisterNqxRecords r = records_of(fields);
    EXPECT_EQ(+r.meas_header.average_type, c.type);
    EXPECT_EQ(+r.meas_header.average_count, c.count);
  }
  RegisterEntryFields fields = entry_with(0, 401);
  // Imaginary values are what make y_is_complex 1 below.
  fields.imag.assign(401, 1);
  const RegisterNqxRecords r = records_of(fields);
  EXPECT_STREQ(r.meas_header.meas_title, "1.W01");
  // The tail of the title must be cleared too, not just the text and its terminator.
  EXPECT_EQ(+r.meas_header.meas_title[59], 0);
  EXPECT_EQ(+r.meas_header.meas_code, 3);
  EXPECT_EQ(+r.meas_header.overlap, 0.0f);
  EXPECT_EQ(+r.data_header.attached_record_offset, 742);
  EXPECT_EQ(+r.data_header.y_is_complex, 1);
  EXPECT_EQ(+r.data_header.x_per_point, 0);
  EXPECT_EQ(+r.data_header.per_scan, 0);
  EXPECT_EQ(+r.extra_record.record_type, 1012);
  EXPECT_EQ(+r.extra_record.record_size, 16);
  // The scan header is already filled for a first scan, although the file header does not count it
  // yet; prepare_later_scan then has only the counts to change.
  EXPECT_EQ(+r.scan_header.record_size, 432);
  EXPECT_EQ(+r.scan_header.scan_order, 1);
  EXPECT_EQ(+r.scan_header.scan_count, 1);
  EXPECT_EQ(+r.scan_header.last_scan_index, 0);
  EXPECT_STREQ(r.scan_header.scan_var_unit.label, "count");
}

// The three corrections are held as bit patterns so that a difference in the last bit of a float
// fails the test.
struct WindowCase {
  unsigned code;
  int16_t type;
  uint32_t bandwidth, power_corr, amp_corr;  // float bit patterns
  float decay, width;
};

// For window code 2 the decay is the record duration divided by exp_factor, and the width is
// force_length taken as a percentage of that duration: 20 * (1 / 64) * 0.01 = 0.003125 s. The
// other codes leave both at 1. Both channels get the same window.
TEST(ChannelHeader, Windows) {
  // Force window: block 1024, span 51200 -> record duration 1024 / 65536 = 1/64 s.
  const WindowCase cases[] = {
      {0, 1, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(static_cast<float>(std::sqrt(8.0 / 3.0))),
       std::bit_cast<uint32_t>(2.0f), 1.0f, 1.0f},
      {1, 3, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f), 1.0f, 1.0f},
      {2, 4, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f),
       static_cast<float>(1.0 / 64 / 5), static_cast<float>(20 * (1.0 / 64) * 0.01)},
      {3, 2, 0x40747063u, 0x40197CAFu, 0x4095FB34u, 1.0f, 1.0f},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.code);
    RegisterEntryFields fields = entry_with(0, 401);
    fields.window_type = c.code;
    fields.exp_factor = 5;
    fields.force_length = 20;
    const RegisterNqxRecords r = records_of(fields);
    for (const NqxChannelHeader& h : r.channel_headers) {
      EXPECT_EQ(+h.window_type, c.type);
      EXPECT_EQ(std::bit_cast<uint32_t>(h.window_bandwidth), c.bandwidth);
      EXPECT_EQ(std::bit_cast<uint32_t>(h.window_power_corr), c.power_corr);
      EXPECT_EQ(std::bit_cast<uint32_t>(h.window_amp_corr), c.amp_corr);
      EXPECT_EQ(+h.window_decay, c.decay);
      EXPECT_EQ(+h.window_width, c.width);
    }
  }
  RegisterEntryFields no_decay = entry_with(0, 401);
  no_decay.window_type = 2;
  // An exp_factor of 0 gives the neutral decay 1 instead of a division by zero.
  no_decay.exp_factor = 0;
  EXPECT_EQ(+records_of(no_decay).channel_headers[0].window_decay, 1.0f);
}

// Delays are given in samples and divided by span * 2.56: 51200 * 2.56 = 131072, so 512 samples
// become 0.00390625 s, and a negative delay keeps its sign. The range and coupling codes are
// translated (range 1 to 5.0, range 12 to 0.005, coupling 2 to 1), while the overload values are
// copied as they are.
TEST(ChannelHeader, PerChannelFields) {
  RegisterEntryFields fields = entry_with(0, 401);
  fields.delay_1 = 512;
  fields.delay_2 = -1024;
  fields.range_1 = 1;
  fields.range_2 = 12;
  fields.coupling_1 = 2;
  fields.coupling_2 = 0;
  fields.overload_1 = 3;
  fields.overload_2 = 1;
  fields.unit_2 = 1;
  fields.eu_scale_factor_1 = 4.0f;  // not in use: unit_1 is off
  fields.eu_scale_factor_2 = 0.25f;
  // The first pair holds the point numbers of the two channels, the second pair their directions.
  ChannelSettings settings = {{7, -4}, {3, 9}};
  const RegisterNqxRecords r = records_of(fields, settings);
  const NqxChannelHeader& a = r.channel_headers[0];
  const NqxChannelHeader& b = r.channel_headers[1];
  EXPECT_EQ(+a.delay, static_cast<float>(512 / (51200.0 * 2.56)));
  EXPECT_EQ(+b.delay, static_cast<float>(-1024 / (51200.0 * 2.56)));
  EXPECT_EQ(+a.range, 5.0f);
  EXPECT_EQ(+b.range, 0.005f);
  EXPECT_EQ(+a.coupling, 1);
  EXPECT_EQ(+b.coupling, 0);
  EXPECT_EQ(+a.overload, 3);
  EXPECT_EQ(+b.overload, 1);
  EXPECT_EQ(+a.eu_scale, 1.0f);
  EXPECT_EQ(+b.eu_scale, 0.25f);
  EXPECT_EQ(+a.point_number, 7);
  EXPECT_EQ(+b.point_number, -4);
  EXPECT_EQ(+a.direction, 3);
  EXPECT_EQ(+b.direction, 9);
  EXPECT_STREQ(a.instrument_model, "KV4710D");
  EXPECT_EQ(+a.filter_flag, 0);

  const RegisterNqxRecords defaults = records_of(entry_with(0, 401));
  EXPECT_EQ(+defaults.channel_headers[0].point_number, 1);
  EXPECT_EQ(+defaults.channel_headers[1].point_number, 2);
  EXPECT_EQ(+defaults.channel_headers[1].direction, 0);
  EXPECT_EQ(+defaults.channel_headers[0].range, 0.0f);

  // Zoom drops the delays even though the entry still holds 512 and -1024, and it turns the filter
  // flag on without filter_on being set.
  fields.zoom_mode = 1;
  const RegisterNqxRecords zoomed = records_of(fields);
  for (const NqxChannelHeader& h : zoomed.channel_headers) {
    EXPECT_EQ(+h.delay, 0.0f);
    EXPECT_EQ(+h.filter_flag, 1);
  }
  RegisterEntryFields filtered = entry_with(0, 401);
  filtered.filter_on = 1;
  EXPECT_EQ(+records_of(filtered).channel_headers[1].filter_flag, 1);
}

// The exponents move by 2 for each power of seconds, so "*s" adds 2, "*s^2" adds 4 and "/s"
// subtracts 2.
struct UnitCase {
  uint8_t process;
  std::string yunit;
  unsigned weighting;
  const char* label;
  int16_t code;     // the unit the exponents start from
  int time_change;  // added to the code's time exponent
  int16_t weighting_field;
};

// Only the spectral kinds 0, 2 and 4 take a suffix from weighting 1 or 2. Kinds 32 and 153 get
// "/s" whatever the weighting, and kinds 8 and 17 get nothing. Weighting 3 leaves the label alone
// and sets the weighting field instead. A trailing 0xFE byte in the unit reads as "/s", and the
// name must match in full up to the first NUL, so "Vx" falls back to "EU".
TEST(ChannelHeader, UnitLabelsAndSuffixes) {
  using std::string_literals::operator""s;
  const UnitCase cases[] = {
      {0, "V", 0, "V", UNIT_V, 0, 0},
      {0, "V", 1, "V*s", UNIT_V, 2, 0},
      {0, "V", 2, "V*s^2", UNIT_V, 4, 0},
      {0, "V", 3, "V", UNIT_V, 0, 1},
      {0, "V", 4, "V", UNIT_V, 0, 0},
      {2, "g", 1, "g*s", UNIT_G, 2, 0},
      {4, "in\xFE", 2, "in/s*s^2", UNIT_IN_PER_S, 4, 0},
      {8, "V", 1, "V", UNIT_V, 0, 0},
      {17, "V", 2, "V", UNIT_V, 0, 0},
      {32, "in\xFE", 0, "in/s/s", UNIT_IN_PER_S, -2, 0},
      {153, "lbf", 1, "lbf/s", UNIT_LBF, -2, 0},
      {8, "m\xFE", 0, "m/s", UNIT_M_PER_S, 0, 0},
      {8, "in", 0, "in", UNIT_IN, 0, 0},
      {8, "m", 0, "m", UNIT_M, 0, 0},
      {8, "kgf", 0, "kgf", UNIT_KGF, 0, 0},
      {8, "SPL", 0, "SPL", UNIT_SPL, 0, 0},
      {8, "psi", 0, "psi", UNIT_PSI, 0, 0},
      {8, "V\0xy"s, 0, "V", UNIT_V, 0, 0},
      {8, "Vx", 0, "EU", UNIT_NONE, 0, 0},
      {8, "psix", 0, "EU", UNIT_NONE, 0, 0},
      {0, "", 1, "EU*s", UNIT_NONE, 2, 0},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.process) + " '" + c.yunit + "' " + std::to_string(c.weighting));
    RegisterEntryFields fields = entry_with(c.process, 12);
    fields.yunit = c.yunit;
    fields.weighting = c.weighting;
    const RegisterNqxRecords r = records_of(fields);
    // The expected exponents start from what set_unit gives for the code, so the table has to
    // state only the change; the mass exponent must stay as it was.
    NqxUnit base{};
    set_unit(&base, c.code);
    for (const NqxChannelHeader& h : r.channel_headers) {
      EXPECT_STREQ(h.eu_unit.label, c.label);
      EXPECT_EQ(+h.eu_unit.factor, 1.0f);
      EXPECT_EQ(+h.eu_unit.exponents[NQX_EXPONENT_TIME], base.exponents[NQX_EXPONENT_TIME] + c.time_change);
      EXPECT_EQ(+h.eu_unit.exponents[NQX_EXPONENT_MASS], +base.exponents[NQX_EXPONENT_MASS]);
      EXPECT_EQ(+h.weighting, c.weighting_field);
    }
  }
}

// Names match by case and in full up to a NUL: "hz" and "Hzx" become "EU". The names "pts" and
// "ORD" keep their own label but carry the factor and exponents of UNIT_NONE. The s suffix on the
// literal keeps the bytes after the embedded NUL.
TEST(DataHeader, XUnits) {
  using std::string_literals::operator""s;
  const struct {
    std::string xunit;
    const char* label;
    int16_t code;
  } cases[] = {
      {"s", "s", UNIT_S},
      {"Hz", "Hz", UNIT_HZ},
      {"Hz\0x"s, "Hz", UNIT_HZ},
      {"Hzx", "EU", UNIT_NONE},
      {"pts", "pts", UNIT_NONE},
      {"ORD", "ORD", UNIT_NONE},
      {"hz", "EU", UNIT_NONE},
      {"", "EU", UNIT_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xunit);
    RegisterEntryFields fields = entry_with(8, 12);
    fields.xunit = c.xunit;
    const NqxUnit unit = records_of(fields).data_header.x_unit;
    NqxUnit base{};
    set_unit(&base, c.code);
    EXPECT_STREQ(unit.label, c.label);
    EXPECT_EQ(+unit.factor, +base.factor);
    EXPECT_EQ(std::memcmp(unit.exponents, base.exponents, sizeof base.exponents), 0);
  }
}

// The call is made twice on the same records to show that it sets values and does not add to them:
// after scan 3 the scan header count is still 1, while scan_count is 3 and last_scan_index is 2.
TEST(LaterScan, ChangesOnlyTheCountingFields) {
  RegisterNqxRecords r = records_of(entry_with(0, 401));
  const RegisterNqxRecords first = r;
  prepare_later_scan(&r, 2);
  EXPECT_EQ(+r.file_header.scan_header_count, 1);
  // 758 is 742 + 16, directly after the extra record. The y data offset needs no change, since
  // 1190 already leaves room for the scan header.
  EXPECT_EQ(+r.file_header.scan_header_offset, 758);
  EXPECT_EQ(+r.data_header.per_scan, 1);
  EXPECT_EQ(+r.scan_header.scan_count, 2);
  EXPECT_EQ(+r.scan_header.last_scan_index, 1);
  prepare_later_scan(&r, 3);
  EXPECT_EQ(+r.scan_header.scan_count, 3);
  EXPECT_EQ(+r.scan_header.last_scan_index, 2);
  // The expected image starts as a copy of the first records, so the byte comparison covers every
  // field that must not change, not only those named here.
  RegisterNqxRecords expected = first;
  expected.file_header.scan_header_count = 1;
  expected.file_header.scan_header_offset = 758;
  expected.data_header.per_scan = 1;
  expected.scan_header.scan_count = 3;
  expected.scan_header.last_scan_index = 2;
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

}  // namespace
