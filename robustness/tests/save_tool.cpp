// The library's writer as a process, for the crash-consistency tests:
//   save_tool save SOURCE DESTINATION [--overwrite]   SOURCE with channel 0 at point 7, saved
//   save_tool write DESTINATION [--overwrite]         a new file of a complex waterfall
// It installs no signal handler, as a library caller would not. A failure is
// one line on standard error and status 1.
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nqx/nqx.h"
#include "nqx/write.h"

int main(int argc, char* argv[]) {
  const bool overwrite = argc > 1 && std::strcmp(argv[argc - 1], "--overwrite") == 0;
  try {
    if (argc >= 4 && std::strcmp(argv[1], "save") == 0) {
      nqx::File file = nqx::File::open(argv[2]);
      file.channels()[0].point_number = 7;
      file.save(argv[3], overwrite);
      return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
      std::vector<std::complex<float>> values(99 * 512);
      for (size_t i = 0; i < values.size(); ++i) values[i] = {static_cast<float>(i % 97), -1.0f};
      nqx::Builder().y(values, {.scans = 99, .points = 512}).x_unit("Hz").y_unit("g").write(argv[2], overwrite);
      return 0;
    }
  } catch (const nqx::Error& error) {
    std::fprintf(stderr, "save_tool: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: save_tool save SOURCE DESTINATION [--overwrite] | write DESTINATION [--overwrite]\n");
  return 2;
}
