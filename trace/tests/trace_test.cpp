/*
 * Writes a fixture as a source trace, converts it with the program in the test's directory and
 * hands back the output bytes for bounds-checked reads.
 */
#include "trace/tests/trace_test.h"

#include <stdexcept>

using namespace frame;
using namespace nqx;
using namespace trace;

const char* NqxBytes::at(size_t offset, size_t width) const {
  // With 12 bytes, a 4-byte read at offset 8 passes, but at 9 it throws, since 13 exceeds 12.
  if (offset + width > bytes.size()) throw std::out_of_range("read beyond the NQX file");
  return bytes.data() + offset;
}

ProgramRun TraceTest::run(const std::vector<std::string>& arguments) const {
  return run_program(TRACE_PROGRAM, dir.path(), arguments);
}

void TraceTest::write_source(const TraceFixture& fixture, const std::string& name) const {
  // ASSERT_TRUE needs a void function and leaves only this one, so convert goes on after a
  // failure.
  ASSERT_TRUE(write_trace_file(dir.file(name), fixture));
}

ProgramRun TraceTest::convert(const TraceFixture& fixture, const std::vector<std::string>& options) const {
  write_source(fixture);
  std::vector<std::string> arguments = {"src.trc", "out.nqx"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return run(arguments);
}

NqxBytes TraceTest::converted(const TraceFixture& fixture) const {
  const ProgramRun result = convert(fixture, {"/O"});
  // EXPECT does not stop here: if no output file exists, the bytes are empty and the first number
  // read from them throws.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return NqxBytes{read_file(dir.file("out.nqx"))};
}

std::string source_error_prefix() { return "270TONQX: File error on 'src.trc': "; }
