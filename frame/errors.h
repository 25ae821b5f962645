// A program's error lines (the codes and their messages: base/messages.h), the
// one way out on an error, and the disk-file test.
#pragma once

#include <cstdint>
#include <string>

#include "base/messages.h"

namespace base {
struct OutputFailure;
}

namespace frame {

// The error codes of base/messages.h, as the programs name them.
using base::ErrorCode;
using enum base::ErrorCode;

// Prints one error line on standard error: program name, ": ", the message; for
// codes 1, 3 and 5 followed by ": " and the description of errno.
void report_error(int16_t code, const char* text = nullptr);

// The same with a reason that the program knows in place of the description of
// errno, for failures that no failing system call describes: "File error on
// 'cut.trc': unexpected end of file in the Vector Record at offset 44".
void report_error(int16_t code, const char* text, const char* reason);

// While an ErrorCapture lives, report_error keeps the first message (without
// the program name) instead of printing it: a library call reports it as its
// own error. Captures nest; each belongs to the thread that made it.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::string& message() const { return message_; }
  // Of the message kept: its code, the text it was given (a file's name, as
  // given), and the errno whose description it ends with (0 when none).
  int16_t code() const { return code_; }
  const std::string& subject() const { return subject_; }
  int error_number() const { return error_number_; }

 private:
  friend void report_error(int16_t code, const char* text);
  friend void report_error(int16_t code, const char* text, const char* reason);
  void keep(int16_t code, const char* text, int error_number, std::string message);
  ErrorCapture* previous_;
  std::string message_;
  int16_t code_ = 0;
  std::string subject_;
  int error_number_ = 0;
};

// report_error, then program_exit(EXIT_ERROR).
[[noreturn]] void fatal_error(int16_t code, const char* text = nullptr);
[[noreturn]] void fatal_error(int16_t code, const char* text, const char* reason);

// Formats a free message (at most 127 characters) and ends with ERR_TEXT.
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for an existing path that is not a character device (an existing path
// that cannot be opened counts as a disk file); false when it does not exist.
bool is_disk_file(const char* path);

// The error line of an output that could not be published (base/output_file.h):
// "File open of '<name>' failed: <reason>", "File '<name>' exists", ... with
// the failure's path as the name. The fatal form ends the run.
void report_output_failure(const base::OutputFailure& failure);
[[noreturn]] void fatal_output_failure(const base::OutputFailure& failure);

}  // namespace frame
