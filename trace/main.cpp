// 270TONQX: converts one KV 48270D trace file into one NQX file.
#include <cstdio>
#include <cstdlib>

#include "frame/program.h"
#include "frame/standard_streams.h"
#include "trace/converter.h"

const char* const program_name = "270TONQX";
const char* const usage_lines[] = {
    "<sfile> <dfile> [/U] [/O] [/H] [/A]\n",
    "  <sfile>      Input KV 48270D data file",
    "  <dfile>      Output NQX file",
    "  /U           Show this usage",
    "  /O           Overwrite <dfile> if it exists",
    "  /H           Print headers to the screen",
    "  /A           Print headers and data to the screen",
    "\nExtract data from KV48270 source data file and put results in the",
    "destination NQX file.",
    nullptr,
};
const int16_t notice_first_year = 1991;
const char* const revision_line = "270TONQX revision B.00.01";

void program_exit(int status) {
  release_trace_run();
  std::exit(flush_at_exit(status));
}

int main(int argc, char* argv[]) {
  if (!ensure_standard_streams()) return EXIT_ERROR;
  run_trace_converter(argc, argv);
}
