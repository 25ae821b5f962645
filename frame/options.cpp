#include "frame/options.h"

#include <cstdio>
#include <cstring>

#include "frame/errors.h"
#include "frame/program.h"
#include "version/nqx_version.h"

namespace frame {

namespace {

const char kRevision[] = "B.00.01";
const int16_t kNoticeYear = 1991;

// The width that the usage screen gives a name or option before its summary.
constexpr int kSummaryColumn = 13;
// The help lines are wrapped to this width.
constexpr size_t kHelpWidth = 76;

// On Linux every absolute path begins with "/": a word that holds a further
// "/" names a file, never an option.
bool is_absolute_path(const char* word) { return word[0] == '/' && std::strchr(word + 1, '/') != nullptr; }

// A lone "-" is a name, while a lone "/" still counts as an option word and get_option deals with
// it. "/a" is an option, "/a/b" a file name.
bool is_option_word(const char* word) {
  return (word[0] == '-' || word[0] == '/') && std::strcmp(word, "-") != 0 && !is_absolute_path(word);
}

bool is_end_of_options(const char* word) { return std::strcmp(word, "--") == 0; }

// Changes ASCII letters only, so option letters do not depend on the locale.
unsigned char upper_case(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// "/P:<c,p,d>", "/U": an option as the usage screen shows it.
std::string option_form(const OptionEntry& option) {
  std::string form = std::string("/") + option.letter;
  if (option.value != nullptr) form += std::string(":") + option.value;
  return form;
}

std::string summary_line(const std::string& word, const char* summary) {
  std::string line = "  " + word;
  // Pads to column 15, the indent of 2 included, but leaves at least one space: "  /U" grows from
  // 4 to 15 characters, while a 13-character word already fills 15 and becomes 16.
  line.resize(2 + kSummaryColumn > line.size() ? 2 + kSummaryColumn : line.size() + 1, ' ');
  return line + summary;
}

const OptionEntry* find_option(const OptionTable& table, char letter) {
  for (const OptionEntry& option : table.options) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

// The words of `text` in lines of at most kHelpWidth characters.
void append_wrapped(std::vector<std::string>* lines, const std::string& text) {
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the space before the word: after 70 characters a word of 5 still fits and one of 6
    // starts a new line. A word longer than the width gets a line of its own, uncut.
    if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
      lines->push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) lines->push_back(line);
}

[[noreturn]] void print_help() {
  // The line is left open, because the first usage line is the synopsis that follows the name.
  std::printf("\n%s ", current_program().name);
  for (const std::string& line : usage_lines()) std::printf("%s\n", line.c_str());
  for (const std::string& line : help_lines()) std::printf("%s\n", line.c_str());
  print_banner();
  program_exit(EXIT_FINISHED);
}

}  // namespace

// Returns the upper-case letter of an option, 0 for a positional word (left in scan->argument) and
// -1 at the end. An option letter that is not in the letters is returned as well, so the caller
// has to recognise its own and pass the others to unknown_option.
int16_t get_option(OptionScan* scan, int argc, const char* const argv[], const char* letters) {
  scan->argument = nullptr;
  scan->argument_missing = false;
  // Advancing comes first, so between calls the index stays on the last word consumed, which may
  // be an option's argument.
  ++scan->index;
  // Only the first "--" is skipped; once ended is set, a further "--" is an ordinary name.
  if (!scan->ended && scan->index < argc && is_end_of_options(argv[scan->index])) {
    scan->ended = true;
    ++scan->index;
  }
  if (scan->index >= argc) return -1;

  const char* word = argv[scan->index];
  if (scan->ended || !is_option_word(word)) {
    scan->argument = word;
    return 0;
  }
  // Kept for the error messages, which quote the word as it was typed.
  scan->word = word;
  if (std::strcmp(word, "--help") == 0) print_help();
  if (std::strcmp(word, "--version") == 0) {
    std::printf("%s\n", version_line().c_str());
    program_exit(EXIT_FINISHED);
  }

  const unsigned char c = upper_case(static_cast<unsigned char>(word[1]));
  if (c == '$') {
    std::printf("%s\n", current_program().revision_line);
    program_exit(EXIT_FINISHED);
  }
  if (c == '\0') return 0;  // a lone "/": a positional word without text

  // c is not the terminator here: memchr looks at the letters alone.
  const auto* found = static_cast<const char*>(std::memchr(letters, c, std::strlen(letters)));
  if (found == nullptr) return c;
  // The character after a letter is its marker: ":" demands an argument, ";" allows only an
  // attached one, and anything else is the next letter or the terminator, so the option takes
  // none.
  const char marker = found[1];
  if (marker != ':' && marker != ';') return c;

  if (word[2] != '\0') {
    scan->argument = word + 2;
  } else if (marker == ';') {
    return c;
  } else {
    // The next word is taken whatever it looks like, even when it begins with "/" or "-".
    ++scan->index;
    if (scan->index >= argc) {
      // This -1 is not the end of the words; the flag is what lets next_option tell the two apart.
      scan->argument_missing = true;
      return -1;
    }
    scan->argument = argv[scan->index];
  }
  // One separator is dropped: "/P:1,2" leaves ":1,2" after the letter and gives "1,2", and "/P:"
  // gives an empty argument rather than a missing one.
  if (scan->argument[0] == ':' || scan->argument[0] == '=') ++scan->argument;
  return c;
}

int16_t next_option(OptionScan* scan, int argc, const char* const argv[]) {
  const OptionTable& table = *current_program().options;
  const int16_t c = get_option(scan, argc, argv, option_letters(table).c_str());
  if (c == -1 && scan->argument_missing) {
    // The lookup succeeds because argument_missing is set only for a letter found in the string
    // made from this same table.
    const OptionEntry* option = find_option(table, static_cast<char>(upper_case(static_cast<unsigned char>(scan->word[1]))));
    usage_error("Option '" + std::string(scan->word) + "' needs a value: " + option_form(*option));
  }
  return c;
}

int rescan_options(OptionScan* scan, int argc, const char* const argv[]) {
  // With no letters no option takes an argument, so -1 can only mean the end of the words. The
  // pass acts on --help, --version and the "$" option alone, and it sees a value standing as a
  // separate word as a word of its own.
  while (get_option(scan, argc, argv, "") != -1) {
  }
  *scan = OptionScan{};
  return 0;
}

void unknown_option(const OptionScan& scan, int16_t c) {
  const bool long_word = scan.word[0] == '-' && scan.word[1] == '-';
  // "/xab" gives "Unknown option 'X' in '/xab'", whereas a word beginning with "--" is quoted
  // whole, as its second character says nothing.
  std::string message = "Unknown option '" + (long_word ? std::string(scan.word) : std::string(1, static_cast<char>(c))) + "'";
  // Anything after the letter is ignored ("/Habc" is /H), so a longer word
  // may well have been meant as a file name.
  if (std::strlen(scan.word) > 2) {
    if (!long_word) message += " in '" + std::string(scan.word) + "'";
    message += " (put -- before a file name that begins with / or -)";
  }
  usage_error(message);
}

// Ends with EXIT_USAGE, where fatal_error ends with EXIT_ERROR.
void usage_error(const std::string& message) {
  report_error(ERR_TEXT, message.c_str());
  program_exit(EXIT_USAGE);
}

const char* revision_string() { return kRevision; }

std::string version_line() {
  return std::string(current_program().revision_line) + " (nqx " + nqx::package_version + ")";
}

// The buffer must hold at least 80 characters, the size that the final snprintf is given.
char* format_banner(char* buffer) {
  const int16_t first_year = current_program().notice_first_year;
  char year_part[10] = "";
  if (first_year != kNoticeYear) {
    // A first year of 1990 gives "1990,1991", 1985 gives "1985-1991", and 1991 stands alone.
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

std::vector<std::string> usage_lines() {
  const Program& program = current_program();
  std::vector<std::string> lines;
  if (program.options == nullptr) {
    for (int i = 0; program.usage_lines[i] != nullptr; ++i) lines.emplace_back(program.usage_lines[i]);
    return lines;
  }
  const OptionTable& table = *program.options;
  std::string synopsis;
  for (const NameEntry& name : table.names) synopsis += (synopsis.empty() ? "" : " ") + std::string(name.name);
  for (const OptionEntry& option : table.options) {
    // An option without a summary is left out of the usage text but is still accepted, since
    // option_letters includes it.
    if (option.summary != nullptr) synopsis += " [" + option_form(option) + "]";
  }
  // The extra line feed leaves an empty line between the synopsis and the summaries.
  lines.push_back(synopsis + "\n");
  for (const NameEntry& name : table.names) lines.push_back(summary_line(name.name, name.summary));
  for (const OptionEntry& option : table.options) {
    if (option.summary != nullptr) lines.push_back(summary_line(option_form(option), option.summary));
  }
  for (const char* line : table.description) lines.emplace_back(line);
  return lines;
}

// The array must end with a null pointer, and its first line continues the line that the program's
// name begins.
void print_usage(const char* const lines[], int status) {
  std::printf("\n%s ", current_program().name);
  for (int i = 0; lines[i] != nullptr; ++i) std::printf("%s\n", lines[i]);
  print_banner();
  program_exit(status);
}

void show_usage(int status) {
  const std::vector<std::string> lines = usage_lines();
  std::vector<const char*> texts;
  // These pointers refer into lines, which must stay alive and unchanged until the text is
  // printed.
  for (const std::string& line : lines) texts.push_back(line.c_str());
  texts.push_back(nullptr);
  print_usage(texts.data(), status);
}

void file_names_error(const std::string& what) {
  report_error(ERR_TEXT, what.c_str());
  show_usage(EXIT_USAGE);
}

std::string name_too_many(const OptionScan& scan) {
  return "one file name too many: '" + std::string(scan.argument != nullptr ? scan.argument : "/") + "'";
}

std::vector<std::string> help_lines() {
  // The empty first entry separates this text from the usage lines printed before it.
  std::vector<std::string> lines = {""};
  append_wrapped(&lines,
                 "A word that begins with / and holds a further / is a file name wherever it stands "
                 "(/data/run1/a.trc); any other word that begins with / or -, but - alone, is an option, "
                 "and every word after -- is a file name.");
  std::string dash;
  if (const OptionTable* table = current_program().options) {
    for (const NameEntry& name : table->names) {
      if (name.dash == nullptr) continue;
      // The names with a meaning for "-" are joined into one sentence, which is left out when
      // there are none.
      dash += (dash.empty() ? "The name - stands for " : " and for ") + std::string(name.dash) + " as " + name.name;
    }
  }
  if (!dash.empty()) append_wrapped(&lines, dash + ".");
  append_wrapped(&lines, "--help shows this text, --version the program's version.");
  return lines;
}

// A table with P marked ":" and an unmarked U gives "P:U", the form that get_option reads.
std::string option_letters(const OptionTable& table) {
  std::string letters;
  for (const OptionEntry& option : table.options) {
    letters += option.letter;
    if (option.marker != '\0') letters += option.marker;
  }
  return letters;
}

}  // namespace frame
