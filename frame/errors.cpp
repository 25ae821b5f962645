#include "frame/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "frame/messages.h"
#include "frame/program.h"

namespace frame {

void report_error(int16_t code, const char* text) {
  const int saved_errno = errno;
  char line[256];
  int length = std::snprintf(line, sizeof line, "%s: ", current_program().name);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) < sizeof line) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line + length, sizeof line - length, error_format(code), text ? text : "");
#pragma GCC diagnostic pop
  }
  if (appends_system_text(code)) {
    errno = saved_errno;
    std::perror(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

void fatal_error(int16_t code, const char* text) {
  report_error(code, text);
  program_exit(EXIT_ERROR);
}

void fatal_message(const char* format, ...) {
  char message[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fatal_error(ERR_TEXT, message);
}

bool is_disk_file(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  // Non-blocking, so that opening a FIFO without a writer does not wait.
  const int handle = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return true;
  struct stat opened;
  const bool is_device = fstat(handle, &opened) == 0 && S_ISCHR(opened.st_mode);
  close(handle);
  return !is_device;
}

}  // namespace frame
