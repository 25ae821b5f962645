// Runs 270TONQX as a process in a directory and captures what it prints; the
// test files live in a TempDir.
#pragma once

#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"

using namespace frame;

// Runs `program` with `arguments` in `directory`.
inline ProgramRun run_program(const std::string& program, const std::string& directory,
                              const std::vector<std::string>& arguments) {
  return run_program_in(directory, program, arguments);
}
