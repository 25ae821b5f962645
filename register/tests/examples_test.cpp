// The shipped example files are those the example tool writes, and each
// converts into the NQX files of its registers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

TEST(Examples, MatchTheToolAndConvert) {
  TempDir made;
  // The loop reads the files that this run writes into made, so a failed run ends the test here.
  ASSERT_EQ(run_process(REGISTER_EXAMPLES_TOOL, {made.path()}).exit_status, 0);
  const struct {
    const char* name;
    std::vector<std::string> outputs;
    size_t size;  // of the first output
  } cases[] = {
      {"linear.dat", {"1.DAT"}, 1196 + 4 * 512 * 2},
      {"autopower.dat", {"2.DAT"}, 1196 + 4 * 512},
      {"zoom.dat", {"3.DAT"}, 1196 + 4 * 512},
      {"octave.dat", {"4.DAT"}, 1196 + 4 * 12},
      {"waterfall.dat", {"5.DAT"}, 1196 + 3 * 4 * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> shipped = read_bytes(std::string(REGISTER_EXAMPLES_DIR) + "/" + c.name);
    // A mismatch does not end the case: the conversion below runs on the shipped bytes, not on the
    // regenerated ones.
    EXPECT_EQ(read_bytes(made.file(c.name)), shipped);
    TempDir out;
    ASSERT_TRUE(write_bytes(out.file("source.dat"), shipped));
    const ProgramRun result = run_program({"source.dat"}, out.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> names = c.outputs;
    // The lists are compared in order, so source.dat has to follow outputs such as 1.DAT.
    names.push_back("source.dat");
    EXPECT_EQ(out.names(), names);
    // For autopower.dat this is 1196 + 4 * 512 = 3244 bytes.
    EXPECT_EQ(read_bytes(out.file(c.outputs[0])).size(), c.size);
  }
}

}  // namespace
