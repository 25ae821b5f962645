// program_exit for the in-process tests: releases the run as the program does,
// then throws the status instead of ending the process.
#include <cstdio>

#include "frame/tests/test_program.h"
#include "register/converter.h"

void program_exit(int status) {
  std::fflush(stdout);
  release_register_run();
  throw ProgramExit{status};
}
