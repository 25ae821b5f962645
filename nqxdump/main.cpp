// nqxdump: lists, checks, exports and plots NQX files.
#include <cstdio>
#include <cstdlib>

#include "frame/program.h"
#include "nqxdump/dump.h"

const char* const program_name = "nqxdump";
const char* const usage_lines[] = {"[--values] [--check] [--csv] [--svg FILE] [--force] FILE...",
                                   nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "nqxdump revision B.00.01";

void program_exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

int main(int argc, char* argv[]) { return run_dump(argc, argv); }
