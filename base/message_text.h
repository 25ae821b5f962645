// Text from outside (a file name from the command line, a name read from a
// file) as an error line shows it, so that it can neither split nor hide the line.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text with every byte that a terminal would not show as itself written as
// \xNN: control bytes (below 0x20 and 0x7F), bytes that are not part of a valid
// UTF-8 sequence, and the UTF-8 forms of the C1 controls U+0080 to U+009F and
// of the line and paragraph separators U+2028 and U+2029.
// Printable ASCII and valid UTF-8 characters stay as they are.
std::string printable_text(const char* text);

// The length of the valid UTF-8 sequence that starts at text[at] (1 for an
// ASCII byte), or 0 when the bytes there are not one: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate or a code point
// beyond U+10FFFF.
size_t utf8_sequence_length(std::string_view text, size_t at);

// A text for a cell of a CSV file that spreadsheets open: one that begins as a
// formula does (=, +, -, @, a tab or a carriage return) gets a leading
// apostrophe, so that no spreadsheet runs it; any other stays as it is.
std::string spreadsheet_text(std::string_view text);

}  // namespace base
