// Reading the numbers of a text-form trace, the same in every locale: each
// number consumes exactly the characters that fscanf(stream, "%f", &value)
// consumes in the "C" locale and gives the float it gives (out-of-range
// numbers, "inf", "nan" and hexadecimal forms included; errno is not set), with memory that
// stays the same however long a number is. The values are read quickly, from
// large blocks of the source.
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
  // Eight zero bytes follow the bytes read, so that a word can be loaded at any of them.
  unsigned char block[TEXT_VALUE_BLOCK + 8];
};

// Starts reading at the stream's current position; afterwards only
// scan_text_float reads the stream.
void start_text_values(TextValueInput* input, FILE* stream);

// Scans the next number; false where fscanf would not return 1.
bool scan_text_float(TextValueInput* input, float* value);

// Reads one number from the stream as fscanf(stream, "%lf", value) does in
// the "C" locale; false where it would not return 1.
bool read_text_double(FILE* stream, double* value);

// Scans up to `count` numbers into `bits` (the floats' bits); returns how many
// were scanned, fewer only where scan_text_float fails.
size_t scan_text_floats(TextValueInput* input, uint32_t* bits, size_t count);

}  // namespace trace
