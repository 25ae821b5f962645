// Option scanner, usage screen and banner.
#pragma once

#include <cstdint>

#include "frame/program.h"

namespace frame {

// The state of one scan over a command line; a new one starts at word 1.
struct OptionScan {
  const char* argument = nullptr;  // of the option last returned, or null
  int16_t index = 0;               // the command-line word last examined
  bool ended = false;              // "--" was met: every later word is positional
};

// Scans the next command-line word. Returns -1 when no words remain, 0 for a
// positional word (its text in scan->argument, null for a lone "/" or "-"),
// otherwise the option character (letters upper-cased). In `letters` (the option letters) a letter
// followed by ':' takes an argument, attached or as the next word; one followed
// by ';' takes one only when attached. A word "--" ends option scanning: it is
// skipped, and every later word is positional. "/$" prints the program's revision line
// and ends the run with status 0.
int16_t get_option(OptionScan* scan, int argc, const char* const argv[], const char* letters);

// Runs get_option with no option letters to the end, then restarts the scan.
int rescan_options(OptionScan* scan, int argc, const char* const argv[]);

const char* revision_string();  // "B.00.01"

// Writes the banner line into buffer (at least 80 characters) and returns it.
char* format_banner(char* buffer);
void print_banner();

// Prints the usage screen and the banner, then ends the program with `status`
// (EXIT_FINISHED when asked for, EXIT_USAGE when a name was missing or extra).
[[noreturn]] void print_usage(const char* const lines[], int status);
[[noreturn]] void show_usage(int status);

}  // namespace frame
