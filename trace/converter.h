// The 270TONQX run: options and name checks, then one pass from the source
// trace file to the NQX file.
#pragma once

#include "frame/options.h"
#include "frame/program.h"
#include "trace/options.h"

namespace trace {

// 270TONQX's command line: its names and options, from which its scanner,
// usage screen, --help and shell completion are made.
extern const frame::OptionTable option_table;

// 270TONQX's name, usage screen, banner year and revision line.
extern const frame::Program program;

// Scans the command line (the usage screen for /U, /? and a missing or third
// name, an error line for an unknown option; each ends through program_exit).
Options parse_options(int argc, const char* const argv[]);

// Converts one trace with the given options and returns the exit status: 0
// after a finished run, 1 after an error line. Checks the two names first
// (same name, protected destination, destination that is the source, standard
// output that is one of the files). The run's state is its own, made for the
// call and released before it returns: runs on several threads at once never
// meet.
int run(Options options);

// The whole program on a command line: parse_options, then run. Returns the
// exit status (also 0 after the usage screen or the revision line, 2 after a
// usage screen for a missing or extra name).
int run_command_line(int argc, const char* const argv[]);

}  // namespace trace
