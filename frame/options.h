// Option scanner, usage screen and banner.
#pragma once

#include <cstdint>

#include "frame/program.h"

namespace frame {

// Argument of the option last returned, or null.
extern const char* option_argument;
// Index of the command-line word last examined; 0 at program start.
extern int16_t option_index;

// Scans the next command-line word. Returns -1 when no words remain, 0 for a
// positional word (its text in option_argument, null for a lone "/" or "-"),
// otherwise the option character (letters upper-cased). In `letters` (the option letters) a letter
// followed by ':' takes an argument, attached or as the next word; one followed
// by ';' takes one only when attached. A word "--" ends option scanning: it is
// skipped, and every later word is positional. "/$" prints the program's revision line
// and ends the run with status 0.
int16_t get_option(int argc, const char* const argv[], const char* letters);

// Runs get_option with no option letters to the end, then restarts the scan.
int rescan_options(int argc, const char* const argv[]);

// Puts the scanner back at the start of a command line: the next get_option
// examines word 1, and a "--" met before no longer counts. Every run starts
// with it.
void reset_option_scan();

const char* revision_string();  // "B.00.01"

// Writes the banner line into buffer (at least 80 characters) and returns it.
char* format_banner(char* buffer);
void print_banner();

// Prints the usage screen and the banner, then ends the program with `status`
// (EXIT_FINISHED when asked for, EXIT_USAGE when a name was missing or extra).
[[noreturn]] void print_usage(const char* const lines[], int status);
[[noreturn]] void show_usage(int status);

}  // namespace frame
