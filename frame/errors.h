// Error codes and messages, the one way out on an error, and the disk-file test.
#pragma once

#include <cstdint>
#include <string>

namespace frame {

enum ErrorCode : int16_t {
  ERR_TEXT = 0,       // "%s"
  ERR_FILE = 1,       // "File error on '%s'" + library error text
  ERR_EXISTS = 2,     // "File '%s' exists"
  ERR_OPEN = 3,       // "File open of '%s' failed" + library error text
  ERR_SAME_NAME = 4,  // "Input file name same as output file name"
  ERR_WRITE = 5,      // "File write of '%s' failed" + library error text
  ERR_MEMORY = 6,     // "Memory allocation failed"
  ERR_OPTION = 7,     // "Unknown option '%s'"
  ERR_NOT_NQX = 8,    // "NQX open of %s failed, not an NQX file"
  ERR_NQX_OPEN = 9,   // "NQX open of %s failed"
};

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

 private:
  friend void report_error(int16_t code, const char* text);
  friend void report_error(int16_t code, const char* text, const char* reason);
  ErrorCapture* previous_;
  std::string message_;
};

// report_error, then program_exit(EXIT_ERROR).
[[noreturn]] void fatal_error(int16_t code, const char* text = nullptr);
[[noreturn]] void fatal_error(int16_t code, const char* text, const char* reason);


// Formats a free message (at most 127 characters) and ends with ERR_TEXT.
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for an existing path that is not a character device (an existing path
// that cannot be opened counts as a disk file); false when it does not exist.
bool is_disk_file(const char* path);

}  // namespace frame
