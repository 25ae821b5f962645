// The 4710D entry walk, the listing, the mapping to NQX records and the value
// writing, on every input: the whole 10TONQX run with the input as its source,
// writing its NQX files into a scratch directory.
#include <cstdio>

#include "frame/program.h"
#include "register/converter.h"
#include "robustness/fuzz/memory_file.h"

const char* const program_name = "10TONQX";
const char* const usage_lines[] = {"<sfile> [/U] [/O] [/H] [/A] [/P:<c,p,d>]\n", nullptr};
const int16_t notice_first_year = 1991;
const char* const revision_line = "10TONQX revision B.00.01";

void program_exit(int status) {
  release_register_run();
  throw FuzzExit{status};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& source = memory_file_with(data, size);
  const char* argv[] = {"10TONQX", "/A", "/O", "/P:1,7,3", "--", source.c_str()};
  try {
    run_register_converter(6, argv);
    release_register_run();
  } catch (const FuzzExit&) {
  }
  clear_scratch_directory();
  return 0;
}
