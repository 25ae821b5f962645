// A wide spread of valid trace and register sources, built by the fixture
// builders: every trace data type with 0 to 2 channel headers, real and
// complex, the three forms, windows and zoom; every row of the register kind
// table (and a process outside it) real and complex, with the channel units
// the converter knows and one it does not, integration, octave entries,
// results of no points and waterfalls. What the converters write from them is
// checked by the layout check (converted_sound_test), and read by the Python
// module against nqxdump (python/tests, through write_source_spread).
#pragma once

#include <string>
#include <vector>

#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

namespace nqxdump_testing {

struct TraceCase {
  std::string what;
  trace::TraceFixture fixture;
};

struct RegisterCase {
  std::string what;
  std::vector<reg::RegisterEntryFields> entries;
};

std::vector<TraceCase> trace_cases();
std::vector<RegisterCase> register_cases();

}  // namespace nqxdump_testing
