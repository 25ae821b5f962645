// Bash completion for a program, made from its option table: the script
// that the build writes and installs into share/bash-completion/completions.
#pragma once

#include <string>
#include <vector>

#include "frame/options.h"

namespace frame {

// A program's command line as the completion sees it.
struct CompletionSpec {
  std::vector<std::string> commands;  // the names it is run by ("270TONQX", "270tonqx")
  // DOS style: one-letter options after "/" or "-" in either case, an
  // argument attached (after ":" or "=") or as the next word, absolute paths
  // as names. Otherwise GNU style: "--name", an argument after "=" or as the
  // next word.
  bool dos_style = true;
  struct Option {
    std::string word;            // "/P", "--svg", "-o"
    bool takes_argument = false;
    Completion argument;
  };
  std::vector<Option> options;
  std::vector<Completion> names;  // the file names, in their order
  bool last_name_repeats = false;
};

// A converter's completion: its table's options (aliases left out), --help,
// --version and --, and its names.
CompletionSpec converter_completion(const OptionTable& table, std::vector<std::string> commands);

// The bash script: one function for the program, a shared one that does the
// work, and the `complete` line for every command name.
std::string bash_completion_script(const CompletionSpec& spec);

// Writes the script to `path`; for a tool that the build runs. Returns the
// exit status (1 with a message on standard error when it cannot be written).
int write_completion_script(const CompletionSpec& spec, const char* path);

}  // namespace frame
