// What the converters write from a wide spread of valid sources, built by the
// trace and register fixture builders, is sound for the layout check: every
// data type, 0 to 2 channel headers, one and two values per point, every row
// of the register kind table, real and complex octave entries, zero points
// and waterfalls. Remarks are allowed; a problem is a fault of the writer or
// of the check. Each file read and saved unedited is the file again, and an
// edited channel point changes only the bytes of that field.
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
#include "nqx/nqx.h"
#include "nqxdump/tests/json_schema_check.h"
#include "nqxdump/tests/source_spread.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace frame;
using namespace nqx;
using namespace reg;
using namespace trace;
using namespace nqxdump_testing;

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

// Their JSON with every value is one document that the schema describes.
void expect_valid_json(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"--json", "--values"};
  args.insert(args.end(), files.begin(), files.end());
  const ProcessResult r = run_process(DUMP_PROGRAM, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  nqxdump_testing::expect_valid_document(r.out);
}

// Saved unedited, the file gives its own bytes, written whole to another
// name; a channel's point number edited changes the bytes of that field only.
void expect_saved_as_read(const std::string& path, const std::string& copy) {
  const std::vector<unsigned char> bytes = read_bytes(path);
  nqx::File file = nqx::File::open(path);
  file.save(copy, true);
  EXPECT_EQ(read_bytes(copy), bytes);
  if (file.channels().empty()) return;
  NqxChannelHeader& channel = file.channels()[0];
  channel.point_number = static_cast<int16_t>(channel.point_number ^ 0x0101);
  const std::vector<unsigned char> edited = file.saved_bytes();
  ASSERT_EQ(edited.size(), bytes.size());
  const size_t field =
      static_cast<size_t>(file.file_header().channel_header_offset) + offsetof(NqxChannelHeader, point_number);
  std::vector<size_t> changed;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (edited[i] != bytes[i]) changed.push_back(i);
  }
  EXPECT_EQ(changed, (std::vector<size_t>{field, field + 1}));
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
    expect_saved_as_read(output, dir.file("saved.nqx"));
    outputs.push_back(output);
  }
  expect_valid_json(outputs);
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
    expect_saved_as_read(dir.file("1.DAT"), dir.file("saved.nqx"));
    outputs.push_back(dir.file(std::to_string(outputs.size()) + ".nqx"));
    ASSERT_EQ(std::rename(dir.file("1.DAT").c_str(), outputs.back().c_str()), 0);
  }
  expect_valid_json(outputs);
}

}  // namespace
