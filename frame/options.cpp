#include "frame/options.h"

#include <cstdio>
#include <cstring>

#include "frame/program.h"

namespace frame {

const char* option_argument = nullptr;
int16_t option_index = 0;

namespace {

const char kRevision[] = "B.00.01";
const int16_t kNoticeYear = 1991;

// Set once "--" has been met: every later word is positional.
bool options_ended = false;

bool is_option_word(const char* word) { return word[0] == '-' || word[0] == '/'; }

bool is_end_of_options(const char* word) { return std::strcmp(word, "--") == 0; }

unsigned char upper_case(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

int16_t get_option(int argc, const char* const argv[], const char* letters) {
  option_argument = nullptr;
  ++option_index;
  if (!options_ended && option_index < argc && is_end_of_options(argv[option_index])) {
    options_ended = true;
    ++option_index;
  }
  if (option_index >= argc) return -1;

  const char* word = argv[option_index];
  if (options_ended || !is_option_word(word)) {
    option_argument = word;
    return 0;
  }

  const unsigned char c = upper_case(static_cast<unsigned char>(word[1]));
  if (c == '$') {
    std::printf("%s\n", current_program().revision_line);
    program_exit(EXIT_FINISHED);
  }
  if (c == '\0') return 0;  // a lone "/" or "-": a positional word without text

  // c is not the terminator here: memchr looks at the letters alone.
  const auto* found = static_cast<const char*>(std::memchr(letters, c, std::strlen(letters)));
  if (found == nullptr) return c;
  const char marker = found[1];
  if (marker != ':' && marker != ';') return c;

  if (word[2] != '\0') {
    option_argument = word + 2;
  } else if (marker == ';') {
    return c;
  } else {
    ++option_index;
    if (option_index >= argc) return -1;
    option_argument = argv[option_index];
  }
  if (option_argument[0] == ':' || option_argument[0] == '=') ++option_argument;
  return c;
}

int rescan_options(int argc, const char* const argv[]) {
  while (get_option(argc, argv, "") != -1) {
  }
  reset_option_scan();
  return 0;
}

void reset_option_scan() {
  option_index = 0;
  options_ended = false;
}

const char* revision_string() { return kRevision; }

char* format_banner(char* buffer) {
  const int16_t first_year = current_program().notice_first_year;
  char year_part[10] = "";
  if (first_year != kNoticeYear) {
    std::snprintf(year_part, sizeof year_part, "%d%c", first_year, first_year == kNoticeYear - 1 ? ',' : '-');
  }
  std::snprintf(buffer, 80, "%s, Copyright (c) KV %s%d. All rights reserved.", revision_string(),
                year_part, kNoticeYear);
  return buffer;
}

void print_banner() {
  char buffer[80];
  std::printf("\n%s\n", format_banner(buffer));
}

void print_usage(const char* const lines[], int status) {
  std::printf("\n%s ", current_program().name);
  for (int i = 0; lines[i] != nullptr; ++i) std::printf("%s\n", lines[i]);
  print_banner();
  program_exit(status);
}

void show_usage(int status) { print_usage(current_program().usage_lines, status); }

}  // namespace frame
