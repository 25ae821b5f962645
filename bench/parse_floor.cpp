// Floor of the text-form conversion: what the machine needs at the least to
// read a text source, parse every number in it and put the output in place.
// It reads the source whole, parses the number at the start of each line
// (lines of text parse as none) with fast_float, then writes the bytes of
// the given file as durable_write does: a temporary file synced once,
// renamed, the directory synced once.
//   parse_floor <directory> <source> <file>
#include <fast_float/fast_float.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "durable_files.h"

namespace {

// Parses the number that starts each line; returns how many lines held one
// and adds their values to *sum (so that no parse can be left out).
long parse_lines(const char* text, size_t size, double* sum) {
  const char* at = text;
  const char* const end = text + size;
  long numbers = 0;
  while (at < end) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    double value = 0.0;
    const fast_float::from_chars_result result = fast_float::from_chars(at, end, value);
    if (result.ec == std::errc()) {
      *sum += value;
      ++numbers;
    }
    const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at));
    at = newline != nullptr ? static_cast<const char*>(newline) + 1 : end;
  }
  return numbers;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "parse_floor: usage: parse_floor <directory> <source> <file>\n");
    return 2;
  }
  char* buffer = nullptr;
  size_t capacity = 0, size = 0;
  if (!read_whole(argv[2], &buffer, &capacity, &size)) {
    std::perror(argv[2]);
    return 1;
  }
  double sum = 0.0;
  const long numbers = parse_lines(buffer, size, &sum);
  if (numbers == 0) {
    std::fprintf(stderr, "parse_floor: no number in '%s' (sum %g)\n", argv[2], sum);
    return 1;
  }
  if (!read_whole(argv[3], &buffer, &capacity, &size) || !write_durably(argv[1], argv[3], buffer, size)) {
    std::perror(argv[3]);
    return 1;
  }
  if (!sync_directory(argv[1])) {
    std::perror(argv[1]);
    return 1;
  }
  std::free(buffer);
  return 0;
}
