// What the converters write from a wide spread of valid sources, built by the
// trace and register fixture builders, is sound for the layout check: every
// data type, 0 to 2 channel headers, one and two values per point, every row
// of the register kind table, real and complex octave entries, zero points
// and waterfalls. Remarks are allowed; a problem is a fault of the writer or
// of the check.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/layout.h"
#include "nqxdump/tests/json_schema_check.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace frame;
using namespace nqx;
using namespace reg;
using namespace trace;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;

// The problems of the file, one per line; empty when it is sound.
std::string problems_of(const std::string& path) {
  const std::string bytes = read_file(path);
  const NqxImage image{reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size())};
  std::string lines;
  for (const std::string& problem : check_layout(image).problems()) lines += problem + "\n";
  return bytes.empty() ? "empty file\n" : lines;
}

struct TraceCase {
  std::string what;
  TraceFixture fixture;
};

std::vector<TraceCase> trace_cases() {
  std::vector<TraceCase> cases;
  // Every data type the mapping tells apart, and one it does not know.
  for (int16_t data_type : {1, 2, 3, 4, 5, 10, 16, 17}) {
    for (int channels : {0, 1, 2}) {
      for (bool complex_values : {false, true}) {
        TraceShape shape;
        shape.channels = channels;
        shape.points = 5;
        shape.complex_values = complex_values;
        TraceFixture f = make_trace(shape);
        f.measurement.data_type = data_type;
        cases.push_back({"data type " + std::to_string(data_type) + ", " + std::to_string(channels) +
                             " channels, " + (complex_values ? "complex" : "real"),
                         f});
      }
    }
  }
  // Each form, with no points, one point and a few; windows and zoom.
  for (int points : {0, 1, 9}) {
    for (int form = 0; form < 3; ++form) {
      TraceShape shape;
      shape.text_form = form == 0;
      shape.double_values = form == 2;
      shape.points = points;
      shape.complex_values = points == 9;
      cases.push_back({std::to_string(points) + " points, form " + std::to_string(form), make_trace(shape)});
    }
  }
  for (int16_t window : {1, 2, 3, 5, 6, 9}) {
    TraceShape shape;
    shape.channels = 2;
    TraceFixture f = make_trace(shape);
    f.measurement.data_type = 2;
    f.measurement.zoom_mode = window % 2;
    for (TraceChannelHeader& c : f.channels) c.windowing_function = window;
    cases.push_back({"window " + std::to_string(window), f});
  }
  return cases;
}

// Their JSON with every value is one document that the schema describes.
void expect_valid_json(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"--json", "--values"};
  args.insert(args.end(), files.begin(), files.end());
  const ProcessResult r = run_process(DUMP_PROGRAM, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  nqxdump_testing::expect_valid_document(r.out);
}

TEST(ConvertedFiles, TraceConverterOutputIsSound) {
  TempDir dir;
  std::vector<std::string> outputs;
  for (const TraceCase& c : trace_cases()) {
    SCOPED_TRACE(c.what);
    const std::string source = dir.file("source.trc");
    const std::string output = dir.file("out" + std::to_string(outputs.size()) + ".nqx");
    ASSERT_TRUE(write_trace_file(source, c.fixture));
    const ProcessResult r = run_process(kTrace, {"/O", "--", source, output});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(problems_of(output), "");
    outputs.push_back(output);
  }
  expect_valid_json(outputs);
}

RegisterEntryFields entry_of(uint8_t process, int words, bool complex_words) {
  RegisterEntryFields fields;
  fields.process = process;
  fields.span = 3;
  fields.real = peak_words(words, words / 3, 2000);
  if (complex_words) fields.imag = std::vector<int16_t>(static_cast<size_t>(words), 7);
  return fields;
}

struct RegisterCase {
  std::string what;
  std::vector<RegisterEntryFields> entries;
};

std::vector<RegisterCase> register_cases() {
  std::vector<RegisterCase> cases;
  // Every row of the kind table and a process code outside it; octave rows
  // (64, 128, 172, 187) as real and as complex entries.
  for (uint8_t process : {0, 1, 2, 4, 8, 16, 17, 32, 34, 64, 68, 128, 136, 153, 172, 187, 99}) {
    for (bool complex_words : {false, true}) {
      const int words = (process & 64) || (process & 128) ? 12 : 401;
      cases.push_back({"process " + std::to_string(process) + (complex_words ? ", complex" : ", real"),
                       {entry_of(process, words, complex_words)}});
    }
  }
  // Results of zero points: a spectrum of one word (its bins end before the
  // first), a time record and an octave entry of no words.
  const struct {
    uint8_t process;
    int words;
  } empty[] = {{0, 1}, {8, 0}, {128, 0}};
  for (const auto& e : empty) {
    cases.push_back({"process " + std::to_string(e.process) + ", " + std::to_string(e.words) + " words",
                     {entry_of(e.process, e.words, false)}});
  }
  RegisterEntryFields zoomed = entry_of(0, 401, true);
  zoomed.zoom_mode = 1;
  zoomed.weighting = 2;
  cases.push_back({"zoomed, double integration", {zoomed}});
  for (uint8_t process : {0, 128, 8}) {
    for (bool complex_words : {false, true}) {
      std::vector<RegisterEntryFields> scans;
      for (int s = 1; s <= 3; ++s) {
        RegisterEntryFields fields = entry_of(process, process == 128 ? 12 : 401, complex_words);
        fields.extension = "W0" + std::to_string(s);
        scans.push_back(fields);
      }
      cases.push_back({"waterfall, process " + std::to_string(process) + (complex_words ? ", complex" : ", real"),
                       scans});
    }
  }
  return cases;
}

TEST(ConvertedFiles, RegisterConverterOutputIsSound) {
  TempDir dir;
  std::vector<std::string> outputs;
  for (const RegisterCase& c : register_cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_bytes(dir.file("source.dat"), build_register_file(c.entries)));
    ProcessOptions options;
    options.working_directory = dir.path();
    const ProcessResult r = run_process(kRegister, {"/O", "source.dat"}, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(problems_of(dir.file("1.DAT")), "");
    outputs.push_back(dir.file(std::to_string(outputs.size()) + ".nqx"));
    ASSERT_EQ(std::rename(dir.file("1.DAT").c_str(), outputs.back().c_str()), 0);
  }
  expect_valid_json(outputs);
}

}  // namespace
