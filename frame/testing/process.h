// Runs a built program as a child process under chosen conditions and keeps
// what it printed and how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace frame {

struct ProcessOptions {
  std::string working_directory;  // empty: the current one
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1 none
  bool as_unprivileged = false;   // when run by root, drop to an unprivileged user first
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if any
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

// The user and group the unprivileged runs take (nobody), for preparing files.
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// Number of lines in a text (a last line without a line end counts).
int line_count(const std::string& text);

}  // namespace frame
