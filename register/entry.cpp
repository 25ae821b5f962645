#include "register/entry.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace reg {

const char* message_name(const char* entry_name, char out[REGISTER_MESSAGE_NAME_SIZE]) {
  size_t n = 0;
  for (size_t i = 0; i < REGISTER_ENTRY_NAME_SIZE && entry_name[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(entry_name[i]);
    if (c < 0x20 || c >= 0x7F) {
      // The size 5 covers four characters and a NUL that the next byte overwrites; byte 0x1B
      // becomes \x1b.
      std::snprintf(out + n, 5, "\\x%02x", c);
      n += 4;
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
  return out;
}

void free_entry_arrays(RegisterEntry* entry) {
  std::free(entry->real_values);  // the imaginary words' block too
  entry->real_values = nullptr;
  entry->imag_values = nullptr;
}

namespace {

// Appends the bytes of `text` other than blanks; returns the new length.
size_t append_without_blanks(char* out, size_t length, const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] != ' ') out[length++] = text[i];
  return length;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_unsafe_name_byte(unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

void build_entry_name(const RegisterFileHeader& header, char name[REGISTER_ENTRY_NAME_SIZE]) {
  size_t length = append_without_blanks(name, 0, header.filename, sizeof header.filename);
  name[length++] = '.';
  length = append_without_blanks(name, length, header.extension, sizeof header.extension);
  name[length] = '\0';
}

int scan_number(const char* entry_name) {
  const size_t length = std::strlen(entry_name);
  // "ABC.W02" gives 2; a "W" in that place with no digit after it gives 0.
  if (length < 3 || entry_name[length - 3] != 'W') return 1;
  int number = 0;
  for (size_t i = length - 2; i < length && is_digit(entry_name[i]); ++i)
    number = number * 10 + (entry_name[i] - '0');
  return number;
}

int values_per_point(const RegisterEntry& entry) {
  const unsigned process = entry.graph_header.process;
  if (process == 2 || process == 4) return 1;
  return entry.imaginary_words_set ? 2 : 1;
}

bool register_output_name(const RegisterFileHeader& header, char name[REGISTER_OUTPUT_NAME_SIZE]) {
  size_t length = 0;
  for (char c : header.filename) {
    if (c == '\0') break;
    if (c != ' ') name[length++] = c;
  }
  name[length] = '\0';
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i)
    if (is_unsafe_name_byte(static_cast<unsigned char>(name[i]))) return false;
  // Five bytes, so the NUL is copied too: "AB C" ends as "ABC.DAT".
  std::memcpy(name + length, ".DAT", 5);
  return true;
}

}  // namespace reg
