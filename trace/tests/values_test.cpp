// The values: read in each form, squared and scaled, kept where the analyzer
// marks no number, listed with /A, and the listing as a whole.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/number_format.h"
#include "trace/tests/trace_test.h"

using namespace base;
using namespace frame;
using namespace nqx;
using namespace trace;

namespace {

void put_be32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A power spectrum through a Hanning window: every value is divided by 4.
TraceFixture quartering_trace(const TraceShape& shape) {
  TraceFixture fixture = make_trace(shape);
  fixture.measurement.data_type = 5;
  fixture.channels[0].windowing_function = 2;
  return fixture;
}

TEST_F(TraceTest, BinaryFloatPatterns) {
  struct Case {
    const char* name;
    uint32_t stored;  // big-endian bits in the source
    uint32_t written;
  } cases[] = {
      {"plain value scaled", 0x40000000, 0x3F000000},
      {"largest float kept", 0x7F7FFFFF, 0x7F7FFFFF},
      {"largest negative float kept", 0xFF7FFFFF, 0xFF7FFFFF},
      {"negative no-number mark", 0xFFFFFFFF, 0xFF7FFFFF},
      {"positive no-number mark", 0x7FFFFFFF, 0x7F7FFFFF},
      {"not-a-number kept bit for bit", 0x7FC00001, 0x7FC00001},
      {"signalling not-a-number kept", 0x7F800001, 0x7F800001},
      {"negative not-a-number kept", 0xFFC01234, 0xFFC01234},
      {"infinity scaled", 0x7F800000, 0x7F800000},
      {"smallest subnormal scaled to zero", 0x00000001, 0x00000000},
  };
  TraceFixture fixture = quartering_trace({.points = static_cast<int>(std::size(cases))});
  std::string bytes = trace_file_bytes(fixture);
  for (size_t i = 0; i < std::size(cases); ++i) put_be32(bytes, binary_values_offset(fixture) + 4 * i, cases[i].stored);
  write_file(dir.file("src.trc"), bytes);
  const ProgramRun result = run({"src.trc", "out.nqx"});
  ASSERT_EQ(result.status, 0) << result.err;
  const NqxBytes nqx{read_file(dir.file("out.nqx"))};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(nqx.bits(y_data_at(1) + 6 + 4 * i), cases[i].written);
  }
}

// A squared float is rounded to float before it is scaled; a double is not.
TEST_F(TraceTest, SquaringRoundsFloatsOnly) {
  const float value = std::bit_cast<float>(0x3F8020C5u);  // 1.001
  struct Case {
    const char* name;
    TraceShape shape;
    uint32_t written;
  } cases[] = {
      {"binary float", {.text_form = false}, 0x3D3AD54D},
      {"text", {.text_form = true}, 0x3D3AD54D},
      {"binary double", {.text_form = false, .double_values = true}, 0x3D3AD54E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture fixture = make_trace(c.shape);
    fixture.measurement.data_type = 2;  // linear spectrum, one value per point: squared
    fixture.channels[0].windowing_function = 3;
    for (double& v : fixture.values) v = value;
    const NqxBytes nqx = converted(fixture);
    EXPECT_EQ(nqx.bits(y_data_at(1) + 6), c.written);
  }
}

TEST_F(TraceTest, ValuesOfEachForm) {
  struct Case {
    const char* name;
    TraceShape shape;
  } cases[] = {
      {"binary float", {.text_form = false, .points = 3, .complex_values = true}},
      {"binary double", {.text_form = false, .points = 3, .complex_values = true, .double_values = true}},
      {"text", {.text_form = true, .points = 3, .complex_values = true}},
  };
  const float expected[] = {0.125f, -0.25f, 0.375f, -1.0e-3f, 8.0e6f, 0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture fixture = quartering_trace(c.shape);
    fixture.values = {0.5, -1.0, 1.5, -4.0e-3, 3.2e7, 0.0};
    const NqxBytes nqx = converted(fixture);
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(nqx.f32(y_data_at(1) + 6 + 4 * i), expected[i]) << i;
  }
}

// A value that cannot be read ends the run and leaves no file (the text
// form skips the value lines while it reads the records).
TEST_F(TraceTest, UnreadableValueIsRefused) {
  std::string text = trace_file_bytes(make_trace({.text_form = true, .points = 4}));
  text.replace(text.find("\r\n1.5\r\n"), 7, "\r\nx\r\n");
  write_file(dir.file("src.trc"), text);
  const ProgramRun result = run({"src.trc", "out.nqx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, source_error_prefix() + "text that is not a number in the values at offset 149\n");
  EXPECT_FALSE(file_exists(dir.file("out.nqx")));
}

TEST_F(TraceTest, ListingFollowsTheOptions) {
  struct Case {
    std::vector<std::string> options;
    bool headers, values;
  } cases[] = {
      {{}, false, false},
      {{"/H"}, true, false},
      {{"/A"}, true, true},
      {{"/h", "/a"}, true, true},
      {{"/H", "/H"}, false, false},
      {{"/A", "-a"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> options = c.options;
    options.push_back("/O");
    const ProgramRun result = convert(make_trace(), options);
    ASSERT_EQ(result.status, 0) << result.err;
    if (!c.headers) {
      EXPECT_EQ(result.out, "");
      continue;
    }
    EXPECT_EQ(result.out.rfind("\nFile 'src.trc'\n\nFile Header\n", 0), 0u);
    const std::string values = "\nData Values\n\t 5.000000e-001\n\t 1.000000e+000\n\t 1.500000e+000\n\t 2.000000e+000\n";
    const bool ends_with_values = result.out.size() > values.size() &&
                                  result.out.substr(result.out.size() - values.size()) == values;
    EXPECT_EQ(ends_with_values, c.values) << result.out;
    if (!c.values) {
      EXPECT_EQ(result.out.find("Data Values"), std::string::npos);
    }
  }
}

TEST_F(TraceTest, OneLinePerValueListed) {
  const ProgramRun result = convert(make_trace({.points = 401, .complex_values = true}), {"/A"});
  ASSERT_EQ(result.status, 0) << result.err;
  const size_t values = result.out.find("\nData Values\n");
  ASSERT_NE(values, std::string::npos);
  size_t lines = 0;
  for (size_t at = values + 13; at < result.out.size(); at = result.out.find('\n', at) + 1) {
    EXPECT_EQ(result.out[at], '\t');
    ++lines;
  }
  EXPECT_EQ(lines, 802u);
  EXPECT_NE(result.out.find("\t 4.010000e+002\n"), std::string::npos);
}

// The /A listing of a small trace, character for character. With
// TRACE_UPDATE_GOLDEN=1 in the environment the test rewrites the file.
TEST_F(TraceTest, GoldenListing) {
  TraceFixture fixture = make_trace({.channels = 2, .points = 6});
  set_text(fixture.vector.trace_label, "Trace label that fills all eighty characters of its field, and then some more.!!");
  fixture.measurement.reference_impedance_for_dbm_units = 2000000.0;
  fixture.measurement.start_frequency_time = -0.00001;
  fixture.display.y_axis_per_div_value = 1.0e-5;
  fixture.display.y_axis_top_value = 123456789.0;
  fixture.display.reserved = -300;
  fixture.display.data_labeling = -1;
  set_text(fixture.display.y_axis_eu_label, "EU label filled!");
  fixture.values = {1.0, -3.4028234663852886e38, 1.0e-20, 0.1, 65536.0, -0.0};
  write_source(fixture);
  const ProgramRun result = run({"/A", "src.trc", "out.nqx"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string golden = std::string(TRACE_GOLDEN_DIR) + "/listing_a.txt";
  const char* update = std::getenv("TRACE_UPDATE_GOLDEN");
  if (update != nullptr && update[0] == '1') write_file(golden, result.out);
  EXPECT_EQ(result.out, read_file(golden));
}

}  // namespace

namespace {

// Values across several of the converter's blocks, with the scale of each kind
// of trace: what one value gives, worked out value by value, in the file and
// in the listing (whose lines the general listing formatter gives).
struct BlockCase {
  const char* name;
  TraceShape shape;
  int16_t data_type;
  int16_t window;  // 2: Hanning
  double (*expected)(double value);
};

double as_float(double v) { return static_cast<float>(v); }
double halved(double v) { return static_cast<float>(0.5 * static_cast<float>(v)); }
double quartered(double v) { return static_cast<float>(0.25 * static_cast<float>(v)); }
double squared_quartered(double v) {
  const float f = static_cast<float>(v);
  return static_cast<float>(0.25 * static_cast<float>(f * f));
}
double squared_quartered_double(double v) { return static_cast<float>(0.25 * (v * v)); }
double quartered_double(double v) { return static_cast<float>(0.25 * v); }

// Values of every size and sign, a few in the text form's shortest spelling.
double spread_value(int i) { return (i % 3 == 0 ? -1.0 : 1.0) * std::ldexp(1.0 + i * 0.0001220703125, i % 97 - 60); }

TEST_F(TraceTest, ValuesInManyBlocksAsOneAtATime) {
  const BlockCase cases[] = {
      {"binary float time record", {.points = 9001}, 1, 1, as_float},
      {"binary double complex time record", {.points = 4097, .complex_values = true, .double_values = true}, 1, 1,
       as_float},
      {"text time record", {.text_form = true, .points = 8193}, 1, 1, as_float},
      {"text complex linear spectrum", {.text_form = true, .points = 4500, .complex_values = true}, 2, 2, halved},
      {"binary float power spectrum", {.points = 4096}, 5, 2, quartered},
      {"binary float magnitudes squared", {.points = 5000}, 2, 2, squared_quartered},
      {"binary double magnitudes squared", {.points = 5000, .double_values = true}, 2, 2, squared_quartered_double},
      // Odd counts: a last block of three values, and of one.
      {"binary double time record", {.points = 8195, .double_values = true}, 1, 1, as_float},
      {"binary double power spectrum", {.points = 4097, .double_values = true}, 5, 2, quartered_double},
      {"text magnitudes squared", {.text_form = true, .points = 4095}, 2, 2, squared_quartered},
      {"no values", {.points = 0}, 1, 1, as_float},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture fixture = make_trace(c.shape);
    fixture.measurement.data_type = c.data_type;
    fixture.channels[0].windowing_function = c.window;
    for (size_t i = 0; i < fixture.values.size(); ++i) fixture.values[i] = spread_value(static_cast<int>(i));
    const ProgramRun result = convert(fixture, {"/O", "/A"});
    ASSERT_EQ(result.status, 0) << result.err;
    const NqxBytes nqx{read_file(dir.file("out.nqx"))};
    const size_t values_at = y_data_at(1) + 6;
    ASSERT_EQ(nqx.bytes.size(), values_at + 4 * fixture.values.size());
    std::string listing = "\nData Values\n";
    for (size_t i = 0; i < fixture.values.size(); ++i) {
      const double expected = c.expected(fixture.values[i]);
      ASSERT_EQ(nqx.f32(values_at + 4 * i), expected) << "value " << i;
      char line[32];
      format_listing(line, sizeof line, "\t%14.6e\n", expected);
      listing += line;
    }
    ASSERT_GE(result.out.size(), listing.size());
    EXPECT_EQ(result.out.substr(result.out.size() - listing.size()), listing);
  }
}

// A value that cannot be read in a later block: the values before it are
// listed, then the run ends with the source's error and leaves no file.
// The text form's values are read in the pass that finds the headers behind
// them, value_count + 1 line feeds after the values' start: blanks and line
// ends laid out in any way give the values and the headers that reading them
// one after the other gives, fitting or not.
TEST_F(TraceTest, TextValuesLaidOutOnLinesOfAnyKind) {
  const std::string source = trace_file_bytes(make_trace({.text_form = true, .points = 4}));
  const std::string values = "\r\n0.5\r\n1\r\n1.5\r\n2\r\n";
  const size_t at = source.find(values);
  ASSERT_NE(at, std::string::npos);
  write_file(dir.file("plain.trc"), source);
  ASSERT_EQ(run({"plain.trc", "plain.nqx"}).status, 0);
  const std::string plain = read_file(dir.file("plain.nqx"));
  struct Case {
    const char* what;
    const char* values;
    const char* err;  // empty: converts to the plain file's bytes
  } cases[] = {
      {"blanks around the values", "\r\n  0.5\t\r\n1 \r\n1.5\r\n\t2\r\n", ""},
      {"two on a line, then a blank line", "\r\n0.5 1\r\n\r\n1.5\r\n2\r\n", ""},
      {"two on each line", "\r\n0.5 1\r\n1.5 2\r\n",
       "record type 0x00000000 where the Measurement Header Record was expected at offset 179"},
      {"a blank line among the values", "\r\n0.5\r\n\r\n1\r\n1.5\r\n2\r\n",
       "no number for \"# of First Point with Valid Data\" in the Measurement Header Record at offset 166"},
      {"blank lines before the values", "\r\n\r\n\r\n\r\n\r\n0.5\r\n1\r\n1.5\r\n2\r\n",
       "no number for \"Record Length\" in the Measurement Header Record at offset 159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = source;
    text.replace(at, values.size(), c.values);
    write_file(dir.file("src.trc"), text);
    const ProgramRun result = run({"/O", "src.trc", "out.nqx"});
    if (*c.err == '\0') {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(read_file(dir.file("out.nqx")), plain);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, source_error_prefix() + c.err + "\n");
    }
  }
}

TEST_F(TraceTest, UnreadableValueInALaterBlock) {
  TraceFixture fixture = make_trace({.text_form = true, .points = 6000});
  std::string text = trace_file_bytes(fixture);
  const std::string bad_line = "\r\n2500.5\r\n";  // the value of point 5000
  const size_t at = text.find(bad_line);
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 2, bad_line.size() - 4, "x");
  write_file(dir.file("src.trc"), text);
  const ProgramRun result = run({"/A", "src.trc", "out.nqx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind(source_error_prefix(), 0), 0u) << result.err;
  const size_t values = result.out.find("\nData Values\n");
  ASSERT_NE(values, std::string::npos);
  EXPECT_EQ(std::count(result.out.begin() + static_cast<long>(values), result.out.end(), '\t'), 5000);
  EXPECT_TRUE(result.out.ends_with("\t 2.500000e+003\n"));
  EXPECT_FALSE(file_exists(dir.file("out.nqx")));
}

}  // namespace
