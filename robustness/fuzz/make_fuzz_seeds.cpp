// Writes the seed corpus of the fuzz targets from field values, through the
// project's fixture builders:
//   make_fuzz_seeds <corpus directory>
// Each target's seeds go to <corpus directory>/<target>/.
#include <cmath>
#include <cstdio>
#include <string>

#include "nqx/fixture/fixture_tool.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace trace;
using namespace reg;

namespace {

// Traces of every shape and of every data type the mapping acts on.
void write_trace_seeds(const fixture::Tool& tool, const std::string& directory) {
  tool.make_folder(directory);
  int n = 0;
  for (const bool text : {false, true}) {
    for (const int channels : {0, 1, 2}) {
      for (const bool complex_values : {false, true}) {
        for (const bool doubles : {false, true}) {
          if (text && doubles) continue;
          for (const int data_type : {1, 2, 5, 16}) {
            TraceFixture f = make_trace({.text_form = text, .channels = channels, .points = 3, .complex_values = complex_values, .double_values = doubles});
            f.measurement.data_type = static_cast<int16_t>(data_type);
            if (channels > 0) f.channels[0].windowing_function = static_cast<int16_t>(1 + n % 6);
            char name[32];
            std::snprintf(name, sizeof name, "trace-%02d", n++);
            tool.write(directory + "/" + name, trace_file_bytes(f));
          }
        }
      }
    }
  }
}

// Value texts: the values of a text-form trace, and numbers in every form
// that the scanner tells apart.
void write_value_scanner_seeds(const fixture::Tool& tool, const std::string& directory) {
  tool.make_folder(directory);
  TraceFixture f = make_trace({.text_form = true, .points = 16});
  for (size_t i = 0; i < f.values.size(); ++i) f.values[i] = (i % 2 ? -1.0 : 1.0) * std::ldexp(1.37, 9 * static_cast<int>(i) - 70);
  const std::string trace = trace_file_bytes(f);
  const char* forms = "1.5\r\n-2e-3\r\n+.5E+7\r\n1e\r\n1e+\r\n0x1.8p3\r\n0x.\r\ninf\r\n-infinity\r\nnan\r\n"
                      "1e-50\r\n1e50\r\n1.2.3\r\n123456789012345678901234567890\r\n";
  tool.write(directory + "/values-00", trace);
  tool.write(directory + "/values-01", forms);
}

// Register files: every row of the kind table, zoom, integration, octave
// spans, and a three-scan waterfall.
void write_register_seeds(const fixture::Tool& tool, const std::string& directory) {
  tool.make_folder(directory);
  int n = 0;
  auto seed = [&](const std::vector<RegisterEntryFields>& entries) {
    const std::vector<unsigned char> bytes = build_register_file(entries);
    char name[32];
    std::snprintf(name, sizeof name, "register-%02d", n++);
    tool.write(directory + "/" + name, bytes);
  };
  for (const int process : {0, 1, 2, 4, 8, 16, 17, 32, 34, 64, 68, 128, 136, 153, 172, 187, 3}) {
    RegisterEntryFields e;
    e.process = static_cast<uint8_t>(process);
    e.real = peak_words(process >= 64 && process != 68 && process != 136 && process != 153 ? 12 : 33, 5, 900);
    e.imag = peak_words(static_cast<int>(e.real.size()), 7, process % 2 ? 300 : 0);
    e.span = static_cast<unsigned>(process % 4);
    e.block_length = 0;
    e.weighting = static_cast<unsigned>(process % 3);
    e.window_type = static_cast<unsigned>(process % 4);
    e.zoom_mode = process == 0 || process == 8 ? 1u : 0u;
    e.exp_factor = 3;
    e.force_length = 10;
    seed({e});
  }
  std::vector<RegisterEntryFields> waterfall(3);
  for (int scan = 0; scan < 3; ++scan) {
    waterfall[scan].extension = "W0" + std::to_string(scan + 1);
    waterfall[scan].real = peak_words(21, 4 + scan, 500);
    waterfall[scan].block_length = 0;
  }
  seed(waterfall);
  RegisterEntryFields gap;
  gap.header_size = 40;
  gap.graph_size = 190;
  gap.real = peak_words(9, 2, 100);
  RegisterEntryFields second = gap;
  second.name = "2";
  seed({gap, second});
}

}  // namespace

int main(int argc, char* argv[]) {
  const fixture::Tool tool("make_fuzz_seeds", "<corpus directory>", argc, argv);
  const std::string corpus = tool.argument();
  tool.make_folder(corpus);
  write_trace_seeds(tool, corpus + "/fuzz_trace");
  write_register_seeds(tool, corpus + "/fuzz_register");
  write_value_scanner_seeds(tool, corpus + "/fuzz_value_scanner");
  return 0;
}
