#include "base/message_text.h"

#include <cstdio>

namespace base {

namespace {

void append_escaped(std::string* out, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out->append(escape);
}

// The length of the valid UTF-8 sequence of a printable character that starts
// at `s`, or 0.
size_t printable_sequence_length(const unsigned char* s) {
  size_t available = 0;
  while (available < 4 && s[available] != '\0') ++available;
  const size_t length = utf8_sequence_length({reinterpret_cast<const char*>(s), available}, 0);
  if (length == 2 && s[0] == 0xC2 && s[1] <= 0x9F) return 0;  // a C1 control
  // U+2028 and U+2029 end a line for many readers of a text (editors, Python, JavaScript).
  if (length == 3 && s[0] == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9)) return 0;
  return length;
}

}  // namespace

std::string spreadsheet_text(std::string_view text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  return formula ? "'" + std::string(text) : std::string(text);
}

size_t utf8_sequence_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Catches what the lead byte alone does not: E0 9F BF decodes to 0x7FF, below the 0x800 that
  // needs three bytes.
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string printable_text(const char* text) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != '\0') {
    if (*s >= 0x20 && *s < 0x7F) {
      out.push_back(static_cast<char>(*s++));
      continue;
    }
    const size_t length = *s >= 0x80 ? printable_sequence_length(s) : 0;
    if (length == 0) {
      // Only one byte is consumed, so a valid character after a broken lead is still recognised.
      append_escaped(&out, *s++);
    } else {
      out.append(reinterpret_cast<const char*>(s), length);
      s += length;
    }
  }
  return out;
}

}  // namespace base
