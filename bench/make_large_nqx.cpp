// Writes the large NQX file of the nqxdump benchmark: a waterfall (10TONQX's
// layout) of `scans` scans of `points` complex points, every value written
// (a decaying tone that moves from scan to scan, and a little noise), 4-byte
// floats as the format stores them. Prints the file's size.
//
//   make_large_nqx PATH [scans points]     (default 4096 scans of 32767 points: 1 GB)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nqx/fixture/fixture_tool.h"
#include "nqx/fixture/nqx_image_builder.h"

namespace {

void put_float(unsigned char* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  at[0] = static_cast<unsigned char>(bits >> 24);
  at[1] = static_cast<unsigned char>(bits >> 16);
  at[2] = static_cast<unsigned char>(bits >> 8);
  at[3] = static_cast<unsigned char>(bits);
}

}  // namespace

int main(int argc, char** argv) {
  const fixture::Tool tool("make_large_nqx", "PATH [scans points]", argc, argv);
  const std::vector<std::string> words = tool.arguments({1, 3});
  const int scans = words.size() == 3 ? tool.number(words[1], 1, INT16_MAX) : 4096;
  const int points = words.size() == 3 ? tool.number(words[2], 1, INT16_MAX) : 32767;
  int64_t size = 0;
  const std::vector<unsigned char> head =
      nqx::waterfall_head(static_cast<int16_t>(scans), static_cast<int16_t>(points), &size);
  tool.write_in_pieces(words[0], [&](fixture::FileWriter& file) {
    file.write(head);
    std::vector<unsigned char> scan(static_cast<size_t>(points) * 8);
    uint32_t noise = 12345;
    for (int s = 0; s < scans; ++s) {
      const double tone = 50 + 400.0 * s / scans;
      for (int i = 0; i < points; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double jitter = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 1e-3;
        const double level = std::exp(-std::fabs(i - tone) / 20.0) + jitter;
        put_float(&scan[static_cast<size_t>(i) * 8], static_cast<float>(level * std::cos(0.01 * i)));
        put_float(&scan[static_cast<size_t>(i) * 8 + 4], static_cast<float>(level * std::sin(0.01 * i)));
      }
      file.write(scan);
    }
  });
  std::printf("%lld\n", static_cast<long long>(size));
  return 0;
}
