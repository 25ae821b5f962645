// The 48270D trace reader in both forms, its listing, the mapping and the
// value conversion, on every input: the whole 270TONQX run with the input as
// its source (listing with /A), writing its NQX file into a scratch
// directory, whose contents are then checked.
#include <cstdio>

#include "robustness/fuzz/memory_file.h"
#include "robustness/fuzz/result_checks.h"
#include "trace/converter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& source = memory_file_with(data, size);
  const char* argv[] = {"270TONQX", "/A", "--", source.c_str(), "out.nqx"};
  fuzz::check_run_results(trace::run_command_line(5, argv));
  clear_scratch_directory();
  return 0;
}
