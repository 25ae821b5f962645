// Writes the spread of valid sources (source_spread.h) into a folder, for the
// Python module's tests: trace-N.trc and register-N.dat, and spread.txt with
// one line per source, its file name, a tab and what it is.
//
//   write_source_spread DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "nqxdump/tests/source_spread.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_source_spread DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::ofstream index(dir + "/spread.txt");
  int n = 0;
  for (const nqxdump_testing::TraceCase& c : nqxdump_testing::trace_cases()) {
    const std::string name = "trace-" + std::to_string(n++) + ".trc";
    if (!trace::write_trace_file(dir + "/" + name, c.fixture)) return 1;
    index << name << '\t' << c.what << '\n';
  }
  n = 0;
  for (const nqxdump_testing::RegisterCase& c : nqxdump_testing::register_cases()) {
    const std::string name = "register-" + std::to_string(n++) + ".dat";
    if (!reg::write_bytes(dir + "/" + name, reg::build_register_file(c.entries))) return 1;
    index << name << '\t' << c.what << '\n';
  }
  return index.good() ? 0 : 1;
}
