// Writes the spread of valid sources (source_spread.h) into a folder, for the
// Python module's tests: trace-N.trc and register-N.dat, and spread.txt with
// one line per source, its file name, a tab and what it is.
//
//   write_source_spread DIR
#include <string>

#include "nqx/fixture/fixture_tool.h"
#include "nqxdump/tests/source_spread.h"

int main(int argc, char** argv) {
  const fixture::Tool tool("write_source_spread", "DIR", argc, argv);
  const std::string dir = tool.argument();
  std::string index;
  int n = 0;
  for (const nqxdump_testing::TraceCase& c : nqxdump_testing::trace_cases()) {
    const std::string name = "trace-" + std::to_string(n++) + ".trc";
    tool.write(dir + "/" + name, trace::trace_file_bytes(c.fixture));
    index += name + '\t' + c.what + '\n';
  }
  n = 0;
  for (const nqxdump_testing::RegisterCase& c : nqxdump_testing::register_cases()) {
    const std::string name = "register-" + std::to_string(n++) + ".dat";
    tool.write(dir + "/" + name, reg::build_register_file(c.entries));
    index += name + '\t' + c.what + '\n';
  }
  tool.write(dir + "/spread.txt", index);
  return 0;
}
