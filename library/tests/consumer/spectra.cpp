// spectra.cpp: converts a register file and prints the peak of every scan.
#include <nqx/convert.h>
#include <nqx/nqx.h>

#include <cmath>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spectra REGISTER_FILE\n");
    return 2;
  }
  try {
    for (const auto& path : nqx::convert_registers(argv[1], ".")) {
      const nqx::File file = nqx::File::open(path);
      for (const nqx::DataSet& set : file.data()) {
        // Only the points that carry data: a spectrum's padding is no line.
        const nqx::ValidRange valid = set.valid();
        if (valid.count == 0) continue;
        const int first = valid.first, last = valid.first + valid.count - 1;
        const std::vector<double> x = set.x();
        std::printf("%s: \"%s\", %d scans of %d points, %d of them valid, %g to %g %s\n", path.c_str(),
                    set.label().c_str(), set.scans(), set.points(), valid.count, x[first], x[last],
                    set.x_unit().c_str());
        for (int scan = 0; scan < set.scans(); ++scan) {
          const std::vector<float> y = set.y(scan, 0, 0);
          int peak = first;
          for (int i = first; i <= last; ++i) peak = std::fabs(y[i]) > std::fabs(y[peak]) ? i : peak;
          std::printf("  scan %d: peak %g at %g %s\n", scan + 1, y[peak], x[peak], set.x_unit().c_str());
        }
      }
    }
  } catch (const nqx::Error& error) {
    std::fprintf(stderr, "spectra: %s\n", error.what());
    return 1;
  }
}
