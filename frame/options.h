// Option scanner, usage screen, banner, and the option table that a converter
// describes its command line with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame/program.h"

namespace frame {

// The state of one scan over a command line; a new one starts at word 1.
struct OptionScan {
  const char* argument = nullptr;  // of the option last returned, or null
  int16_t index = 0;               // the command-line word last examined
  bool ended = false;              // "--" was met: every later word is positional
  const char* word = "";           // the word of the option last returned
  bool argument_missing = false;   // an option that takes the next word as its argument stood last
};

// How the shell completion offers a file name or an option's argument.
struct Completion {
  enum Kind : uint8_t {
    NOTHING,      // nothing to offer (a number to type)
    FILES,        // files and directories; `text` the endings offered first ("trc txt"), null: every file
    DIRECTORIES,  // directories only
    FIELDS,       // comma-separated fields; `text` the values of each field ("0 1,,0 1 2"), empty: free
    WORDS,        // one of the words of `text`, as the shell reads them (", \\; tab")
  };
  Kind kind = NOTHING;
  const char* text = nullptr;
};

// A file name on a converter's command line.
struct NameEntry {
  const char* name;        // as the usage screen shows it: "<sfile>"
  const char* summary;     // its line on the usage screen
  const char* dash;        // what "-" in its place does ("reads standard input"); null: "-" is not taken
  Completion completion;
};

// An option letter of a converter.
struct OptionEntry {
  char letter;           // upper-case letter or '?'
  char marker;           // '\0'; ':' an argument attached or as the next word; ';' one only when attached
  const char* value;     // the argument as the usage screen shows it ("<c,p,d>"); null without one
  const char* summary;   // its line on the usage screen; null: an alias, left off the screen and completion
  Completion completion;  // of the argument
};

// A converter's command line: the one table that its option scanner, its
// usage screen, --help and its shell completion are made from.
struct OptionTable {
  std::span<const NameEntry> names;
  std::span<const OptionEntry> options;
  std::span<const char* const> description;  // the usage lines after the options
};

// Scans the next command-line word. Returns -1 when no words remain, 0 for a
// positional word (its text in scan->argument; null for a lone "/"),
// otherwise the option character (letters upper-cased). In `letters` (the
// option letters) a letter followed by ':' takes an argument, attached or as
// the next word; one followed by ';' takes one only when attached. A word
// that begins with "/" and holds a further "/" is a file name (an absolute
// path), and so is "-" and every word after "--" (which is skipped). "/$"
// prints the program's revision line, "--help" the help text and "--version"
// the version line, each ending the run with status 0.
int16_t get_option(OptionScan* scan, int argc, const char* const argv[], const char* letters);

// get_option over the current program's option table. An option whose
// argument would be the next word, but that stands last, is a usage error
// ("Option /P needs a value: <c,p,d>").
int16_t next_option(OptionScan* scan, int argc, const char* const argv[]);

// Runs get_option with no option letters to the end, then restarts the scan.
int rescan_options(OptionScan* scan, int argc, const char* const argv[]);

// Ends the run on an option letter that the program does not take, naming
// it: "Unknown option 'X'". When the word could be a file name ("/xyz",
// "-1.trc", "--data") the line says so and what to do.
[[noreturn]] void unknown_option(const OptionScan& scan, int16_t c);

// One error line, then the end of the run with EXIT_USAGE: the command line
// cannot be run as given.
[[noreturn]] void usage_error(const std::string& message);

const char* revision_string();  // "B.00.01"

// The revision line and the package version: "270TONQX revision B.00.01 (nqx 1.1.0)".
std::string version_line();

// Writes the banner line into buffer (at least 80 characters) and returns it.
char* format_banner(char* buffer);
void print_banner();

// The current program's usage lines: its own list, or made from its option
// table (the first line names every file name and option, then one line per
// name and option, then the description).
std::vector<std::string> usage_lines();

// Prints the usage screen and the banner, then ends the program with `status`
// (EXIT_FINISHED when asked for, EXIT_USAGE when a name was missing or extra).
[[noreturn]] void print_usage(const char* const lines[], int status);
[[noreturn]] void show_usage(int status);

// A command line that names too few or too many files: one error line that
// says what is wrong ("270TONQX: a destination file name is missing"), then
// the usage screen; exit status 2.
[[noreturn]] void file_names_error(const std::string& what);

// The line for a file name beyond the last one a program takes: "one file
// name too many: 'b'" (a lone "/" as itself).
std::string name_too_many(const OptionScan& scan);

// The lines that --help adds to the usage screen: how file names, "-" and
// "--" are told from options.
std::vector<std::string> help_lines();

// The option letters of a table as get_option takes them ("?UOHAP:").
std::string option_letters(const OptionTable& table);

}  // namespace frame
