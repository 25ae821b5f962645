// app TRACE OUT: converts the trace into OUT, reads OUT back and prints what
// it holds.
#include <nqx/nqx.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  try {
    nqx::convert_trace(argv[1], argv[2]);
    const nqx::File file = nqx::File::open(argv[2]);
    for (const nqx::DataSet& set : file.data()) {
      const std::vector<double> x = set.x();
      std::printf("\"%s\": %d points from %g %s, %zu channel(s)\n", set.label().c_str(), set.points(),
                  x.front(), set.x_unit().c_str(), file.channels().size());
    }
    nqx::convert_trace(argv[1], argv[2]);  // exists: refused
  } catch (const nqx::Error& error) {
    std::printf("error: %s\n", error.what());
  }
  return 0;
}
