// What the command line asks of one 270TONQX run, as a value of its own: the
// run's state holds it, the driver makes it from the command line.
#pragma once

#include <string>

#include "frame/converter_options.h"

namespace trace {

// What the command line asks of one run: /O, /H and /A as every converter
// takes them, and the rest.
struct Options : frame::ConverterSwitches {
  std::string source;       // <sfile>
  std::string destination;  // <dfile>
  // False for a caller that renames the file elsewhere and syncs the folders
  // itself: the folder that took the file is then not synced.
  bool sync_folder = true;
  // The name "-" on the command line: the source is standard input, the
  // destination standard output. A caller of run() names files only.
  bool source_is_standard_input = false;
  bool destination_is_standard_output = false;
};

}  // namespace trace
