#include "frame/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "frame/program.h"

namespace frame {

namespace {

const char* message_format(int16_t code) {
  switch (code) {
    case ERR_TEXT: return "%s";
    case ERR_FILE: return "File error on '%s'";
    case ERR_EXISTS: return "File '%s' exists";
    case ERR_OPEN: return "File open of '%s' failed";
    case ERR_SAME_NAME: return "Input file name same as output file name";
    case ERR_WRITE: return "File write of '%s' failed";
    case ERR_MEMORY: return "Memory allocation failed";
    case ERR_OPTION: return "Unknown option '%s'";
    case ERR_NOT_NQX: return "NQX open of %s failed, not an NQX file";
    case ERR_NQX_OPEN: return "NQX open of %s failed";
    default: return "Undefined error!";
  }
}

bool appends_library_text(int16_t code) {
  return code == ERR_FILE || code == ERR_OPEN || code == ERR_WRITE;
}

}  // namespace

void report_error(int16_t code, const char* text) {
  const int saved_errno = errno;
  char line[256];
  int length = std::snprintf(line, sizeof line, "%s: ", current_program().name);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) < sizeof line) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line + length, sizeof line - length, message_format(code), text ? text : "");
#pragma GCC diagnostic pop
  }
  if (appends_library_text(code)) {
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
