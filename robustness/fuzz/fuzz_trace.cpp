// The 48270D trace reader in both forms, its listing, the mapping and the
// value conversion, on every input: the whole 270TONQX run with the input as
// its source (listing with /A, output to /dev/null).
#include <cstdio>

#include "frame/program.h"
#include "robustness/fuzz/memory_file.h"
#include "trace/converter.h"

const char* const program_name = "270TONQX";
const char* const usage_lines[] = {"<sfile> <dfile> [/U] [/O] [/H] [/A]\n", nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "270TONQX revision B.00.01";

void program_exit(int status) {
  release_trace_run();
  throw FuzzExit{status};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& source = memory_file_with(data, size);
  const char* argv[] = {"270TONQX", "/A", "--", source.c_str(), "/dev/null"};
  try {
    run_trace_converter(5, argv);
  } catch (const FuzzExit&) {
  }
  return 0;
}
