// The 4710D entry walk, the listing, the mapping to NQX records and the value
// writing, on every input: the whole 10TONQX run with the input as its source,
// writing its NQX files into a scratch directory, whose contents are then checked.
#include <cstdio>

#include "register/converter.h"
#include "robustness/fuzz/memory_file.h"
#include "robustness/fuzz/result_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& source = memory_file_with(data, size);
  const char* argv[] = {"10TONQX", "/A", "/O", "/P:1,7,3", "--", source.c_str()};
  fuzz::check_run_results(reg::run_command_line(6, argv));
  clear_scratch_directory();
  return 0;
}
