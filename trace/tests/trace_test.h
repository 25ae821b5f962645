// Shared pieces of the 270TONQX tests: a test directory with a source trace,
// a run of the built program, and reads of the NQX file it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nqx/byte_order.h"
#include "trace/fixture/trace_builder.h"
#include "trace/tests/run_program.h"

using namespace frame;
using namespace nqx;
using namespace trace;

// The NQX bytes a run wrote, read big-endian at file offsets.
struct NqxBytes {
  std::string bytes;
  int16_t i16(size_t offset) const { return load_be16(at(offset, 2)); }
  int32_t i32(size_t offset) const { return load_be32(at(offset, 4)); }
  uint32_t bits(size_t offset) const { return static_cast<uint32_t>(i32(offset)); }
  float f32(size_t offset) const { return load_be_float(at(offset, 4)); }
  double f64(size_t offset) const { return load_be_double(at(offset, 8)); }
  std::string text(size_t offset, size_t width) const { return std::string(at(offset, width), width); }

 private:
  const char* at(size_t offset, size_t width) const;
};

// NQX record offsets of a converted trace.
inline constexpr size_t FILE_HEADER_AT = 2;
inline constexpr size_t MEAS_HEADER_AT = 66;
inline constexpr size_t DATA_HEADER_AT = 206;
inline constexpr size_t VECTOR_HEADER_AT = 340;
inline constexpr size_t CHANNEL_HEADER_AT = 358;
inline size_t y_data_at(int channels) { return 358 + 192 * static_cast<size_t>(channels); }

class TraceTest : public testing::Test {
 protected:
  TempDir dir;

  // Runs 270TONQX in the test directory.
  ProgramRun run(const std::vector<std::string>& arguments) const;
  // Writes the fixture as "src.trc" and converts it to "out.nqx".
  ProgramRun convert(const TraceFixture& fixture, const std::vector<std::string>& options = {}) const;
  // Converts with /O and expects success; returns what was written.
  NqxBytes converted(const TraceFixture& fixture) const;
  void write_source(const TraceFixture& fixture, const std::string& name = "src.trc") const;
};

// The error line of a failed read of the source "src.trc".
std::string source_error_prefix();
