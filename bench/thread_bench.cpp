// How conversions through the library scale with threads: the largest text
// trace (32767 complex points) converted `conversions` times in all, by 1, 2,
// 4 and 8 threads at once, into a folder given on the command line (on the
// disk that is to be measured). Prints one table row per thread count: the
// median wall time of `runs` rounds, conversions per second, and the speed-up
// against one thread.
//   build/release/bench/thread_bench FOLDER [conversions] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nqx/convert.h"
#include "trace/fixture/trace_builder.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds for `conversions` conversions shared by `threads` threads.
double round_ms(const std::string& source, const std::string& folder, int threads, int conversions) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      nqx::ConvertOptions options;
      options.overwrite = true;
      for (int k = t; k < conversions; k += threads) {
        nqx::convert_trace(source, folder + "/" + std::to_string(k) + ".nqx", options);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: thread_bench FOLDER [conversions] [runs]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int conversions = argc > 2 ? std::atoi(argv[2]) : 128;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  std::filesystem::create_directories(folder);
  trace::TraceShape shape;
  shape.text_form = true;
  shape.channels = 2;
  shape.points = 32767;
  shape.complex_values = true;
  const std::string source = folder + "/largest.txt";
  if (!trace::write_trace_file(source, trace::make_trace(shape))) return 1;
  round_ms(source, folder, 1, conversions);  // warm-up
  std::printf("| threads | ms for %d conversions | conversions/s | speed-up |\n|---|---|---|---|\n", conversions);
  double one = 0;
  for (const int threads : {1, 2, 4, 8}) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(round_ms(source, folder, threads, conversions));
    const double ms = median(times);
    if (threads == 1) one = ms;
    std::printf("| %d | %.1f | %.0f | %.2f x |\n", threads, ms, conversions / ms * 1000, one / ms);
  }
  for (int k = 0; k < conversions; ++k) std::filesystem::remove(folder + "/" + std::to_string(k) + ".nqx");
  std::filesystem::remove(source);
  return 0;
}
