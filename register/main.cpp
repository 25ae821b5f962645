// 10TONQX: converts a KV 4710D register file into one NQX file per register.
#include <cstdio>
#include <cstdlib>

#include "frame/program.h"
#include "register/converter.h"

void program_exit(int status) {
  std::fflush(stdout);
  release_register_run();
  std::exit(status);
}

int main(int argc, char* argv[]) { program_exit(run_register_converter(argc, argv)); }
