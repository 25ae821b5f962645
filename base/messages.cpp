#include "base/messages.h"

#include <cstdarg>
#include <cstdio>
#include <clocale>
#include <cstring>

#include <locale.h>

namespace base {

const char* system_error_text(int error_number) {
  // The C locale's texts: a caller's locale (a library's host process) must
  // not change the words of an error line.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale != static_cast<locale_t>(nullptr) ? strerror_l(error_number, c_locale) : std::strerror(error_number);
}

const char* error_format(int16_t code) {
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

bool appends_system_text(int16_t code) {
  return code == ERR_FILE || code == ERR_OPEN || code == ERR_WRITE;
}

std::string error_message(int16_t code, const char* text, int error_number) {
  return error_message(code, text, appends_system_text(code) ? system_error_text(error_number) : nullptr);
}

std::string error_message(int16_t code, const char* text, const char* reason) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string line = formatted(error_format(code), text ? text : "");
#pragma GCC diagnostic pop
  if (reason != nullptr) line += std::string(": ") + reason;
  return line;
}

std::string formatted(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  return text;
}

}  // namespace base
