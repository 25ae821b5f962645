// The error codes and the message of each, apart from the program that prints
// it, so that the programs and the libraries give the same texts: one row per
// code, its name and its printf format.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace base {

enum ErrorCode : int16_t {
  ERR_TEXT = 0,       // "%s"
  ERR_FILE = 1,       // "File error on '%s'" + system error text
  ERR_EXISTS = 2,     // "File '%s' exists"
  ERR_OPEN = 3,       // "File open of '%s' failed" + system error text
  ERR_SAME_NAME = 4,  // "Input file name same as output file name"
  ERR_WRITE = 5,      // "File write of '%s' failed" + system error text
  ERR_MEMORY = 6,     // "Memory allocation failed"
  ERR_OPTION = 7,     // "Unknown option '%s'"
  ERR_NOT_NQX = 8,    // "NQX open of %s failed, not an NQX file"
  ERR_NQX_OPEN = 9,   // "NQX open of %s failed"
};

// The printf format of an error code's message ("File open of '%s' failed");
// "Undefined error!" for any other code.
const char* error_format(int16_t code);

// True for the codes whose message is followed by the system's description of
// the current error (file errors: 1, 3 and 5).
bool appends_system_text(int16_t code);

// The system's description of `error_number` in the words of the C locale,
// whatever locale the process has set ("No such file or directory").
const char* system_error_text(int error_number);

// The whole message: the format filled with `text`, then ": " and the
// description of `error_number` where the code takes one.
std::string error_message(int16_t code, const char* text, int error_number);

// The format filled with `text`, then ": " and `reason` (when not null).
std::string error_message(int16_t code, const char* text, const char* reason);

// A printf format filled with its arguments, whole, however long: messages are
// never cut to a buffer (a name cut short is a false name).
std::string formatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
