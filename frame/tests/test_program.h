#pragma once

#include "frame/program.h"

// Thrown by the tests' program_exit in place of ending the process.
struct ProgramExit {
  int status;
};
