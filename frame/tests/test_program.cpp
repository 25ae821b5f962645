// The program the frame's own tests run as: its name heads every error line
// they see, and program_exit throws frame::ProgramExit for them to catch.
#include "frame/tests/test_program.h"

namespace {

const char* const kUsageLines[] = {"<sfile> <dfile> [/U]\n", "  <sfile>      Input file", nullptr};
const frame::Program kTestProgram = {"TESTPROG", kUsageLines, 1991, "TESTPROG revision B.00.01"};
const frame::ProgramScope kTestScope(kTestProgram);

}  // namespace
