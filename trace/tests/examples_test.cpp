// The shipped example traces are what the example tool writes, and convert.
#include <gtest/gtest.h>

#include "trace/tests/run_program.h"

using namespace frame;

namespace {

// Runs the example tool into a temporary directory and compares each file byte for byte with its
// shipped copy, so a change in the tool's output also needs new shipped files. Each made file must
// then convert with exit status 0.
TEST(TraceExamples, AreCurrentAndConvert) {
  TempDir made;
  const ProgramRun tool = run_program(MAKE_TRACE_EXAMPLES, made.path(), {made.path()});
  ASSERT_EQ(tool.status, 0) << tool.err;
  const std::vector<std::string> names = made.names();
  EXPECT_EQ(names, (std::vector<std::string>{"complex_spectrum.trc", "power_spectrum.trc", "time_record.txt"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(made.file(name)), read_file(std::string(TRACE_EXAMPLES_DIR) + "/" + name));
    const ProgramRun run = run_program(TRACE_PROGRAM, made.path(), {name, name + ".nqx"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

}  // namespace
