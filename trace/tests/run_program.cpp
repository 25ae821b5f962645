/*
 * Helpers that run a program in a given directory and capture its exit status and output, and that
 * read, replace and look for files byte for byte.
 */
#include "trace/tests/run_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/testing/process.h"

using namespace frame;

ProgramRun run_program(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.working_directory = directory;
  const ProcessResult result = run_process(program, arguments, options);
  return ProgramRun{result.exit_status, result.out, result.err};
}

std::string read_file(const std::string& path) {
  // Binary mode keeps CR LF pairs intact; a file that cannot be opened gives an empty string, just
  // as an empty file does.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  // Examines the link itself, so a dangling symlink counts as existing; the error code keeps a
  // failed lookup from throwing.
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}
