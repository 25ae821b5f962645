// What a trace becomes in the NQX file, field by field, read back from the
// bytes the program wrote.
#include <bit>
#include <cstring>

#include "trace/tests/trace_test.h"

using namespace frame;
using namespace nqx;
using namespace trace;

namespace {

// Dates arrive as month, day and two-digit year in one number, times as hour, minute, second.
// 43091 splits into 430 and 91, and 172557 loses its seconds to give 1725. The cases put the turn
// of the century between 69, read as 2069, and 70, read as 1970. The last case shows that an
// impossible date is still written: 9999999 / 100 is 99999, which wraps to -31073 in 16 bits.
TEST_F(TraceTest, FileHeaderDatesAndLayout) {
  struct Case {
    int32_t date_stamp, time_stamp;
    int16_t year, month_day, hour_minute;
    int channels;
  } cases[] = {
      {43091, 172557, 1991, 430, 1725, 1},
      {10105, 90000, 2005, 101, 900, 0},
      {123169, 235959, 2069, 1231, 2359, 2},
      {10170, 5, 1970, 101, 0, 1},
      {9999999, 9999999, 1999, -31073, -31073, 1},  // 99999 in 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date_stamp);
    TraceFixture fixture = make_trace({.channels = c.channels, .points = 3});
    fixture.measurement.date_stamp = c.date_stamp;
    fixture.measurement.time_stamp = c.time_stamp;
    const NqxBytes nqx = converted(fixture);
    const size_t h = FILE_HEADER_AT;
    // The explicit length 2 keeps the zero byte in the expected string; built from the literal
    // alone, it would end after the first byte.
    EXPECT_EQ(nqx.bytes.substr(0, 2), std::string("\x42\x00", 2));
    EXPECT_EQ(nqx.i16(h + 0), 10);
    EXPECT_EQ(nqx.i32(h + 2), 64);
    EXPECT_EQ(nqx.i16(h + 6), 2);
    EXPECT_EQ(nqx.i16(h + 8), -3);
    EXPECT_EQ(nqx.i16(h + 10), c.year);
    EXPECT_EQ(nqx.i16(h + 12), static_cast<int16_t>(c.month_day));
    EXPECT_EQ(nqx.i16(h + 14), static_cast<int16_t>(c.hour_minute));
    EXPECT_EQ(nqx.i16(h + 24), 1);
    EXPECT_EQ(nqx.i16(h + 26), 1);
    EXPECT_EQ(nqx.i16(h + 28), c.channels);
    EXPECT_EQ(nqx.i16(h + 30), 0);
    EXPECT_EQ(nqx.i16(h + 32), 0);
    EXPECT_EQ(nqx.i16(h + 34), 0);
    // These three offsets are the same in each case, even with no channel, because only what
    // follows the channel headers moves with the channel count. The y offset checked below
    // therefore comes from y_data_at.
    EXPECT_EQ(nqx.i32(h + 36), 206);
    EXPECT_EQ(nqx.i32(h + 40), 340);
    EXPECT_EQ(nqx.i32(h + 44), 358);
    EXPECT_EQ(nqx.i32(h + 48), -1);
    EXPECT_EQ(nqx.i32(h + 52), -1);
    EXPECT_EQ(nqx.i32(h + 56), -1);
    const size_t y = y_data_at(c.channels);
    EXPECT_EQ(nqx.i32(h + 60), static_cast<int32_t>(y));
    // The record types at their places, the y data last.
    EXPECT_EQ(nqx.i16(MEAS_HEADER_AT), 11);
    EXPECT_EQ(nqx.i16(DATA_HEADER_AT), 12);
    EXPECT_EQ(nqx.i16(VECTOR_HEADER_AT), 13);
    // Channel headers lie 192 bytes apart, and with no channel the loop checks nothing.
    for (int i = 0; i < c.channels; ++i) EXPECT_EQ(nqx.i16(CHANNEL_HEADER_AT + 192 * i), 14);
    EXPECT_EQ(nqx.i16(y), 17);
    // The length of the y record includes its own 6 bytes of type and length, then 4 bytes for
    // each value: 18 for three real points. The size check after it proves that nothing follows
    // the values.
    EXPECT_EQ(nqx.i32(y + 2), 6 + 4 * 3);
    EXPECT_EQ(nqx.bytes.size(), y + 6 + 4 * 3);
  }
}

// Center and span depend on the zoom mode. Without zoom the stored center of 12800 is ignored and
// half the written span, 16384, takes its place; any nonzero mode, -1 included, keeps 12800. The
// written span is 32768 in both, 1.28 times the 25600 set here. The average type comes from a pair
// of fields: types 0 and 1 each split on whether the exponential state is zero, types 2 and 3 map
// alone, and 4 and -1 give -99.
TEST_F(TraceTest, MeasurementHeader) {
  struct Case {
    int16_t zoom_mode;
    int16_t averaging_type, exp_averaging_state;
    double center, span;
    int16_t average_type;
  } cases[] = {
      {0, 0, 0, 16384.0, 32768.0, 1},
      {1, 0, 7, 12800.0, 32768.0, 2},
      {-1, 1, 0, 12800.0, 32768.0, 3},
      {0, 1, 1, 16384.0, 32768.0, 4},
      {0, 2, 0, 16384.0, 32768.0, 5},
      {0, 3, 1, 16384.0, 32768.0, 0},
      {0, 4, 0, 16384.0, 32768.0, -99},
      {0, -1, 0, 16384.0, 32768.0, -99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom_mode << " averaging " << c.averaging_type << "/"
                                    << c.exp_averaging_state);
    TraceFixture fixture = make_trace({.channels = 2});
    TraceMeasurementHeader& m = fixture.measurement;
    m.zoom_mode = c.zoom_mode;
    m.averaging_type = c.averaging_type;
    m.exp_averaging_state = c.exp_averaging_state;
    m.center_frequency = 12800.0;
    m.frequency_span = 25600.0;
    m.time_record_block_size = 2048;
    m.num_of_first_point_with_valid_data = 65537;  // low 16 bits: 1
    m.num_of_last_point_with_valid_data = 400;
    m.num_of_averages = 100000;
    m.measurement_occurred_in_real_time = 1;
    // The two channels get different overlaps so that a value taken from the wrong one fails the
    // check.
    fixture.channels[0].time_record_overlap_per_average = 0.5;
    fixture.channels[1].time_record_overlap_per_average = 0.75;
    const NqxBytes nqx = converted(fixture);
    const size_t h = MEAS_HEADER_AT;
    // Center and span are each written twice, as a double and as a float, and both copies have to
    // follow the zoom rule.
    EXPECT_EQ(nqx.f64(h + 102), c.center);
    EXPECT_EQ(nqx.f64(h + 110), c.span);
    EXPECT_EQ(nqx.f32(h + 10), static_cast<float>(c.center));
    EXPECT_EQ(nqx.f32(h + 14), static_cast<float>(c.span));
    EXPECT_EQ(nqx.i32(h + 18), 2048);
    EXPECT_EQ(nqx.i16(h + 22), c.zoom_mode);
    EXPECT_EQ(nqx.i16(h + 24), 1);
    EXPECT_EQ(nqx.i16(h + 26), 400);
    EXPECT_EQ(nqx.i16(h + 28), c.average_type);
    EXPECT_EQ(nqx.i32(h + 30), 100000);
    EXPECT_EQ(nqx.f32(h + 34), 0.5f);  // from the first channel
    EXPECT_EQ(nqx.text(h + 38, 2), std::string(" \0", 2));
    EXPECT_EQ(nqx.i16(h + 126), 3);
    EXPECT_EQ(nqx.i16(h + 128), 1);
  }
}

// The type written depends on the values per point as well as on the source type: type 2 becomes 1
// when complex but 2, a power type, when real. Unknown types give -99, yet still count as
// frequency domain; only type 1 does not. Types 1, 2 and 16 take the row channel from the trace,
// types 4, 5 and 10 use the fixed pair 1 and 0, and unknown types use 0 and -1.
TEST_F(TraceTest, DataTypesAndVectorHeader) {
  struct Case {
    int16_t source_type, per_point;
    int16_t data_type, complex, normalized, power, freq_domain;
    int16_t row_channel, column_channel, row_power, column_power;
  } cases[] = {
      {1, 1, 0, 0, 0, 0, 0, 2, -1, 48, 0},
      {1, 2, 0, 1, 0, 0, 0, 2, -1, 48, 0},
      {2, 2, 1, 1, 0, 0, 1, 2, -1, 48, 0},
      {2, 1, 2, 0, 0, 1, 1, 2, 2, 48, 48},
      {4, 2, 4, 1, 0, 0, 1, 1, 0, 48, -48},
      {5, 1, 3, 0, 0, 1, 1, 1, 0, 48, 48},
      {10, 1, 8, 0, 1, 0, 1, 1, 0, 0, 0},
      {16, 1, 2, 0, 0, 1, 1, 2, 2, 48, 48},
      {17, 1, -99, 0, 0, 0, 1, 0, -1, 0, 0},
      {3, 1, -99, 0, 0, 0, 1, 0, -1, 0, 0},
      {-1, 2, -99, 1, 0, 0, 1, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "data type " << c.source_type << ", " << c.per_point << " per point");
    TraceFixture fixture = make_trace({.points = 5, .complex_values = c.per_point == 2});
    fixture.measurement.data_type = c.source_type;
    // Channels count from 1 in the trace and from 0 in the vector header, so 3 is expected as row
    // channel 2.
    fixture.measurement.channel = 3;
    const NqxBytes nqx = converted(fixture);
    const size_t d = DATA_HEADER_AT;
    EXPECT_EQ(nqx.i16(d + 28), c.data_type);
    // Points are counted, not values: a complex trace of five points holds ten values and still
    // gives 5 here, with 4 as the index of the last point.
    EXPECT_EQ(nqx.i16(d + 30), 5);
    EXPECT_EQ(nqx.i16(d + 32), 4);
    EXPECT_EQ(nqx.i16(d + 52), c.complex);
    EXPECT_EQ(nqx.i16(d + 54), c.normalized);
    EXPECT_EQ(nqx.i16(d + 56), c.power);
    EXPECT_EQ(nqx.i16(d + 132), c.freq_domain);
    const size_t v = VECTOR_HEADER_AT;
    EXPECT_EQ(nqx.i16(v + 10), c.row_channel);
    EXPECT_EQ(nqx.i16(v + 12), c.column_channel);
    EXPECT_EQ(nqx.i16(v + 14), c.row_power);
    EXPECT_EQ(nqx.i16(v + 16), c.column_power);
  }
}

// An empty trace is valid input. Its last point index is -1, one less than the count, and the y
// record is still written with just its 6 header bytes.
TEST_F(TraceTest, DataHeaderFixedFieldsAndLabel) {
  TraceFixture fixture = make_trace({.points = 0});
  set_text(fixture.vector.trace_label, "A trace label of more than fifteen characters");
  fixture.vector.x_axis_start_point = 0.1;
  fixture.vector.x_axis_increment_between_points = 12.5;
  fixture.display.data_valid = -2;
  const NqxBytes nqx = converted(fixture);
  const size_t d = DATA_HEADER_AT;
  // The label field has 16 bytes and the last is kept for the terminator, so 15 characters
  // survive.
  EXPECT_EQ(nqx.text(d + 10, 16), std::string("A trace label o\0", 16));
  EXPECT_EQ(nqx.i16(d + 30), 0);
  EXPECT_EQ(nqx.i16(d + 32), -1);
  // 0.1 has no exact binary form, so its double and float differ. A double widened from the float
  // would fail here, which 12.5 could not reveal.
  EXPECT_EQ(nqx.f64(d + 114), 0.1);
  EXPECT_EQ(nqx.f64(d + 122), 12.5);
  EXPECT_EQ(nqx.f32(d + 34), 0.1f);
  EXPECT_EQ(nqx.f32(d + 38), 12.5f);
  EXPECT_EQ(nqx.i16(d + 42), 0);   // x spacing
  EXPECT_EQ(nqx.i16(d + 44), 3);   // x format
  EXPECT_EQ(nqx.i16(d + 46), 0);   // x per point
  EXPECT_EQ(nqx.i16(d + 48), 3);   // y format
  EXPECT_EQ(nqx.i16(d + 50), 1);   // y per point
  EXPECT_EQ(nqx.i16(d + 58), -2);  // valid, sign-extended
  EXPECT_EQ(nqx.i32(d + 60), 0);
  EXPECT_EQ(nqx.i16(d + 64), 1);
  EXPECT_EQ(nqx.i16(d + 66), 1);
  EXPECT_EQ(nqx.i16(d + 130), 0);  // per scan
  const size_t y = y_data_at(1);
  EXPECT_EQ(nqx.i32(y + 2), 6);
  EXPECT_EQ(nqx.bytes.size(), y + 6);
}

// Domain and unit are decided separately. The domain label must match exactly: "Frequency" and
// "TIME " both give -99. The unit is seconds only when the whole label is a single s in either
// case, so "sec" and an empty label fall back to Hz.
TEST_F(TraceTest, XDomainAndUnit) {
  struct Case {
    const char* domain_label;
    const char* unit_label;
    int16_t x_domain;
    const char* unit;  // label of the x unit written
    uint32_t factor_bits;
  } cases[] = {
      {"FREQUENCY", "Hz", 0, "Hz", 0x40C90FE4},
      {"TIME", "s", 1, "s", 0x3F800000},
      {"Frequency", "S", -99, "s", 0x3F800000},
      {"TIME ", "sec", -99, "Hz", 0x40C90FE4},
      {"", "", -99, "Hz", 0x40C90FE4},
      {"TIMEXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "ssssssssssssssss", -99, "Hz", 0x40C90FE4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain_label);
    TraceFixture fixture = make_trace();
    set_text(fixture.vector.x_axis_domain_label, c.domain_label);
    set_text(fixture.vector.x_axis_unit_label, c.unit_label);
    const NqxBytes nqx = converted(fixture);
    EXPECT_EQ(nqx.i16(DATA_HEADER_AT + 26), c.x_domain);
    const size_t unit = DATA_HEADER_AT + 68;
    EXPECT_EQ(nqx.text(unit, std::strlen(c.unit) + 1), std::string(c.unit, std::strlen(c.unit) + 1));
    // Comparing the bits pins the factor to one exact float, with no rounding allowed.
    EXPECT_EQ(nqx.bits(unit + 10), c.factor_bits);
  }
}

// The display label comes first, cut to 9 characters and a terminator. When it is empty, type 17
// takes the unit label of the vector record and keeps the conversion factor 2.5. Other types then
// get a single space, a factor of 1 and a valid flag of 0, although the trace still holds 2.5 and
// "Pa".
TEST_F(TraceTest, YUnit) {
  struct Case {
    const char* name;
    const char* eu_label;
    int16_t data_type;
    const char* vector_unit;
    int16_t valid;
    std::string label;  // all 10 bytes
    float factor;
  } cases[] = {
      {"display label", "m/s^2", 1, "V", 1, std::string("m/s^2\0\0\0\0\0", 10), 2.5f},
      {"long display label", "ABCDEFGHIJKLMNOP", 17, "V", 1, std::string("ABCDEFGHI\0", 10), 2.5f},
      {"vector label for type 17", "", 17, "Pa", 1, std::string("Pa\0\0\0\0\0\0\0\0", 10), 2.5f},
      {"no label", "", 1, "Pa", 0, std::string(" \0\0\0\0\0\0\0\0\0", 10), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture fixture = make_trace();
    set_text(fixture.display.y_axis_eu_label, c.eu_label);
    fixture.display.internal_to_eu_conversion_factor = 2.5;
    fixture.measurement.data_type = c.data_type;
    set_text(fixture.vector.y_axis_unit_label, c.vector_unit);
    const NqxBytes nqx = converted(fixture);
    EXPECT_EQ(nqx.i16(DATA_HEADER_AT + 90), c.valid);
    const size_t unit = DATA_HEADER_AT + 92;
    EXPECT_EQ(nqx.text(unit, 10), c.label);
    EXPECT_EQ(nqx.f32(unit + 10), c.factor);
    EXPECT_EQ(nqx.text(unit + 14, 8), std::string(8, '\0'));  // exponents of the dimensionless unit
  }
}

// The cases change only the second channel, so the checks on the first show that neither leaks
// into the other. Only windows 2 and 3 have correction factors other than 1 (bits 0x3F800000);
// windows 0 and 4 have no counterpart and give -99.
TEST_F(TraceTest, ChannelHeaders) {
  struct Case {
    int16_t windowing_function;
    int16_t window_type;
    uint32_t power_bits, amp_bits, bandwidth_bits;
  } cases[] = {
      {1, 3, 0x3F800000, 0x3F800000, 0x3F800000},
      {2, 1, 0x3FD105EC, 0x40000000, 0x3FC00000},
      {3, 2, 0x40197CAF, 0x4095FB34, 0x40747063},
      {4, -99, 0x3F800000, 0x3F800000, 0x3F800000},
      {5, 4, 0x3F800000, 0x3F800000, 0x3F800000},
      {6, 5, 0x3F800000, 0x3F800000, 0x3F800000},
      {0, -99, 0x3F800000, 0x3F800000, 0x3F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowing_function);
    TraceFixture fixture = make_trace({.channels = 2});
    TraceChannelHeader& second = fixture.channels[1];
    second.windowing_function = c.windowing_function;
    set_text(second.channel_name, "ABCDEFGHIJKLMNOP");  // fills the field
    second.force_exp_window_decay = 0.25;
    second.force_window_width = 0.125;
    // The range is written 6 higher than it is stored: -16 is expected as -10.
    second.input_range = -16.0;
    second.input_coupling = 2;
    // Any nonzero overload count, even a negative one, is expected as the flag 1.
    second.overloads_occurred = -5;
    const NqxBytes nqx = converted(fixture);
    const size_t first = CHANNEL_HEADER_AT;
    EXPECT_EQ(nqx.text(first + 10, 30), std::string("Channel 1") + std::string(21, '\0'));
    EXPECT_EQ(nqx.i16(first + 100), 1);
    EXPECT_EQ(nqx.i16(first + 102), 0);  // coupling 1
    EXPECT_EQ(nqx.i16(first + 104), 0);
    EXPECT_EQ(nqx.f32(first + 94), 6.0f);
    const size_t h = CHANNEL_HEADER_AT + 192;
    EXPECT_EQ(nqx.i16(h), 14);
    EXPECT_EQ(nqx.text(h + 10, 30), std::string("ABCDEFGHIJKLMNOP") + std::string(14, '\0'));
    EXPECT_EQ(nqx.text(h + 40, 12), std::string("KV48270D\0\0\0\0", 12));
    EXPECT_EQ(nqx.i16(h + 64), c.window_type);
    EXPECT_EQ(nqx.i16(h + 66), 0);
    EXPECT_EQ(nqx.bits(h + 68), c.bandwidth_bits);
    EXPECT_EQ(nqx.f32(h + 72), 0.25f);
    EXPECT_EQ(nqx.f32(h + 76), 0.125f);
    EXPECT_EQ(nqx.bits(h + 80), c.power_bits);
    EXPECT_EQ(nqx.bits(h + 84), c.amp_bits);
    EXPECT_EQ(nqx.f32(h + 94), -10.0f);
    EXPECT_EQ(nqx.i16(h + 100), 2);
    EXPECT_EQ(nqx.i16(h + 102), 1);
    EXPECT_EQ(nqx.i16(h + 104), 1);
    EXPECT_EQ(nqx.i16(h + 146), -99);
    EXPECT_EQ(nqx.i16(h + 148), 1);
    EXPECT_EQ(nqx.i16(h + 150), 0);
  }
}

// The scale of the values by data type and the window of the last channel.
TEST_F(TraceTest, ValueScale) {
  // The same bit patterns are expected in the channel headers above. Widening them to double lets
  // the expected values be computed in double and rounded to float once.
  const double hanning_power = std::bit_cast<float>(0x3FD105ECu);
  const double flat_top_amp = std::bit_cast<float>(0x4095FB34u);
  // Amplitude factors divide linear values once and power values twice: with a Hanning factor of
  // 2, a power value of 2 gives 2 / (2 * 2) = 0.5. Real values of type 2 are also squared, even
  // with no channel, so 3 gives 9. Densities use the power factor and are multiplied by the span
  // over last minus first point: 25600 / 400 = 64. Reversed points keep the negative sign, giving
  // -64, and equal points divide by 1, giving 25600.
  struct Case {
    const char* name;
    int16_t data_type;
    bool complex_values;
    int channels;
    int16_t last_window;  // of the last channel; the first has flat top when there are two
    int32_t first_point, last_point;
    float value;
    float expected;
  } cases[] = {
      {"hanning linear spectrum squared", 2, false, 1, 2, 0, 3, 2.0f, 1.0f},
      {"hanning complex linear spectrum", 2, true, 1, 2, 0, 3, 2.0f, 1.0f},
      {"hanning power spectrum", 5, false, 1, 2, 0, 3, 2.0f, 0.5f},
      {"flat top power spectrum", 5, false, 1, 3, 0, 3, 1.0f, static_cast<float>(1.0 / (flat_top_amp * flat_top_amp))},
      {"hanning density", 16, false, 1, 2, 0, 400, 1.0f,
       static_cast<float>((25600.0 / 400) / (hanning_power * hanning_power))},
      {"density over reversed points", 16, false, 1, 1, 400, 0, 1.0f, -64.0f},
      {"density of one valid point", 16, false, 1, 1, 7, 7, 1.0f, 25600.0f},
      {"time record is not rescaled", 1, false, 1, 3, 0, 3, 2.0f, 2.0f},
      {"coherence is not rescaled", 10, false, 1, 2, 0, 3, 0.75f, 0.75f},
      {"last channel decides", 2, true, 2, 2, 0, 3, 2.0f, 1.0f},
      {"no channel: factor one", 5, false, 0, 0, 0, 3, 3.0f, 3.0f},
      {"no channel, squared", 2, false, 0, 0, 0, 3, 3.0f, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture fixture = make_trace({.channels = c.channels, .points = 2, .complex_values = c.complex_values});
    fixture.measurement.data_type = c.data_type;
    fixture.measurement.num_of_first_point_with_valid_data = c.first_point;
    fixture.measurement.num_of_last_point_with_valid_data = c.last_point;
    // With two channels the first gets flat top, so a scale taken from it would not give the
    // expected 1.0. The guard on the next line matters because back() on an empty vector is
    // undefined.
    if (c.channels == 2) fixture.channels[0].windowing_function = 3;
    if (c.channels > 0) fixture.channels.back().windowing_function = c.last_window;
    // Both parts of a complex point get the same value, so one expected number serves for every
    // float in the y record.
    for (double& value : fixture.values) value = c.value;
    const NqxBytes nqx = converted(fixture);
    const size_t y = y_data_at(c.channels);
    for (size_t i = 0; i < fixture.values.size(); ++i) EXPECT_EQ(nqx.f32(y + 6 + 4 * i), c.expected) << i;
  }
}

}  // namespace
