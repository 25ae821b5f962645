// The nqxdump command: one run over the files it names, made from its options
// (nqxdump/options.h) and holding all that the run owns.
#pragma once

#include <string>
#include <vector>

#include "base/output_file.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/options.h"
#include "nqxdump/output_names.h"

namespace nqxdump {

// One run: its options, the names of its outputs, the folders its outputs
// took their names in (synced once at the end), and the JSON document that it
// prints on standard output with --json alone.
struct DumpRun {
  explicit DumpRun(DumpOptions given);

  DumpOptions options;
  std::vector<OutputNames> names;  // of each FILE's outputs, in the order of the FILEs
  base::FoldersToSync folders;
  JsonWriter document{stdout};
  int status = 0;  // the exit status so far
};

// Runs the command; returns the exit status: 0 done and every file sound, 1 an
// error or a problem in a file, 2 a usage error. A usage error or a refused
// output ends the run through frame::program_exit.
int run_dump(int argc, const char* const argv[]);

}  // namespace nqxdump
