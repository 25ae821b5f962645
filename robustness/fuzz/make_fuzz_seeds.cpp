// Writes the seed corpus of the fuzz targets from field values, through the
// project's fixture builders:
//   make_fuzz_seeds <corpus directory>
// Each target's seeds go to <corpus directory>/<target>/.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "trace/fixture/trace_builder.h"

namespace {

bool write_seed(const std::string& directory, const std::string& name, const std::string& bytes) {
  mkdir(directory.c_str(), 0777);
  std::ofstream out(directory + "/" + name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Traces of every shape and of every data type the mapping acts on.
bool write_trace_seeds(const std::string& directory) {
  bool ok = true;
  int n = 0;
  for (const bool text : {false, true}) {
    for (const int channels : {0, 1, 2}) {
      for (const bool complex_values : {false, true}) {
        for (const bool doubles : {false, true}) {
          if (text && doubles) continue;
          for (const int data_type : {1, 2, 5, 16}) {
            TraceFixture f = make_trace({.text_form = text, .channels = channels, .points = 3,
                                         .complex_values = complex_values, .double_values = doubles});
            f.measurement.data_type = static_cast<int16_t>(data_type);
            if (channels > 0) f.channels[0].windowing_function = static_cast<int16_t>(1 + n % 6);
            char name[32];
            std::snprintf(name, sizeof name, "trace-%02d", n++);
            ok = write_seed(directory, name, trace_file_bytes(f)) && ok;
          }
        }
      }
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <corpus directory>\n");
    return 2;
  }
  const std::string corpus = argv[1];
  mkdir(corpus.c_str(), 0777);
  const bool ok = write_trace_seeds(corpus + "/fuzz_trace");
  return ok ? 0 : 1;
}
