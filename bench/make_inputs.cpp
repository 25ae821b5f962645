// Writes the sources of the benchmark cases into a directory, built by the
// project's fixture builders:
//   trace.trc      binary trace, 32767 complex points stored as doubles
//   trace_text.trc the same trace in the text form
//   register.dat   2000 register entries: 20 waterfalls of 99 scans of 401
//                  complex words, then 20 single registers
//   waterfall.dat  one waterfall of 99 scans of 8192 complex points (register
//                  50: 10TONQX makes it 50.DAT, 6.5 MB), for reading it back
//   make_inputs <directory>
// and with --large only
//   waterfalls.dat 1 GB of waterfalls: 391 registers of 99 scans of 8192
//                  complex points (10TONQX makes 391 files of 6.5 MB)
//   make_inputs --large <directory>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_signal.h"
#include "nqx/fixture/fixture_tool.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

namespace {

using namespace reg;
using namespace trace;

constexpr int kTracePoints = 32767;
constexpr int kWaterfalls = 20;
constexpr int kScans = 99;
constexpr int kSingles = 20;
constexpr int kWords = 401;
constexpr int kLargeWords = 6401;  // 8192 points
constexpr int kLargeRegister = 50;

std::string trace_bytes(bool text_form) {
  TraceFixture f = make_trace(
      {.text_form = text_form, .channels = 2, .points = kTracePoints, .complex_values = true, .double_values = true});
  for (size_t i = 0; i < f.values.size(); ++i) f.values[i] = bench_signal(static_cast<long>(i));
  return trace_file_bytes(f);
}

RegisterEntryFields linear_spectrum(int register_number, const std::string& extension, int variant,
                                    int words = kWords) {
  RegisterEntryFields e;
  e.name = std::to_string(register_number);
  e.extension = extension;
  e.process = 0;  // linear spectrum: a real and an imaginary value per point
  e.window_type = 1;
  e.real = peak_words(words, (40 + 3 * variant) % words, 2000 + variant);
  e.imag = peak_words(words, (200 + 5 * variant) % words, 800 + variant);
  return e;
}

// The extension of a waterfall's scan: W01 to W99.
std::string scan_extension(int scan) {
  char extension[8];
  std::snprintf(extension, sizeof extension, "W%02d", scan);
  return extension;
}

std::vector<RegisterEntryFields> register_entries() {
  std::vector<RegisterEntryFields> entries;
  for (int w = 1; w <= kWaterfalls; ++w) {
    for (int scan = 1; scan <= kScans; ++scan) entries.push_back(linear_spectrum(w, scan_extension(scan), scan));
  }
  for (int s = 1; s <= kSingles; ++s) entries.push_back(linear_spectrum(kWaterfalls + s, "", s));
  return entries;
}

std::vector<RegisterEntryFields> large_waterfall() {
  std::vector<RegisterEntryFields> entries;
  for (int scan = 1; scan <= kScans; ++scan) {
    entries.push_back(linear_spectrum(kLargeRegister, scan_extension(scan), scan, kLargeWords));
  }
  return entries;
}

constexpr int kLargeSourceRegisters = 391;  // 99 * 391 entries of 25.8 KB: 1.0 GB

// The large source, written a register at a time.
void write_large_source(fixture::FileWriter& file) {
  for (int r = 1; r <= kLargeSourceRegisters; ++r) {
    std::vector<RegisterEntryFields> entries;
    for (int scan = 1; scan <= kScans; ++scan) {
      entries.push_back(linear_spectrum(r, scan_extension(scan), scan + r, kLargeWords));
    }
    file.write(build_register_file(entries));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  fixture::Tool tool("make_inputs", "[--large] <directory>", argc, argv);
  const bool large = tool.take_flag("--large");
  const std::string directory = tool.argument();
  if (large) {
    tool.write_in_pieces(directory + "/waterfalls.dat", write_large_source);
    return 0;
  }
  tool.write(directory + "/trace.trc", trace_bytes(false));
  tool.write(directory + "/trace_text.trc", trace_bytes(true));
  tool.write(directory + "/register.dat", build_register_file(register_entries()));
  tool.write(directory + "/waterfall.dat", build_register_file(large_waterfall()));
  std::printf("%d\n", 2 * kTracePoints);  // the number of values a listing of the trace prints
  return 0;
}
