// Reading the trace: the text-form line readers, the choice of form, the
// record type checks and count checks with the listing of the failing record,
// and damaged files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "frame/tests/test_program.h"
#include "trace/converter.h"
#include "trace/reader.h"
#include "trace/state.h"
#include "trace/tests/trace_test.h"

using namespace frame;
using namespace nqx;
using namespace trace;

namespace {

// A stream over `text` as the source of a run, closed at the end of the scope.
struct MemoryStream {
  explicit MemoryStream(const std::string& text) : bytes(text), run(std::make_unique<TraceRun>()) {
    stream = fmemopen(bytes.data(), bytes.size(), "rb");
    run->source_name = "src.trc";
    run->source_file = stream;
  }
  ~MemoryStream() { std::fclose(stream); }
  std::string bytes;
  std::unique_ptr<TraceRun> run;
  FILE* stream;
};

// Runs `body` with standard error silenced; returns the status it ends with:
// the one it throws, the one it returns, or -1 when it returns nothing.
template <typename Body>
int exit_status_of(Body body) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  close(null);
  int status = -1;
  try {
    if constexpr (std::is_same_v<decltype(body()), int>) {
      status = body();
    } else {
      body();
    }
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return status;
}

TEST(ReadLabelLine, KeepsTheLineUpToItsCarriageReturn) {
  struct Case {
    const char* input;
    int width;
    const char* field;  // null: the end of the file ends the run
    int next;           // the character left next in the stream
  } cases[] = {
      {"12\r\nABC\r\nX", 16, "ABC", '\n'},
      {"\nABC\r\n", 16, "ABC", '\n'},
      {"\n\r\n", 16, "", '\n'},
      {"\nABCDEFG\r\n", 4, "ABC", '\n'},
      {"\nABCD\r\n", 4, "ABC", '\n'},
      {"\nABC\r\n", 4, "ABC", '\n'},
      {"\nAB\nCD\rZ", 16, "AB\nCD", 'Z'},
      {"\nABC", 16, nullptr, 0},
      {"ABC\r\n", 16, nullptr, 0},
      {"", 16, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)) + " width " + std::to_string(c.width));
    MemoryStream source(c.input);
    char field[20];
    std::memset(field, 'Z', sizeof field);
    int result = 0;
    const int status = exit_status_of([&] { result = read_label_line(*source.run, source.stream, c.width, field); });
    if (c.field == nullptr) {
      EXPECT_EQ(status, 1);
      continue;
    }
    EXPECT_EQ(status, -1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(field, std::strlen(c.field) + 1), std::string(c.field, std::strlen(c.field) + 1));
    EXPECT_EQ(std::getc(source.stream), c.next);
  }
}

TEST(SkipLines, DropsWholeLines) {
  struct Case {
    int count;
    int status;
    int next;
  } cases[] = {{0, -1, 'a'}, {1, -1, 'b'}, {2, -1, 'c'}, {3, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    MemoryStream source("a\r\nb\nc");
    EXPECT_EQ(exit_status_of([&] { skip_lines(*source.run, source.stream, c.count); }), c.status);
    if (c.status == -1) {
      EXPECT_EQ(std::getc(source.stream), c.next);
    }
  }
}

// The two forms of one trace give the same NQX file.
TEST_F(TraceTest, BothFormsGiveTheSameFile) {
  const TraceShape shapes[] = {{.channels = 0, .points = 3},
                               {.channels = 1, .points = 5, .complex_values = true},
                               {.channels = 2, .points = 0}};
  for (TraceShape shape : shapes) {
    SCOPED_TRACE(shape.channels);
    shape.text_form = false;
    const NqxBytes binary = converted(make_trace(shape));
    shape.text_form = true;
    const NqxBytes text = converted(make_trace(shape));
    EXPECT_EQ(binary.bytes, text.bytes);
    EXPECT_EQ(binary.bytes.size(), y_data_at(shape.channels) + 6 + 4 * make_trace(shape).values.size());
  }
}

TEST_F(TraceTest, FormIsChosenByBytesTwoAndThree) {
  const char* const kNotATrace = "not a trace file: it starts with neither a binary nor a text file header";
  std::string binary_as_text = trace_file_bytes(make_trace());
  binary_as_text[3] = 0x02;  // 05 02: not the binary form, and not text
  std::string text_1281 = trace_file_bytes(make_trace({.text_form = true}));
  text_1281.replace(text_1281.find("1282"), 4, "1281");
  std::string text_lf_only = trace_file_bytes(make_trace({.text_form = true}));
  for (size_t at; (at = text_lf_only.find('\r')) != std::string::npos;) text_lf_only.erase(at, 1);
  const std::string nqx = converted(make_trace()).bytes;
  std::remove(dir.file("out.nqx").c_str());
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"three bytes", std::string("\x00\x01\x05", 3), kNotATrace},
      {"binary bytes, other encoding", binary_as_text, kNotATrace},
      {"text with the binary encoding", text_1281,
       "file encoding 1281 where 1282 was expected for the text form in the File Header at offset 0"},
      {"text lines without carriage returns", text_lf_only,
       "a text line ended by a line feed without a carriage return in the Vector Record at offset 41"},
      {"not a number", "trace\r\n", kNotATrace},
      {"ends in the file header", "1\r\n1282\r\n", "unexpected end of file in the File Header at offset 0"},
      // An NQX file given as the source is named as what it is.
      {"an NQX file", nqx, "not a trace file: it starts like an NQX file"},
      {"the NQX format tag alone", std::string("\x42\x00\x00\x0b", 4), kNotATrace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("src.trc"), c.bytes);
    const ProgramRun result = run({"src.trc", "out.nqx"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, source_error_prefix() + c.reason + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(file_exists(dir.file("out.nqx")));
  }
}

// A source that ends early names the record it ends in and where that starts:
// file header at 0, complete result at 16, vector record at 44, values at
// 292, measurement header at 308, channel headers at 406 and 474, display
// header at 542.
TEST_F(TraceTest, TruncatedSourceNamesTheRecordItEndsIn) {
  const std::string whole = trace_file_bytes(make_trace({.channels = 2}));
  ASSERT_EQ(whole.size(), 698u);
  const struct Case {
    size_t length;
    const char* record;
    int at;
  } cases[] = {{10, "File Header", 0},           {20, "Complete Result Record", 16},
               {100, "Vector Record", 44},       {300, "Measurement Header Record", 308},
               {500, "Channel Header Record", 474}, {697, "Display Header Record", 542}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    write_file(dir.file("src.trc"), whole.substr(0, c.length));
    const ProgramRun result = run({"src.trc", "out.nqx"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, source_error_prefix() + "unexpected end of file in the " + c.record + " at offset " +
                              std::to_string(c.at) + "\n");
    EXPECT_FALSE(file_exists(dir.file("out.nqx")));
  }
}

TEST_F(TraceTest, OnlyTraceFilesAreConverted) {
  for (bool text_form : {false, true}) {
    SCOPED_TRACE(text_form);
    TraceFixture fixture = make_trace({.text_form = text_form});
    fixture.file_header.file_type = 4;  // stored 00 00 00 04
    const ProgramRun result = convert(fixture, {"/H"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "270TONQX: Can only convert trace files\n");
    const std::string tail = "\nFile Header\n\tSystem ID: 1\n";
    EXPECT_EQ(result.out.rfind("\nFile 'src.trc'\n" + tail, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\tFile Type: 4\n\tRecord Length: 16\n"), std::string::npos);
    EXPECT_EQ(result.out.find("Complete Result Record"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("out.nqx")));
  }
}

// A record that fails its check has been listed; nothing after it is read.
TEST_F(TraceTest, FailingRecordIsListedThenRefused) {
  struct Case {
    const char* name;
    void (*spoil)(TraceFixture&);
    const char* listing_end;  // the last lines printed
    int channel_titles;
    const char* reason;  // the error line's, up to the record's offset in each form
    int binary_at, text_at;
  } cases[] = {
      {"complete result type", [](TraceFixture& f) { f.complete_result.record_type = 0x00040001; },
       "Complete Result Record\n\tRecord Type: 262145\n\tRecord Length: 28\n\tTotal Records Referenced: 5\n"
       "\t# of Vector Records: 1\n\t# of Meas Header Records: 1\n\t# of Chan Header Records: 2\n"
       "\t# of Disp Header Records: 1\n",
       0, "record type 0x00040001 where the Complete Result Record was expected", 16, 27},
      {"vector type", [](TraceFixture& f) { f.vector.record_type = 0x07010000; },
       "\tVector Data Format: 1\n\tData Start Offset: 292\n", 0,
       "record type 0x07010000 where the Vector Record was expected", 44, 54},
      {"measurement type", [](TraceFixture& f) { f.measurement.record_type = 0; },
       "\tReference Impedance for dBm Units: 50\n", 0,
       "record type 0x00000000 where the Measurement Header Record was expected", 308, 167},
      {"second channel type", [](TraceFixture& f) { f.channels[1].record_type = 0x06010000; },
       "\tChannel Name: Channel 2\n\tForce/Exp Window Decay: 0\n\tForce Window Width: 0\n\tInput Grounding: 0\n", 2,
       "record type 0x06010000 where the Channel Header Record was expected", 474, 332},
      {"display type", [](TraceFixture& f) { f.display.record_type = 0x0A020000; },
       "\tY-Axis Center Value: 0\n\tY-Axis Bottom Value: -1\n", 2,
       "record type 0x0A020000 where the Display Header Record was expected", 542, 385},
      {"measurement header where a channel header belongs",
       [](TraceFixture& f) { f.channels[0].record_type = TRACE_MEASUREMENT_TYPE; },
       "\tChannel Name: Channel 1\n\tForce/Exp Window Decay: 0\n\tForce Window Width: 0\n\tInput Grounding: 0\n", 1,
       "a Measurement Header Record where the Channel Header Record was expected", 406, 279},
      {"vector record where the display header belongs",
       [](TraceFixture& f) { f.display.record_type = TRACE_VECTOR_TYPE; },
       "\tY-Axis Center Value: 0\n\tY-Axis Bottom Value: -1\n", 2,
       "a Vector Record where the Display Header Record was expected", 542, 385},
      {"three channel headers", [](TraceFixture& f) { f.complete_result.num_of_chan_header_records = 3; },
       "\t# of Chan Header Records: 3\n\t# of Disp Header Records: 1\n", 0,
       "3 channel headers where at most 2 can be converted in the Complete Result Record", 16, 27},
      {"negative channel count", [](TraceFixture& f) { f.complete_result.num_of_chan_header_records = -1; },
       "\t# of Chan Header Records: -1\n\t# of Disp Header Records: 1\n", 0,
       "channel header count -1 is negative in the Complete Result Record", 16, 27},
      {"channel count 3 in the low 16 bits",
       [](TraceFixture& f) { f.complete_result.num_of_chan_header_records = 0x00010003; },
       "\t# of Chan Header Records: 65539\n\t# of Disp Header Records: 1\n", 0,
       "3 channel headers where at most 2 can be converted in the Complete Result Record", 16, 27},
      {"negative point count", [](TraceFixture& f) { f.vector.num_of_points = -1; },
       "\tData Start Offset: 292\n", 0,
       "point count -1 is negative in the Vector Record", 44, 54},
      {"no values per point", [](TraceFixture& f) { f.vector.num_of_y_axis_values_per_point = 0; },
       "\tData Start Offset: 292\n", 0,
       "0 values per point where 1 or 2 was expected in the Vector Record", 44, 54},
      {"three values per point", [](TraceFixture& f) { f.vector.num_of_y_axis_values_per_point = 3; },
       "\tData Start Offset: 292\n", 0,
       "3 values per point where 1 or 2 was expected in the Vector Record", 44, 54},
  };
  for (bool text_form : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (text_form ? " (text)" : " (binary)"));
      TraceFixture fixture = make_trace({.text_form = text_form, .channels = 2});
      c.spoil(fixture);
      const ProgramRun result = convert(fixture, {"/H"});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, source_error_prefix() + c.reason + " at offset " +
                                std::to_string(text_form ? c.text_at : c.binary_at) + "\n");
      std::string end = c.listing_end;
      if (text_form) {  // the text form lists data_start_offset as read
        for (size_t at; (at = end.find("Offset: 292")) != std::string::npos;) end.replace(at, 11, "Offset: 248");
      }
      ASSERT_GE(result.out.size(), end.size());
      EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end) << result.out;
      size_t titles = 0;
      for (size_t at = 0; (at = result.out.find("Channel Header Record", at)) != std::string::npos; ++at) ++titles;
      EXPECT_EQ(titles, static_cast<size_t>(c.channel_titles));
      EXPECT_FALSE(file_exists(dir.file("out.nqx")));
    }
  }
}

TEST_F(TraceTest, ChannelCountUsesItsLow16Bits) {
  TraceFixture fixture = make_trace({.channels = 1});
  fixture.complete_result.num_of_chan_header_records = 0x00020001;
  const NqxBytes nqx = converted(fixture);
  EXPECT_EQ(nqx.i16(FILE_HEADER_AT + 28), 1);
}

// Binary data_start_offset is listed made absolute, but the values are read
// right after the vector record whatever it says.
TEST_F(TraceTest, DataStartOffsetIsOnlyListed) {
  TraceFixture fixture = make_trace();
  fixture.vector.data_start_offset = 1000;
  const ProgramRun result = convert(fixture, {"/A"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\tData Start Offset: 1044\n"), std::string::npos);
  EXPECT_NE(result.out.find("Data Values\n\t 5.000000e-001\n\t 1.000000e+000\n"), std::string::npos) << result.out;
}

// The text form: "%d" fields keep their low 16 bits, bytes the low 8 bits of
// those, "%ld" fields their low 32 bits; text fields keep width - 1 characters.
TEST_F(TraceTest, TextFormFieldWidths) {
  TraceFixture fixture = make_trace({.text_form = true});
  std::string text = trace_file_bytes(fixture);
  auto replace_line = [&text](size_t line, const std::string& value) {
    size_t at = 0;
    for (size_t i = 0; i < line; ++i) at = text.find("\r\n", at) + 2;
    text.replace(at, text.find("\r\n", at) - at, value);
  };
  // Lines from 0: file header 0-5, complete result 6-12, vector 13-29, four
  // values 30-33, measurement header 34-60.
  replace_line(17, std::string(100, 'L'));  // trace label
  replace_line(34 + 15, "4294967297");      // date stamp: low 32 bits 1
  replace_line(34 + 14, "-4294967295");     // time stamp: low 32 bits 1
  replace_line(34 + 21, "65539");           // channel: low 16 bits 3
  replace_line(34 + 24, "511");             // real time: low 8 bits -1
  write_file(dir.file("src.trc"), text);
  const ProgramRun result = run({"src.trc", "out.nqx", "/H"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\tTrace Label: " + std::string(79, 'L') + "\n"), std::string::npos);
  EXPECT_NE(result.out.find("\tDate Stamp: 1\n\tAveraging Type"), std::string::npos);
  EXPECT_NE(result.out.find("\tChannel: 3\n"), std::string::npos);
  EXPECT_NE(result.out.find("\tMeasurement Occurred in Real-Time: -1\n"), std::string::npos);
  const NqxBytes nqx{read_file(dir.file("out.nqx"))};
  EXPECT_EQ(nqx.i16(FILE_HEADER_AT + 10), 2001);  // year
  EXPECT_EQ(nqx.i16(FILE_HEADER_AT + 12), 0);     // month and day
  EXPECT_EQ(nqx.i16(FILE_HEADER_AT + 14), 0);     // hour and minute of time stamp 1
  EXPECT_EQ(nqx.i16(MEAS_HEADER_AT + 128), -1);   // real time
  EXPECT_EQ(nqx.i16(VECTOR_HEADER_AT + 10), 2);   // channel 3 - 1
  EXPECT_EQ(nqx.text(DATA_HEADER_AT + 10, 16), std::string(15, 'L') + '\0');
}

// Every prefix of a valid file is refused and leaves no file; the converter
// runs again and again in one process.
TEST_F(TraceTest, EveryPrefixIsRefused) {
  for (bool text_form : {false, true}) {
    SCOPED_TRACE(text_form ? "text" : "binary");
    const std::string full = trace_file_bytes(make_trace({.text_form = text_form, .channels = 1, .points = 2}));
    // In the text form the last number may lose its line end and still be read.
    const size_t last = text_form ? full.rfind("\r\n", full.size() - 3) + 2 : full.size();
    const std::string source = dir.file("src.trc");
    const std::string destination = dir.file("out.nqx");
    const char* const argv[] = {"270TONQX", "--", source.c_str(), destination.c_str(), nullptr};
    for (size_t length = 0; length < last; ++length) {
      write_file(source, full.substr(0, length));
      const int status = exit_status_of([&] { return run_command_line(4, argv); });
      ASSERT_EQ(status, 1) << "prefix of " << length << " bytes";
      ASSERT_FALSE(file_exists(destination)) << "prefix of " << length << " bytes";
    }
    write_file(source, full);
    EXPECT_EQ(exit_status_of([&] { return run_command_line(4, argv); }), 0);
    EXPECT_TRUE(file_exists(destination));
    std::remove(destination.c_str());
  }
}

}  // namespace
