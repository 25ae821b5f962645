// Reading the values of a text-form trace quickly: the source is read in large
// blocks, and each number consumes exactly the characters that
// fscanf(stream, "%f", &value) consumes and gives the float it gives (out-of-
// range numbers, errno, "inf", "nan" and hexadecimal forms included), with
// memory that stays the same however long a number is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace trace {

// Bytes read from the stream at once.
constexpr size_t TEXT_VALUE_BLOCK = 1 << 16;

struct TextValueInput {
  FILE* stream = nullptr;
  size_t at = 0;        // next unread byte of `block`
  size_t end = 0;       // end of the bytes read into `block`
  bool drained = false; // the stream gave its last byte (end of file or read error)
  unsigned char block[TEXT_VALUE_BLOCK + 2];  // two zero bytes follow the bytes read
};

// Starts reading at the stream's current position; afterwards only
// scan_text_float reads the stream.
void start_text_values(TextValueInput* input, FILE* stream);

// Scans the next number; false where fscanf would not return 1.
bool scan_text_float(TextValueInput* input, float* value);

// Scans up to `count` numbers into `bits` (the floats' bits); returns how many
// were scanned, fewer only where scan_text_float fails.
size_t scan_text_floats(TextValueInput* input, uint32_t* bits, size_t count);

}  // namespace trace
