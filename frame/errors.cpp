#include "frame/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/message_text.h"
#include "base/messages.h"
#include "base/output_file.h"
#include "frame/program.h"

namespace frame {

namespace {

thread_local ErrorCapture* capture = nullptr;

}  // namespace

ErrorCapture::ErrorCapture() : previous_(capture) { capture = this; }

ErrorCapture::~ErrorCapture() { capture = previous_; }

namespace {

// The program's name, ": " and the code's message, whole. Names from outside
// may hold line feeds and other control bytes: they are shown escaped.
std::string compose(int16_t code, const char* text) {
  const std::string shown = base::printable_text(text ? text : "");
  return std::string(current_program().name) + ": " +
         base::error_message(code, shown.c_str(), static_cast<const char*>(nullptr));
}

}  // namespace

void ErrorCapture::keep(int16_t code, const char* text, int error_number, std::string message) {
  if (!message_.empty()) return;  // the first message is the one kept
  message_ = std::move(message);
  code_ = code;
  subject_ = text != nullptr ? text : "";
  error_number_ = error_number;
}

void report_error(int16_t code, const char* text) {
  const int saved_errno = errno;
  if (capture != nullptr) {
    capture->keep(code, text, base::appends_system_text(code) ? saved_errno : 0,
                  base::error_message(code, base::printable_text(text ? text : "").c_str(), saved_errno));
    return;
  }
  const std::string line = compose(code, text);
  if (base::appends_system_text(code)) {
    errno = saved_errno;
    std::perror(line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void report_error(int16_t code, const char* text, const char* reason) {
  if (capture != nullptr) {
    capture->keep(code, text, 0, base::error_message(code, base::printable_text(text ? text : "").c_str(), reason));
    return;
  }
  std::fprintf(stderr, "%s: %s\n", compose(code, text).c_str(), reason);
}

void fatal_error(int16_t code, const char* text) {
  report_error(code, text);
  program_exit(EXIT_ERROR);
}

void fatal_error(int16_t code, const char* text, const char* reason) {
  report_error(code, text, reason);
  program_exit(EXIT_ERROR);
}

void fatal_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = base::formatted(format, args);
  va_end(args);
  fatal_error(ERR_TEXT, message.c_str());
}

bool is_disk_file(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  // Non-blocking, so that opening a FIFO without a writer does not wait.
  const int handle = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return true;
  struct stat opened;
  // Only character devices are excluded, so directories and FIFOs count as disk files here.
  const bool is_device = fstat(handle, &opened) == 0 && S_ISCHR(opened.st_mode);
  close(handle);
  return !is_device;
}

void report_output_failure(const base::OutputFailure& failure) {
  if (failure.reason != nullptr) {
    report_error(failure.code, failure.path.c_str(), failure.reason);
    return;
  }
  errno = failure.error_number;
  report_error(failure.code, failure.path.c_str());
}

void fatal_output_failure(const base::OutputFailure& failure) {
  report_output_failure(failure);
  program_exit(EXIT_ERROR);
}

}  // namespace frame
