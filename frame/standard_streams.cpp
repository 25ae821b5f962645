#include "frame/standard_streams.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "frame/errors.h"
#include "frame/listing.h"
#include "frame/program.h"

namespace frame {

namespace {

// The reason of the first write to standard output that failed; 0 for none.
std::atomic<int> first_output_error{0};

// True when `fd` is a pipe or socket whose reading end has been closed.
bool reader_gone(int fd) {
  pollfd descriptor = {fd, POLLOUT, 0};
  return poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLERR) != 0;
}

}  // namespace

void note_standard_output_error(int error_number) {
  int none = 0;
  first_output_error.compare_exchange_strong(none, error_number);
}

bool standard_output_written() {
  const bool failed_before = std::ferror(stdout) != 0;
  std::clearerr(stdout);
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed) note_standard_output_error(errno);
  if (flushed && !failed_before) return true;
  // The stream dropped what it could not write: the reason is the one kept
  // from the failed write, or, when none was kept (a printf that failed), a
  // pipe whose reader has gone, which poll reports, or else a failed write.
  errno = first_output_error.load();
  if (errno == 0) errno = reader_gone(STDOUT_FILENO) ? EPIPE : EIO;
  return false;
}

void check_standard_output() {
  if (!listing_wanted()) return;
  FILE* listing = listing_stream();
  if (listing == stdout) {
    if (!standard_output_written()) fatal_error(ERR_WRITE, "standard output");
  } else if (std::fflush(listing) != 0 || std::ferror(listing)) {
    // A listing that a caller of the converters sent elsewhere.
    fatal_error(ERR_WRITE, "the listing");
  }
}

bool standard_output_is(const char* path) {
  struct stat output, file;
  return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(path, &file) == 0 &&
         output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

void refuse_standard_output_as(const char* path, const char* role) {
  if (!standard_output_is(path)) return;
  const std::string message = std::string("Standard output is the ") + role + " file '" + path + "'";
  fatal_error(ERR_TEXT, message.c_str());
}

int flush_at_exit(int status) {
  if (standard_output_written() || status != EXIT_FINISHED) return status;
  report_error(ERR_WRITE, "standard output");
  return EXIT_ERROR;
}

}  // namespace frame
