// 10TONQX: converts a KV 4710D register file into one NQX file per register.
#include <cstdio>
#include <cstdlib>

#include "frame/program.h"
#include "frame/standard_streams.h"
#include "register/converter.h"

void program_exit(int status) {
  release_register_run();
  std::exit(flush_at_exit(status));
}

int main(int argc, char* argv[]) {
  if (!ensure_standard_streams()) return EXIT_ERROR;
  program_exit(run_register_converter(argc, argv));
}
