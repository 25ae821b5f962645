// The text-form value scanner against fscanf(stream, "%f", ...), which it
// replaces: on every input, number after number, both must succeed or fail
// together and give the same float bits and position.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "trace/value_scanner.h"

using trace::TextValueInput;
using trace::scan_text_float;
using trace::start_text_values;

namespace {

TextValueInput input;

FILE* open_bytes(std::string& bytes) { return fmemopen(bytes.data(), bytes.size(), "rb"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* reference = open_bytes(bytes);
  FILE* scanned = open_bytes(bytes);
  if (reference == nullptr || scanned == nullptr) __builtin_trap();
  start_text_values(&input, scanned);
  for (;;) {
    float a = 0.0f, b = 0.0f;
    const bool a_read = std::fscanf(reference, "%f", &a) == 1;
    const bool b_read = scan_text_float(&input, &b);
    if (a_read != b_read) __builtin_trap();
    if (!a_read) break;
    const long b_position = std::ftell(scanned) - static_cast<long>(input.end - input.at);
    if (std::memcmp(&a, &b, 4) != 0 || std::ftell(reference) != b_position) __builtin_trap();
  }
  std::fclose(reference);
  std::fclose(scanned);
  return 0;
}
