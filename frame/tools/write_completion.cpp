// Writes the bash completion script of a program with GNU-style options whose
// option table is not in C++ (the Python module's nqx-export):
//   write_completion FILE COMMAND ENDINGS OPTION[=KIND]...
// ENDINGS: the endings of the file names it takes, any number of them ("nqx
// dat"). KIND, for an option that takes an argument: "dirs", "files ENDINGS"
// or "values V1 V2 ..." (one of a list).
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/completion.h"

namespace {

bool parse_option(const char* word, frame::CompletionSpec::Option* option) {
  const char* equals = std::strchr(word, '=');
  if (equals == nullptr) {
    option->word = word;
    return true;
  }
  option->word.assign(word, equals);
  option->takes_argument = true;
  const char* kind = equals + 1;
  if (std::strcmp(kind, "dirs") == 0) {
    option->argument = {frame::Completion::DIRECTORIES, nullptr};
  } else if (std::strncmp(kind, "files", 5) == 0 && (kind[5] == ' ' || kind[5] == '\0')) {
    option->argument = {frame::Completion::FILES, kind[5] == ' ' ? kind + 6 : nullptr};
  } else if (std::strncmp(kind, "values ", 7) == 0) {
    option->argument = {frame::Completion::WORDS, kind + 7};
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: write_completion FILE COMMAND ENDINGS OPTION[=KIND]...\n");
    return 2;
  }
  frame::CompletionSpec spec;
  spec.commands = {argv[2]};
  spec.dos_style = false;
  for (int i = 4; i < argc; ++i) {
    frame::CompletionSpec::Option option;
    if (!parse_option(argv[i], &option)) {
      std::fprintf(stderr, "write_completion: the kind of '%s' is not dirs, files or values\n", argv[i]);
      return 2;
    }
    spec.options.push_back(option);
  }
  spec.options.push_back({"--", false, {}});
  spec.names = {{frame::Completion::FILES, argv[3]}};
  spec.last_name_repeats = true;
  return frame::write_completion_script(spec, argv[1]);
}
