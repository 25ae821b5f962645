/*
 * Forks a program with its output on two pipes, gathers what it prints and reaps it. The
 * constructor starts the child and, when input is given, a second process that feeds it. The read
 * methods and finish() all pull through read_some(), which adds to result_ and marks an ended pipe
 * with -1. finish() clears the process ids it has waited for, and the destructor kills and reaps
 * what is left.
 */
#include "frame/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace frame {

namespace {

// Standard input of the child as the options give it.
int input_descriptor(const ProcessOptions& options, int input_pipe) {
  // A given input wins over input_file. This runs in the child before its chdir, so a relative
  // input_file starts from the test's directory.
  if (options.input) return input_pipe;
  return open(options.input_file.empty() ? "/dev/null" : options.input_file.c_str(), O_RDONLY);
}

// A process of its own writes the input into the pipe and ends, so that a
// program that reads slowly (or not at all) never holds the test up.
pid_t start_input_writer(const std::string& input, int input_pipe[2]) {
  const pid_t writer = fork();
  if (writer == 0) {
    // While the writer held a read end itself, a full pipe would block it for good instead of
    // raising SIGPIPE once the child has gone.
    close(input_pipe[0]);
    signal(SIGPIPE, SIG_DFL);
    for (size_t at = 0; at < input.size();) {
      // write may take only part of the data, so the loop goes on from what was taken.
      const ssize_t written = write(input_pipe[1], input.data() + at, input.size() - at);
      if (written <= 0) _exit(1);
      at += static_cast<size_t>(written);
    }
    _exit(0);
  }
  return writer;
}

// Turns the forked copy into the program and never returns. As in a shell, 126 means the setup
// failed and 127 that the program could not be executed. The output file is opened before chdir,
// so its relative name starts from the test's directory.
[[noreturn]] void run_child(const std::string& program, const std::vector<std::string>& arguments,
                            const ProcessOptions& options, int out_fd, int err_fd, int input_fd) {
  if (!options.output_file.empty()) {
    out_fd = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (out_fd < 0) _exit(126);
  }
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (input_fd >= 0) dup2(input_fd, 0);
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
  // The program meets the signals as a shell starts it: every one at its default.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  // The mask of blocked signals survives execv, as ignored signals do, so it is cleared too.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.address_space_limit), static_cast<rlim_t>(options.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (options.as_unprivileged && geteuid() == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (setgid(unprivileged_gid()) != 0 || setuid(unprivileged_uid()) != 0) _exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Closed last, because a later open() would take the lowest free number and fill 0, 1 or 2
  // again.
  for (int fd : options.closed_descriptors) close(fd);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Takes at most 4096 bytes in one read. End of file and an error both close the descriptor and set
// it to -1, which tells the other methods that this stream is over.
void append_available(int* fd, std::string* text) {
  char block[4096];
  const ssize_t got = read(*fd, block, sizeof block);
  if (got > 0) {
    text->append(block, static_cast<size_t>(got));
  } else {
    close(*fd);
    *fd = -1;
  }
}

}  // namespace

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const ProcessOptions& options) {
  // Pipes, not files: a file size limit set for the child must not cut what
  // it prints.
  int out_pipe[2], err_pipe[2];
  // After a failed pipe() the ids and descriptors keep their -1, so finish() returns the default
  // result with exit_status -1.
  if (pipe(out_pipe) != 0) return;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  fcntl(out_pipe[0], F_SETPIPE_SZ, 4096);
  int input_pipe[2] = {-1, -1};
  if (options.input && pipe(input_pipe) != 0) return;
  // Text still buffered in stdio would otherwise be duplicated in the child.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // The child must not hold a write end of its own input, or it would never see the end of it.
    if (input_pipe[1] >= 0) close(input_pipe[1]);
    run_child(program, arguments, options, out_pipe[1], err_pipe[1], input_descriptor(options, input_pipe[0]));
  }
  if (options.input) {
    writer_ = start_input_writer(*options.input, input_pipe);
    // The parent gives up both ends: a write end kept here would hide the end of input from the
    // child, and a read end would keep the writer from noticing that the child has gone.
    close(input_pipe[0]);
    close(input_pipe[1]);
  }
  // With a write end open here the read ends would never report end of file, and finish() would
  // wait forever.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

RunningProcess::~RunningProcess() {
  for (const pid_t pid : {pid_, writer_}) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// Waits for either pipe and reads what one of them has; false once both ended.
bool RunningProcess::read_some() {
  // Both pipes are watched at once, since a child blocked on a full error pipe would never get on
  // with its output. poll skips an entry whose descriptor is negative.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  if (poll(fds, 2, -1) <= 0) return false;
  // Any event counts, not just POLLIN: a hang-up without data must reach read() too, so that the
  // descriptor gets closed.
  if (fds[0].fd >= 0 && fds[0].revents != 0) append_available(&out_fd_, &result_.out);
  if (fds[1].fd >= 0 && fds[1].revents != 0) append_available(&err_fd_, &result_.err);
  return true;
}

bool RunningProcess::read_output(size_t count) {
  while (result_.out.size() < count) {
    // Standard output may end while standard error is still open; waiting on would then gain
    // nothing.
    if (out_fd_ < 0 || !read_some()) return false;
  }
  return true;
}

bool RunningProcess::read_output_until(const std::string& text) {
  // The search covers all output so far, so a text split over two reads is found.
  while (result_.out.find(text) == std::string::npos) {
    if (out_fd_ < 0 || !read_some()) return false;
  }
  return true;
}

void RunningProcess::close_output() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

void RunningProcess::send(int signal) {
  // After finish() pid_ is -1, and kill(-1) would signal every process the caller may reach.
  if (pid_ > 0) kill(pid_, signal);
}

ProcessResult RunningProcess::finish() {
  // Reading comes before waiting: a child held in a write to a full pipe could not exit. A second
  // call finds nothing open and returns the same result.
  while (read_some()) {
  }
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }
  pid_ = -1;
  // The writer ends once its input is read or its reader has gone.
  if (writer_ > 0) waitpid(writer_, nullptr, 0);
  writer_ = -1;
  return result_;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  RunningProcess process(program, arguments, options);
  return process.finish();
}

ProgramRun run_program_in(const std::string& directory, const std::string& program,
                          const std::vector<std::string>& arguments, ProcessOptions options) {
  options.working_directory = directory;
  const ProcessResult result = run_process(program, arguments, options);
  // A program ended by signal 9 gives 128 + 9 = 137.
  return ProgramRun{result.signal != 0 ? 128 + result.signal : result.exit_status, result.out, result.err};
}

uid_t unprivileged_uid() { return 65534; }
gid_t unprivileged_gid() { return 65534; }

int line_count(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // "a\nb" has one line end and counts 2, "a\n" counts 1, and an empty text 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace frame
