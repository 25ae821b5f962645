// Measures what a conversion costs as the source grows: wall time and the
// largest resident size of 270TONQX and 10TONQX on small and large inputs made
// by the fixture builders. Memory should not grow with a trace's length, and
// 10TONQX should hold one entry's words at a time.
//   stream_bench
// The resident sizes include a small constant: the measuring process before exec.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace trace;
using namespace reg;

namespace {

struct Cost {
  double milliseconds;
  long max_resident_kib;
};

// Runs the program from a fresh, small process (this bench started again with
// --measure), so that the resident size the child reports is the program's and
// not the bench's own pages inherited by a fork.
Cost run(const std::vector<std::string>& argv, const std::string& directory) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::exit(1);
  self[n] = '\0';
  std::string command = std::string(self) + " --measure '" + directory + "'";
  for (const std::string& a : argv) command += " '" + a + "'";
  FILE* pipe = popen(command.c_str(), "r");
  Cost cost{0.0, 0};
  if (pipe == nullptr || std::fscanf(pipe, "%lf %ld", &cost.milliseconds, &cost.max_resident_kib) != 2)
    std::fprintf(stderr, "run failed: %s\n", argv[0].c_str());
  if (pipe != nullptr) pclose(pipe);
  return cost;
}

int measure(int argc, char* argv[]) {
  if (chdir(argv[2]) != 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%f %ld\n", std::chrono::duration<double, std::milli>(stop - start).count(), usage.ru_maxrss);
  return argc > 3 ? 0 : 1;
}

void report(const char* what, long input_bytes, const Cost& cost) {
  std::printf("%-40s %10ld bytes in %8.2f ms, max resident %6ld KiB\n", what, input_bytes, cost.milliseconds,
              cost.max_resident_kib);
}

void bench_trace(const std::string& directory) {
  for (const int points : {16, 32767}) {
    long size = 0;
    {
      TraceFixture f = make_trace({.text_form = false, .channels = 2, .points = points, .complex_values = true, .double_values = true});
      write_trace_file(directory + "/trace.trc", f);
      size = static_cast<long>(trace_file_bytes(f).size());
    }
    char what[64];
    std::snprintf(what, sizeof what, "270TONQX, %d complex double points", points);
    report(what, size, run({TRACE_PROGRAM, "/O", "trace.trc", "trace.nqx"}, directory));
  }
}

void bench_register(const std::string& directory) {
  for (const int entries : {1, 400}) {
    long size = 0;
    {  // built and released before the run: a forked child counts the parent's pages
      std::vector<RegisterEntryFields> all(entries);
      for (int i = 0; i < entries; ++i) {
        all[i].name = std::to_string(i + 1);
        all[i].real = peak_words(4096, 100, 1000);
        all[i].imag = peak_words(4096, 200, 500);
        all[i].process = 8;
        all[i].block_length = 4;
      }
      const std::vector<unsigned char> bytes = build_register_file(all);
      write_bytes(directory + "/register.bin", bytes);
      size = static_cast<long>(bytes.size());
    }
    char what[64];
    std::snprintf(what, sizeof what, "10TONQX, %d entries of 4096 words", entries);
    report(what, size, run({REGISTER_PROGRAM, "/O", "register.bin"}, directory));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 3 && std::string(argv[1]) == "--measure") return measure(argc, argv);
  char pattern[] = "/tmp/stream-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  bench_trace(pattern);
  bench_register(pattern);
  std::filesystem::remove_all(pattern);
  return 0;
}
