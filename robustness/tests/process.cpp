/*
 * Runs a program in a forked child and reports how it ended and what it printed. The child's
 * standard output and error go to two temporary files, not pipes, so it can write any amount while
 * the parent merely waits. The parent reads both files after the wait and then removes them.
 */
#include "robustness/tests/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void run_child(const std::string& program, const std::vector<std::string>& arguments,
                            const ProcessOptions& options, int out_fd, int err_fd) {
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Standard input becomes /dev/null, so a program that reads it meets end of file instead of
  // waiting on the terminal.
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, 0);
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // The group must change before the user: once setuid has given up root, setgid would be refused.
  if (options.as_unprivileged && geteuid() == 0) {
    if (setgid(unprivileged_gid()) != 0 || setuid(unprivileged_uid()) != 0) _exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached when execv fails. The caller sees 127 as an exit status, as it sees 126 for a failed
  // setup step.
  _exit(127);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  char out_name[] = "/tmp/process-out-XXXXXX";
  char err_name[] = "/tmp/process-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  ProcessResult result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) run_child(program, arguments, options, out_fd, err_fd);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  close(out_fd);
  close(err_fd);
  result.out = read_all(out_name);
  result.err = read_all(err_name);
  unlink(out_name);
  unlink(err_name);
  if (pid > 0 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (pid > 0 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

uid_t unprivileged_uid() { return 65534; }
gid_t unprivileged_gid() { return 65534; }

int line_count(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // A last line without a newline counts too: "a\nb" gives 2, "a\n" gives 1 and empty text gives
  // 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}
