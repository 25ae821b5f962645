// Runs a built program as a child process under chosen conditions and keeps
// what it printed and how it ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace frame {

struct ProcessOptions {
  std::string working_directory;        // empty: the current one
  long file_size_limit = -1;            // RLIMIT_FSIZE in bytes; -1 none
  long address_space_limit = -1;        // RLIMIT_AS in bytes (ulimit -v); -1 none
  bool as_unprivileged = false;         // when run by root, drop to an unprivileged user first
  std::vector<int> closed_descriptors;  // of 0, 1 and 2: closed when the program starts
  std::string output_file;              // standard output is appended to this file (as ">>"); empty: a pipe
  // Standard input: read from this file (as "<"), or else fed with `input`
  // through a pipe (as "printf ... |"); neither: /dev/null.
  std::string input_file;
  std::optional<std::string> input;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if any
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

// A program that runs while the test reads its standard output at its own
// pace. The pipe holds as little as the system allows, so a program that
// prints much is held in its write until the test reads on.
class RunningProcess {
 public:
  RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const ProcessOptions& options = {});
  ~RunningProcess();  // a process still running is killed
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Reads standard output until it holds at least `count` bytes in all, or
  // until `text` appears in it; false when the output ends first.
  bool read_output(size_t count);
  bool read_output_until(const std::string& text);
  // The reader goes away, as "| head" does once it has its lines.
  void close_output();
  void send(int signal);
  // Reads what remains and waits for the end.
  ProcessResult finish();
  const std::string& output() const { return result_.out; }
  pid_t pid() const { return pid_; }

 private:
  bool read_some();
  pid_t pid_ = -1;
  pid_t writer_ = -1;  // of the input, when it goes through a pipe
  int out_fd_ = -1;
  int err_fd_ = -1;
  ProcessResult result_;
};

// A run of a built program as the tests look at it: the exit status (128 +
// the signal when a signal ended it) and what it printed.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// run_process in `directory` (and under `options`), as a ProgramRun.
ProgramRun run_program_in(const std::string& directory, const std::string& program,
                          const std::vector<std::string>& arguments, ProcessOptions options = {});

// The user and group the unprivileged runs take (nobody), for preparing files.
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// Number of lines in a text (a last line without a line end counts).
int line_count(const std::string& text);

}  // namespace frame
