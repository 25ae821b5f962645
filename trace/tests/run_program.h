// Runs 270TONQX as a process in a directory and captures what it prints; the
// test files live in a TempDir.
#pragma once

#include <string>
#include <vector>

#include "frame/testing/temp_dir.h"

using namespace frame;

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `directory`.
ProgramRun run_program(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& arguments);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
