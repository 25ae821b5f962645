#include "nqxdump/dump.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/errors.h"
#include "frame/message_text.h"
#include "frame/output_file.h"
#include "frame/program.h"
#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/csv.h"
#include "nqxdump/html.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/records_json.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqx/source.h"
#include "nqx/upgrade.h"
#include "nqxdump/listing.h"
#include "nqxdump/output.h"
#include "nqxdump/svg.h"

namespace nqxdump {

using namespace frame;
using namespace nqx;

const char* const dump_usage_lines[] = {
    "Usage: nqxdump [--values] [--check] [--csv] [--json] [--svg FILE] [--html FILE]",
    "               [-o DIR] [--db] [--log-y] [--size WxH] [--data N] [--all-points]",
    "               [--force] FILE...",
    "       nqxdump --help | --version",
    "Lists the records of NQX measurement-data files.",
    "",
    "  --values     also list the values with their x values, per vector and scan:",
    "               the points that carry data (with --json: every data set's x and",
    "               y values in the document, and the points that carry data)",
    "  --check      check the layout: one line per problem or remark, exit status",
    "               1 if there is a problem",
    "  --csv        write the values of one FILE as CSV to standard output: a row of",
    "               names, a row of units, one row per point",
    "  --json       write the FILEs as one JSON document to standard output: names,",
    "               sizes, directories, every record's fields, the check result",
    "  -o DIR       write the CSV or JSON of each FILE into DIR, as FILE's name with",
    "               .csv or .json added",
    "  --svg OUT    draw the values of one FILE as SVG charts into OUT, one per data header",
    "  --html OUT   write a page to explore one FILE into OUT: charts with zoom and",
    "               readout, the check result, the headers",
    "  --db         charts in decibels re 1 of the y unit (10 log10 of powers, 20 log10 else);",
    "               with --html the page starts in decibels",
    "  --log-y      charts with a logarithmic y axis (--svg)",
    "  --size WxH   size of each chart in pixels (--svg; default 800x500)",
    "  --data N     only data header N (from 0) in the charts or the CSV",
    "  --all-points every point in the CSV and the --values listing, also those",
    "               outside the measurement's valid range (padding, an extra band)",
    "  --force      let an output file replace an existing file (never a FILE read)",
    "  --help       show this text",
    "  --version    show the program's version",
    "",
    "Exit status: 0 done (every file sound), 1 an error or a problem, 2 a usage error.",
    nullptr,
};

const frame::Program program = {"nqxdump", dump_usage_lines, 1991, "nqxdump revision B.00.01"};

namespace {

using Bytes = std::vector<unsigned char>;

void print_usage_text() {
  for (int i = 0; dump_usage_lines[i] != nullptr; ++i) std::printf("%s\n", dump_usage_lines[i]);
}

void report(const std::string& file, const std::string& text) {
  report_error(ERR_TEXT, (file + ": " + text).c_str());
}

// Reads a whole file; reports the failure and returns false.
bool load_file(const std::string& path, Bytes* bytes) {
  try {
    *bytes = read_source(path);
    return true;
  } catch (const Error& error) {
    report_error(ERR_TEXT, error.what());
    return false;
  }
}

// One error line for a file whose layout has problems.
void report_problems(const std::string& file, const std::vector<std::string>& problems) {
  std::string text = problems.front();
  if (problems.size() > 1) {
    text += " (and " + std::to_string(problems.size() - 1) + " more; see --check)";
  }
  report(file, text);
}

// Records of the older revision are checked, and their values read, in the
// current layout, as the reader sees them; a remark says so.
void note_upgrade(LayoutReport& layout) {
  layout.findings.insert(layout.findings.begin(), {false, "records of the older revision, read in the current layout"});
}

// What --check prints: one line per finding, or that the file is sound. A
// name with a line feed or an escape byte can neither split a line nor reach
// the terminal as a control sequence.
void print_findings(const std::string& file, LayoutReport layout, bool upgraded) {
  if (upgraded) note_upgrade(layout);
  const std::string shown = frame::printable_text(file.c_str());
  for (const LayoutFinding& finding : layout.findings) {
    std::printf("%s: %s\n", shown.c_str(), finding_line(finding).c_str());
  }
  if (layout.sound()) std::printf("%s: sound\n", shown.c_str());
}

bool write_chart(const DumpOptions& options, const std::string& input, NqxImage image) {
  return write_output_file(options.svg, options.force, [&](FILE* out) {
    if (write_svg(out, image, options.chart)) return true;
    report(input, "too many vectors to draw");
    return false;
  });
}

bool write_page(const DumpOptions& options, const std::string& input, NqxImage image,
                const LayoutReport& layout) {
  return write_output_file(options.html, options.force, [&](FILE* out) {
    if (write_html(out, image, input, layout, options.chart.decibels)) return true;
    report(input, "too many vectors to draw");
    return false;
  });
}

// A JSON document of files, as --json writes it: {"files": [...]}.
void begin_document(JsonWriter& json) {
  json.begin_object();
  json.key("files").begin_array();
}

void end_document(JsonWriter& json) {
  json.end_array();
  json.end_object();
}

bool write_json(JsonWriter& json, const DumpOptions& options, const std::string& file, NqxImage image,
                const LayoutReport& layout) {
  if (write_file_json(json, image, file, layout, options.values)) return true;
  report(file, "too many vectors to export");
  return false;
}

// The name of FILE's output in -o DIR: its last path part with `extension`.
std::string output_path(const DumpOptions& options, const std::string& file, const char* extension) {
  const size_t slash = file.find_last_of('/');
  return options.output_dir + "/" + (slash == std::string::npos ? file : file.substr(slash + 1)) + extension;
}

// The CSV and the JSON of one file, each into its own file in -o DIR.
bool write_exports(const DumpOptions& options, const std::string& file, NqxImage image,
                   const LayoutReport& layout) {
  bool done = true;
  if (options.json) {
    done = write_output_file(output_path(options, file, ".json"), options.force, [&](FILE* out) {
      JsonWriter json(out);
      begin_document(json);
      const bool written = write_json(json, options, file, image, layout);
      end_document(json);
      return written;
    });
  }
  if (options.csv && layout.sound()) {
    done = write_output_file(output_path(options, file, ".csv"), options.force, [&](FILE* out) {
      if (write_csv(out, image, options.chart.data_header, options.all_points)) return true;
      report(file, "too many vectors to export");
      return false;
    }) && done;
  }
  return done;
}

// Handles one file; returns its exit status (0 or 1). Listings after the
// first are set apart by an empty line.
// The layout check alone, of as much of the file as its layout needs.
int check_file(const std::string& file) {
  HeldImage held;
  try {
    held = hold_file(file);
  } catch (const Error& error) {
    report_error(ERR_TEXT, error.what());
    return EXIT_ERROR;
  }
  print_findings(file, held.report, held.upgraded);
  return held.report.sound() ? EXIT_FINISHED : EXIT_ERROR;
}

int dump_file(const DumpOptions& options, const std::string& file, bool first, JsonWriter* document) {
  if (options.check) return check_file(file);
  Bytes bytes;
  if (!load_file(file, &bytes)) return EXIT_ERROR;
  const NqxImage stored{bytes.data(), static_cast<int32_t>(bytes.size())};
  // Records of the older revision are checked, and their values read, in the
  // current layout, as the reader sees them; the listing shows them as stored.
  const Bytes widened = upgraded_image(stored);
  const NqxImage image = widened.empty() ? stored : NqxImage{widened.data(), static_cast<int32_t>(widened.size())};
  LayoutReport layout = check_layout(image);
  if (!widened.empty()) note_upgrade(layout);

  // A name with a line feed or an escape byte must neither split a line of
  // the listing nor reach the terminal as a control sequence.
  const std::string shown = frame::printable_text(file.c_str());
  if (!has_format_tag(image)) {
    report_error(ERR_NOT_NQX, file.c_str());
    return EXIT_ERROR;
  }
  const bool listing = !options.csv && !options.json && ((options.svg.empty() && options.html.empty()) || options.values);
  if (listing) {
    if (!first) std::printf("\n");
    print_records(stdout, stored, shown.c_str());
    if (options.values) print_values(stdout, image, options.all_points);
  }
  // The JSON describes a damaged file too, as far as it can be read.
  bool exported = true;
  if (document != nullptr) exported = write_json(*document, options, file, image, layout);
  if (!options.output_dir.empty()) exported = write_exports(options, file, image, layout) && exported;
  const std::vector<std::string> problems = layout.problems();
  if (!problems.empty()) {
    // Values are exported only from a sound file; the listing shows what it can.
    report_problems(file, problems);
    return EXIT_ERROR;
  }
  if (!exported) return EXIT_ERROR;
  const int only = options.chart.data_header;
  if (only >= 0 && data_header_at(image, static_cast<int16_t>(only)) == nullptr) {
    report(file, "no data header " + std::to_string(only) + " (--data counts from 0)");
    return EXIT_ERROR;
  }
  if (options.csv && options.output_dir.empty() && !write_csv(stdout, image, only, options.all_points)) {
    report(file, "too many vectors to export");
    return EXIT_ERROR;
  }
  if (!options.svg.empty() && !write_chart(options, file, image)) return EXIT_ERROR;
  if (!options.html.empty() && !write_page(options, file, image, layout)) return EXIT_ERROR;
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
    {"--check", "--json"},
    {"--check", "--html"},
    {"--values", "--csv"},
    {"--db", "--log-y"},
};

// Options that shape an output, and the outputs they shape: without one of
// them such an option would do nothing.
const struct {
  const char* option;
  const char* outputs[2];
} kShapers[] = {
    {"-o", {"--csv", "--json"}},   {"--db", {"--svg", "--html"}}, {"--log-y", {"--svg", nullptr}},
    {"--size", {"--svg", nullptr}}, {"--data", {"--svg", "--csv"}}, {"--all-points", {"--csv", "--values"}},
};

bool check_shaped_outputs(const std::vector<std::string>& given, std::string* error) {
  const auto has = [&](const char* option) {
    return option != nullptr && std::find(given.begin(), given.end(), option) != given.end();
  };
  for (const auto& shaper : kShapers) {
    if (!has(shaper.option) || has(shaper.outputs[0]) || has(shaper.outputs[1])) continue;
    *error = std::string("option '") + shaper.option + "' needs '" + shaper.outputs[0] + "'" +
             (shaper.outputs[1] != nullptr ? std::string(" or '") + shaper.outputs[1] + "'" : "");
    return false;
  }
  return true;
}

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

// Takes the argument of "--name ARG" or "--name=ARG"; `what` names it in the
// error for a missing one.
bool take_argument(const char* name, const char* what, const char* attached, int argc,
                   const char* const argv[], int* i, std::string* value, std::string* error) {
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
    *error = std::string("option '") + name + "' needs " + what;
    return false;
  }
  return true;
}

// True when `word` is option `name`, alone or with "=ARG"; sets *attached to
// the ARG, or to null when the option stands alone.
bool option_named(const char* word, const char* name, const char** attached) {
  const size_t length = std::strlen(name);
  if (std::strncmp(word, name, length) != 0) return false;
  *attached = word[length] == '=' ? word + length + 1 : nullptr;
  return word[length] == '=' || word[length] == '\0';
}

bool parse_count(const std::string& text, long low, long high, long* number) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *number = std::strtol(text.c_str(), nullptr, 10);
  return *number >= low && *number <= high;
}

// "WxH" with both from 100 to 20000 pixels.
bool parse_size(const std::string& text, ChartOptions* chart) {
  const size_t x = text.find('x');
  long width = 0, height = 0;
  if (x == std::string::npos || !parse_count(text.substr(0, x), 100, 20000, &width) ||
      !parse_count(text.substr(x + 1), 100, 20000, &height)) {
    return false;
  }
  chart->width = static_cast<int>(width);
  chart->height = static_cast<int>(height);
  return true;
}

// Reads the chart and selection options' arguments once all are given.
bool parse_chart_arguments(const std::string& size, const std::string& data, ChartOptions* chart,
                           std::string* error) {
  if (!size.empty() && !parse_size(size, chart)) {
    *error = "option '--size' takes WxH, each from 100 to 20000 pixels, not '" + size + "'";
    return false;
  }
  long n = 0;
  if (!data.empty()) {
    if (!parse_count(data, 0, INT16_MAX, &n)) {
      *error = "option '--data' takes a data header number from 0, not '" + data + "'";
      return false;
    }
    chart->data_header = static_cast<int>(n);
  }
  return true;
}

// True when the run prints a listing, CSV or JSON on standard output.
bool prints_on_standard_output(const DumpOptions& o) {
  const bool listing = !o.csv && !o.json && ((o.svg.empty() && o.html.empty()) || o.values);
  return listing || ((o.csv || o.json) && o.output_dir.empty());
}

// An output named /dev/stdout (or the like) is written through standard
// output, and has it to itself.
bool shares_standard_output(const std::string& output, const DumpOptions& options, bool* taken) {
  if (!names_open_descriptor(output.c_str()) || !same_file(output.c_str(), "/dev/stdout")) return false;
  const bool shared = *taken || prints_on_standard_output(options);
  *taken = true;
  return shared;
}

// The files this run will write, each checked before any is written: never a
// FILE read, never an existing file without --force, never one name twice.
bool may_write_outputs(const DumpOptions& options) {
  std::vector<std::string> outputs;
  if (!options.svg.empty()) outputs.push_back(options.svg);
  if (!options.html.empty()) outputs.push_back(options.html);
  if (!options.output_dir.empty()) {
    for (const std::string& file : options.files) {
      if (options.json) outputs.push_back(output_path(options, file, ".json"));
      if (options.csv) outputs.push_back(output_path(options, file, ".csv"));
    }
  }
  bool standard_output_taken = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (std::find(outputs.begin(), outputs.begin() + static_cast<ptrdiff_t>(i), outputs[i]) !=
        outputs.begin() + static_cast<ptrdiff_t>(i)) {
      report_error(ERR_TEXT, ("two outputs of this run are both named '" + outputs[i] + "'").c_str());
      return false;
    }
    if (!may_write_output(outputs[i], options.files, options.force)) return false;
    if (shares_standard_output(outputs[i], options, &standard_output_taken)) {
      report_error(ERR_TEXT, ("'" + outputs[i] + "' is standard output, which this run writes something else to").c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_dump_options(int argc, const char* const argv[], DumpOptions* options,
                        std::string* error) {
  *options = DumpOptions{};
  std::vector<std::string> given;  // the options that ask for something, in order
  std::string size, data;          // arguments of --size and --data
  const char* attached = nullptr;  // an option's "=ARG"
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
    } else if (std::strcmp(word, "--json") == 0) {
      options->json = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--all-points") == 0) {
      options->all_points = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--force") == 0) {
      options->force = true;
    } else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      // Of --help and --version the first one given is answered.
      options->help = options->help || !options->version;
    } else if (std::strcmp(word, "--version") == 0) {
      options->version = options->version || !options->help;
    } else if (std::strcmp(word, "--db") == 0) {
      options->chart.decibels = true;
      given.emplace_back(word);
    } else if (std::strcmp(word, "--log-y") == 0) {
      options->chart.log_y = true;
      given.emplace_back(word);
    } else if (option_named(word, "--svg", &attached)) {
      if (!take_argument("--svg", "a FILE", attached, argc, argv, &i, &options->svg, error)) return false;
      given.emplace_back("--svg");
    } else if (option_named(word, "--html", &attached)) {
      if (!take_argument("--html", "a FILE", attached, argc, argv, &i, &options->html, error)) return false;
      given.emplace_back("--html");
    } else if (option_named(word, "-o", &attached)) {
      if (!take_argument("-o", "a DIR", attached, argc, argv, &i, &options->output_dir, error)) return false;
      given.emplace_back("-o");
    } else if (option_named(word, "--size", &attached)) {
      if (!take_argument("--size", "WxH", attached, argc, argv, &i, &size, error)) return false;
      given.emplace_back("--size");
    } else if (option_named(word, "--data", &attached)) {
      if (!take_argument("--data", "a number", attached, argc, argv, &i, &data, error)) return false;
      given.emplace_back("--data");
    } else {
      *error = std::string("unknown option '") + word + "'";
      return false;
    }
  }
  if (options->help || options->version) return true;
  if (!parse_chart_arguments(size, data, &options->chart, error)) return false;
  if (!check_conflicts(given, error)) return false;
  if (options->files.empty()) {
    *error = "no FILE given";
    return false;
  }
  if (!check_shaped_outputs(given, error)) return false;
  const bool to_directory = !options->output_dir.empty();
  if (options->csv && options->json && !to_directory) {
    *error = "options '--csv' and '--json' both write to standard output; give -o DIR";
    return false;
  }
  if (options->files.size() > 1) {
    for (const std::string& option : given) {
      if ((option == "--csv" && !to_directory) || option == "--svg" || option == "--html") {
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
  } else if (!may_write_outputs(options)) {
    status = EXIT_ERROR;
  } else {
    JsonWriter json(stdout);
    const bool document = options.json && options.output_dir.empty();
    if (document) begin_document(json);
    for (size_t i = 0; i < options.files.size(); ++i) {
      if (dump_file(options, options.files[i], i == 0, document ? &json : nullptr) != EXIT_FINISHED) {
        status = EXIT_ERROR;
      }
    }
    if (document) end_document(json);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_error(ERR_WRITE, "standard output");
    return EXIT_ERROR;
  }
  return status;
}

}  // namespace nqxdump
