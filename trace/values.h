// The values of a trace on their way from the source to the NQX file: a
// block of them as read, in the form the source stores them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trace {

// The most values read_trace_values reads at once.
constexpr size_t TRACE_VALUE_BLOCK = 8192;

// Values in the form the source stores them: floats in host order, doubles
// in file order (big-endian).
struct TraceValueBlock {
  enum Kind : uint8_t { BINARY_FLOAT,
                        BINARY_DOUBLE,
                        TEXT_FLOAT } kind;
  union {
    uint32_t float_bits[TRACE_VALUE_BLOCK];  // float values (binary and text), as bits
    double doubles[TRACE_VALUE_BLOCK];       // binary double values, big-endian
  };
};

}  // namespace trace
