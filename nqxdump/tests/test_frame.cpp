// The frame's data for nqxdump's in-process tests: program_exit throws so that
// a test sees the status instead of the process ending.
#include <cstdio>

#include "frame/program.h"

struct DumpExit {
  int status;
};

const char* const program_name = "nqxdump";
const char* const usage_lines[] = {"FILE...", nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "nqxdump revision B.00.01";

void program_exit(int status) {
  std::fflush(stdout);
  throw DumpExit{status};
}
