// The frame's data as a program supplies it, for the frame's own tests:
// program_exit throws instead of ending the process, so that a test can see
// the status a run would end with.
#include "frame/tests/test_program.h"

#include <cstdio>

const char* const program_name = "TESTPROG";
const char* const usage_lines[] = {"<sfile> <dfile> [/U]\n", "  <sfile>      Input file", nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "TESTPROG revision B.00.01";

void program_exit(int status) {
  std::fflush(stdout);
  throw ProgramExit{status};
}
