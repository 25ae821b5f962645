#include "base/closed_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

// Bit fd set: descriptor fd was closed when the program started.
unsigned closed_at_start = 0;

}  // namespace

bool ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start |= 1u << fd;
    // The lowest free descriptor is taken, and every one below fd is open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

const char* closed_standard_stream(int fd) {
  static const char* const kReasons[] = {"standard input is closed", "standard output is closed",
                                         "standard error is closed"};
  if (fd < 0 || fd > 2 || (closed_at_start & (1u << fd)) == 0) return nullptr;
  return kReasons[fd];
}

}  // namespace base
