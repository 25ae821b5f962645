#include "frame/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/message_text.h"
#include "base/messages.h"
#include "base/output_file.h"
#include "frame/program.h"

namespace frame {

namespace {

thread_local ErrorCapture* capture = nullptr;

// A line cut to the buffer ends before a character that did not fit whole.
void end_at_character_boundary(char* line) {
  const size_t length = std::strlen(line);
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>(line[start - 1]);
  const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length - (start - 1) < needed) line[start - 1] = '\0';
}

}  // namespace

ErrorCapture::ErrorCapture() : previous_(capture) { capture = this; }

ErrorCapture::~ErrorCapture() { capture = previous_; }

namespace {

// The program's name, ": " and the code's message, cut to 255 characters.
struct ComposedLine {
  char text[256];
};

ComposedLine compose(int16_t code, const char* text) {
  ComposedLine line;
  int length = std::snprintf(line.text, sizeof line.text, "%s: ", current_program().name);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) < sizeof line.text) {
    // Names from outside may hold line feeds and other control bytes.
    const std::string shown = base::printable_text(text ? text : "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line.text + length, sizeof line.text - length, base::error_format(code), shown.c_str());
#pragma GCC diagnostic pop
    end_at_character_boundary(line.text);
  }
  return line;
}

}  // namespace

void report_error(int16_t code, const char* text) {
  const int saved_errno = errno;
  if (capture != nullptr) {
    if (capture->message_.empty()) {
      capture->message_ = base::error_message(code, base::printable_text(text ? text : "").c_str(), saved_errno);
    }
    return;
  }
  const ComposedLine line = compose(code, text);
  if (base::appends_system_text(code)) {
    errno = saved_errno;
    std::perror(line.text);
  } else {
    std::fprintf(stderr, "%s\n", line.text);
  }
}

void report_error(int16_t code, const char* text, const char* reason) {
  if (capture != nullptr) {
    if (capture->message_.empty()) {
      capture->message_ = base::error_message(code, base::printable_text(text ? text : "").c_str(), reason);
    }
    return;
  }
  std::fprintf(stderr, "%s: %s\n", compose(code, text).text, reason);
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
