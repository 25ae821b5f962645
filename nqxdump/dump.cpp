#include "nqxdump/dump.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/errors.h"
#include "frame/program.h"
#include "nqx/accessors.h"
#include "nqxdump/csv.h"
#include "nqx/layout.h"
#include "nqxdump/listing.h"
#include "nqxdump/output.h"
#include "nqxdump/svg.h"

namespace nqxdump {

using namespace frame;
using namespace nqx;

const char* const dump_usage_lines[] = {
    "Usage: nqxdump [--values] [--check] [--csv] [--svg FILE] [--force] FILE...",
    "       nqxdump --help | --version",
    "Lists the records of NQX measurement-data files.",
    "",
    "  --values     also list every value with its x value, per vector and scan",
    "  --check      check the layout: one line per problem, exit status 1 if any",
    "  --csv        write the values of one FILE as CSV to standard output",
    "  --svg OUT    draw the values of one FILE as an SVG chart into OUT",
    "  --force      let OUT replace an existing file (never a FILE read)",
    "  --help       show this text",
    "  --version    show the program's version",
    "",
    "Exit status: 0 done (every file sound), 1 an error or a problem, 2 a usage error.",
    nullptr,
};

const frame::Program program = {"nqxdump", dump_usage_lines, 1991, "nqxdump revision B.00.01"};

namespace {

using Bytes = std::vector<unsigned char>;

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void print_usage_text() {
  for (int i = 0; dump_usage_lines[i] != nullptr; ++i) std::printf("%s\n", dump_usage_lines[i]);
}

void report(const std::string& file, const std::string& text) {
  report_error(ERR_TEXT, (file + ": " + text).c_str());
}

// Reads a whole file; reports the failure and returns false.
bool load_file(const std::string& path, Bytes* bytes) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    report_error(ERR_OPEN, path.c_str());
    return false;
  }
  bytes->clear();
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    if (bytes->size() + got > static_cast<size_t>(INT32_MAX)) {
      std::fclose(in);
      report(path, "too large for an NQX file (more than 2147483647 bytes)");
      return false;
    }
    bytes->insert(bytes->end(), block, block + got);
  }
  const bool failed = std::ferror(in) != 0;
  const int saved_errno = errno;
  std::fclose(in);
  if (failed) {
    errno = saved_errno;
    report_error(ERR_FILE, path.c_str());
    return false;
  }
  return true;
}

// One error line for a file whose layout has problems.
void report_problems(const std::string& file, const std::vector<std::string>& problems) {
  std::string text = problems.front();
  if (problems.size() > 1) {
    text += " (and " + std::to_string(problems.size() - 1) + " more; see --check)";
  }
  report(file, text);
}

bool write_chart(const DumpOptions& options, const std::string& input, NqxImage image) {
  return write_output_file(options.svg, options.force, [&](FILE* out) {
    if (write_svg(out, image)) return true;
    report(input, "too many vectors to draw");
    return false;
  });
}

// Handles one file; returns its exit status (0 or 1). Listings after the
// first are set apart by an empty line.
int dump_file(const DumpOptions& options, const std::string& file, bool first) {
  Bytes bytes;
  if (!load_file(file, &bytes)) return EXIT_ERROR;
  const NqxImage image{bytes.data(), static_cast<int32_t>(bytes.size())};
  const std::vector<std::string> problems = check_layout(image);

  if (options.check) {
    for (const std::string& problem : problems) std::printf("%s: %s\n", file.c_str(), problem.c_str());
    if (problems.empty()) std::printf("%s: sound\n", file.c_str());
    return problems.empty() ? EXIT_FINISHED : EXIT_ERROR;
  }
  if (!has_format_tag(image)) {
    report_error(ERR_NOT_NQX, file.c_str());
    return EXIT_ERROR;
  }
  const bool listing = !options.csv && (options.svg.empty() || options.values);
  if (listing) {
    if (!first) std::printf("\n");
    print_records(stdout, image, file.c_str());
    if (options.values) print_values(stdout, image);
  }
  if (!problems.empty()) {
    // Values are exported only from a sound file; the listing shows what it can.
    report_problems(file, problems);
    return EXIT_ERROR;
  }
  if (options.csv && !write_csv(stdout, image)) {
    report(file, "too many vectors to export");
    return EXIT_ERROR;
  }
  if (!options.svg.empty() && !write_chart(options, file, image)) return EXIT_ERROR;
  return EXIT_FINISHED;
}

}  // namespace

namespace {

// Pairs of options that ask for things one run cannot do together: --check
// reports the layout and nothing else, and the listing and the CSV would
// share standard output.
const char* const kConflicts[][2] = {
    {"--check", "--values"},
    {"--check", "--csv"},
    {"--check", "--svg"},
    {"--values", "--csv"},
};

bool conflicts(const std::string& a, const std::string& b) {
  for (const auto& pair : kConflicts) {
    if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) return true;
  }
  return false;
}

// The first two given options that conflict, named in the order given.
bool check_conflicts(const std::vector<std::string>& given, std::string* error) {
  for (size_t j = 1; j < given.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (conflicts(given[i], given[j])) {
        *error = "options '" + given[i] + "' and '" + given[j] + "' cannot be combined";
        return false;
      }
    }
  }
  return true;
}

// Takes the FILE of "--svg FILE" or "--svg=FILE".
bool take_file_argument(const char* name, const char* attached, int argc, const char* const argv[],
                        int* i, std::string* value, std::string* error) {
  if (!value->empty()) {
    *error = std::string("option '") + name + "' given twice";
    return false;
  }
  if (attached != nullptr) {
    *value = attached;
  } else if (*i + 1 < argc) {
    *value = argv[++*i];
  }
  if (value->empty()) {
    *error = std::string("option '") + name + "' needs a FILE";
    return false;
  }
  return true;
}

}  // namespace

bool parse_dump_options(int argc, const char* const argv[], DumpOptions* options,
                        std::string* error) {
  *options = DumpOptions{};
  std::vector<std::string> given;  // the options that ask for something, in order
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options_ended || word[0] != '-' || std::strcmp(word, "-") == 0) {
      options->files.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_ended = true;
    } else if (std::strcmp(word, "--values") == 0) {
      options->values = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--check") == 0) {
      options->check = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--csv") == 0) {
      options->csv = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--force") == 0) {
      options->force = true;
    } else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      // Of --help and --version the first one given is answered.
      options->help = options->help || !options->version;
    } else if (std::strcmp(word, "--version") == 0) {
      options->version = options->version || !options->help;
    } else if (std::strcmp(word, "--svg") == 0 || starts_with(word, "--svg=")) {
      const char* attached = word[5] == '=' ? word + 6 : nullptr;
      if (!take_file_argument("--svg", attached, argc, argv, &i, &options->svg, error)) return false;
      given.emplace_back("--svg");
    } else {
      *error = std::string("unknown option '") + word + "'";
      return false;
    }
  }
  if (options->help || options->version) return true;
  if (!check_conflicts(given, error)) return false;
  if (options->files.empty()) {
    *error = "no FILE given";
    return false;
  }
  if (options->files.size() > 1) {
    for (const std::string& option : given) {
      if (option == "--csv" || option == "--svg") {
        *error = "option '" + option + "' takes one FILE";
        return false;
      }
    }
  }
  return true;
}

int run_dump(int argc, const char* const argv[]) {
  const ProgramScope scope(program);
  DumpOptions options;
  std::string error;
  if (!parse_dump_options(argc, argv, &options, &error)) {
    report_error(ERR_TEXT, (error + " (try 'nqxdump --help')").c_str());
    return EXIT_USAGE;
  }
  int status = EXIT_FINISHED;
  if (options.help) {
    print_usage_text();
  } else if (options.version) {
    std::printf("%s\n", program.revision_line);
  } else if (!options.svg.empty() && !may_write_output(options.svg, options.files, options.force)) {
    status = EXIT_ERROR;
  } else {
    for (size_t i = 0; i < options.files.size(); ++i) {
      if (dump_file(options, options.files[i], i == 0) != EXIT_FINISHED) status = EXIT_ERROR;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_error(ERR_WRITE, "standard output");
    return EXIT_ERROR;
  }
  return status;
}

}  // namespace nqxdump
