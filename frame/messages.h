// The message of each error code, apart from the program that prints it, so
// that a library can give the same texts as the programs.
#pragma once

#include <cstdint>
#include <string>

namespace frame {

// The printf format of an error code's message ("File open of '%s' failed").
const char* error_format(int16_t code);

// True for the codes whose message is followed by the system's description of
// the current error (file errors: 1, 3 and 5).
bool appends_system_text(int16_t code);

// The whole message: the format filled with `text`, then ": " and the
// description of `error_number` where the code takes one.
std::string error_message(int16_t code, const char* text, int error_number);

// The format filled with `text`, then ": " and `reason` (when not null).
std::string error_message(int16_t code, const char* text, const char* reason);

}  // namespace frame
