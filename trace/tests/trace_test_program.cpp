// The frame data of 270TONQX for in-process tests: program_exit releases the
// run's files as the real one does, then throws the status.
#include <cstdio>

#include "frame/tests/test_program.h"
#include "trace/converter.h"

const char* const program_name = "270TONQX";
const char* const usage_lines[] = {"<sfile> <dfile> [/U] [/O] [/H] [/A]\n", nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "270TONQX revision B.00.01";

void program_exit(int status) {
  release_trace_run();
  std::fflush(stdout);
  throw ProgramExit{status};
}
