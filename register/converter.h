// The driver of 10TONQX: options, output naming, and the walk that converts
// every entry of a register file.
#pragma once

#include <string>
#include <vector>

#include "frame/options.h"
#include "frame/program.h"
#include "register/options.h"

namespace reg {

// 10TONQX's command line: its name and options, from which its scanner,
// usage screen, --help and shell completion are made.
extern const frame::OptionTable option_table;

// 10TONQX's name, usage screen, banner year and revision line.
extern const frame::Program program;

// Applies the argument of a /P option ("<c>,<p>,<d>") to the settings. A
// point number outside the 16 bits of its field is a usage error.
void apply_point_option(ChannelSettings* settings, const char* argument);

// Scans the command line (the usage screen for /U, /? and a missing or second
// name, an error line for an unknown option; each ends through program_exit).
Options parse_options(int argc, const char* const argv[]);

// Converts every entry of the source with the given options and returns the
// exit status: 0 after a finished run, 1 after an error line; `written`, when
// given, receives every output file put in place, in the order they were
// started. Each register's file appears once, complete: with all its scans
// when its waterfall ends, or as after the scan before a later scan that the
// source fails in; never after a failed write. The run's state is its own,
// made for the call and released before it returns: runs on several threads
// at once never meet.
int run(Options options, std::vector<std::string>* written = nullptr);

// The whole program on a command line: parse_options, then run. Returns the
// exit status (also 0 after the usage screen or the revision line, 2 after a
// usage screen for a missing or extra name).
int run_command_line(int argc, const char* const argv[]);

}  // namespace reg
