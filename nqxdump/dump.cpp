#include "nqxdump/dump.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "base/message_text.h"
#include "base/messages.h"
#include "base/output_file.h"
#include "frame/errors.h"
#include "frame/options.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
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

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

const DumpOptionEntry kDumpOptions[] = {
    {DumpOption::VALUES, "--values", nullptr, nullptr, nullptr,
     "also list the values with their x values, per vector and scan:\n"
     "the points that carry data (with --json: every data set's x and\n"
     "y values in the document, and the points that carry data)", {}},
    {DumpOption::CHECK, "--check", nullptr, nullptr, nullptr,
     "check the layout: one line per problem or remark, exit status\n"
     "1 if there is a problem (with --json: as a JSON document)", {}},
    {DumpOption::CSV, "--csv", nullptr, nullptr, nullptr,
     "write the values of one FILE as CSV to standard output: a row of\n"
     "names, a row of units, one row per point", {}},
    {DumpOption::JSON, "--json", nullptr, nullptr, nullptr,
     "write the FILEs as one JSON document to standard output: names,\n"
     "sizes, directories, every record's fields, the check result\n"
     "(the schema: share/nqx/nqxdump.schema.json)", {}},
    {DumpOption::SHOW, "--show", nullptr, "LIST", "a LIST",
     "print only the fields that LIST names, one per line: record.field\n"
     "(measurement.span,channel.point_number), record.N.field for one of a\n"
     "list, a record alone for all its fields; with --json as a document", {}},
    {DumpOption::PLAIN, "--plain", nullptr, nullptr, nullptr, "print the values of --show alone, without their names", {}},
    {DumpOption::OUTPUT_DIR, "-o", nullptr, "DIR", "a DIR",
     "write the CSV, JSON, SVG or page of each FILE into DIR (--svg and\n"
     "--html then take no OUT), named as FILE's path from the folder of\n"
     "all FILEs with .csv, .json, .svg or .html added", {Completion::DIRECTORIES, nullptr}},
    {DumpOption::SVG, "--svg", nullptr, "OUT", "a FILE",
     "draw the values of one FILE as SVG charts into OUT, one per data header",
     {Completion::FILES, "svg"}},
    {DumpOption::HTML, "--html", nullptr, "OUT", "a FILE",
     "write a page to explore one FILE into OUT: charts with zoom, readout\n"
     "and a linear / log / dB switch, colour maps of waterfalls, the check\n"
     "result, the headers", {Completion::FILES, "html"}},
    {DumpOption::DB, "--db", nullptr, nullptr, nullptr,
     "charts in decibels re 1 of the y unit (10 log10 of powers, 20 log10 else);\n"
     "with --html the page starts in decibels", {}},
    {DumpOption::LOG_Y, "--log-y", nullptr, nullptr, nullptr,
     "charts with a logarithmic y axis; with --html the page starts so", {}},
    {DumpOption::LINES, "--lines", nullptr, nullptr, nullptr,
     "draw a waterfall of more than 8 scans as lines, not as a colour map", {}},
    {DumpOption::UNWRAP, "--unwrap", nullptr, nullptr, nullptr,
     "unwrap the phase of complex values (no jumps at -180 and 180 degrees)", {}},
    {DumpOption::SIZE, "--size", nullptr, "WxH", "WxH", "size of each chart in pixels (--svg; default 800x500)", {}},
    {DumpOption::DATA, "--data", nullptr, "N", "a number", "only data header N (from 0) in the charts, the page or the CSV", {}},
    {DumpOption::DELIMITER, "--delimiter", nullptr, "C", "a character",
     "CSV cells separated by C: ',' (the default), ';', '|', or 'tab'", {}},
    {DumpOption::DECIMAL_COMMA, "--decimal-comma", nullptr, nullptr, nullptr,
     "CSV numbers with a decimal comma (0,5), cells then separated by ';'", {}},
    {DumpOption::BOM, "--bom", nullptr, nullptr, nullptr,
     "CSV that starts with a UTF-8 byte order mark, for spreadsheets that need\n"
     "it to read units such as g\u00b2", {}},
    {DumpOption::ALL_POINTS, "--all-points", nullptr, nullptr, nullptr,
     "every point in the CSV and the --values listing, also those\n"
     "outside the measurement's valid range (padding, an extra band)", {}},
    {DumpOption::FORCE, "--force", nullptr, nullptr, nullptr,
     "let an output file replace an existing file (never a FILE read)", {}},
    {DumpOption::HELP, "--help", "-h", nullptr, nullptr, "show this text", {}},
    {DumpOption::VERSION, "--version", nullptr, nullptr, nullptr, "show the program's version", {}},
};

// nqxdump prints its help from the table: no usage lines of the frame's kind.
const char* const kNoUsageLines[] = {nullptr};

}  // namespace

std::span<const DumpOptionEntry> dump_option_table() { return kDumpOptions; }

const frame::Program program = {"nqxdump", kNoUsageLines, 1991, "nqxdump revision B.00.01"};

namespace {

// The width of the help text's lines, and where an option's text starts.
constexpr size_t kHelpWidth = 80;
constexpr size_t kHelpColumn = 15;

std::string option_form(const DumpOptionEntry& option) {
  return std::string(option.name) + (option.value != nullptr ? std::string(" ") + option.value : "");
}

bool is_query(const DumpOptionEntry& option) {
  return option.id == DumpOption::HELP || option.id == DumpOption::VERSION;
}

}  // namespace

frame::CompletionSpec dump_completion(std::vector<std::string> commands) {
  frame::CompletionSpec spec;
  spec.commands = std::move(commands);
  spec.dos_style = false;
  for (const DumpOptionEntry& option : kDumpOptions) {
    spec.options.push_back({option.name, option.value != nullptr, option.completion});
  }
  spec.options.push_back({"--", false, {}});
  spec.names = {{Completion::FILES, "nqx dat"}};
  spec.last_name_repeats = true;
  return spec;
}

std::vector<std::string> dump_help_lines() {
  std::vector<std::string> lines;
  std::string line = "Usage: nqxdump";
  std::vector<std::string> items;
  for (const DumpOptionEntry& option : kDumpOptions) {
    if (!is_query(option)) items.push_back("[" + option_form(option) + "]");
  }
  items.emplace_back("FILE...");
  for (const std::string& item : items) {
    if (line.size() + 1 + item.size() > kHelpWidth) {
      lines.push_back(line);
      line = std::string(kHelpColumn - 1, ' ');
    }
    line += " " + item;
  }
  lines.push_back(line);
  lines.push_back("       nqxdump --help | --version");
  lines.push_back("Lists the records of NQX measurement-data files.");
  lines.push_back("");
  for (const DumpOptionEntry& option : kDumpOptions) {
    std::string text = option.help;
    std::string head = "  " + option_form(option);
    if (head.size() >= kHelpColumn) {  // a long option stands on a line of its own
      lines.push_back(head);
      head.clear();
    }
    head.resize(kHelpColumn, ' ');
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(head + text.substr(at, end - at));
      head = std::string(kHelpColumn, ' ');
      at = end + 1;
    }
  }
  lines.push_back("");
  lines.push_back("A FILE of - reads standard input; every word after -- is a FILE, also one that");
  lines.push_back("begins with -.");
  lines.push_back("Exit status: 0 done (every file sound), 1 an error or a problem, 2 a usage error.");
  return lines;
}

namespace {

using Bytes = std::vector<unsigned char>;

void print_usage_text() {
  for (const std::string& line : dump_help_lines()) std::printf("%s\n", line.c_str());
}

void report(const std::string& file, const std::string& text) {
  report_error(ERR_TEXT, (file + ": " + text).c_str());
}

// Reports why a file cannot be read; the JSON document, if any, holds the
// message too, under the file's name.
void report_unreadable(const std::string& file, JsonWriter* document, const std::string& message) {
  report_error(ERR_TEXT, message.c_str());
  if (document != nullptr) write_file_error_json(*document, file, message);
}

// Reads a whole file; reports the failure and returns false.
bool load_file(const std::string& path, Bytes* bytes, JsonWriter* document) {
  try {
    if (path != "-") {
      *bytes = read_source(path);
    } else if (const char* closed = closed_standard_stream(0)) {
      // /dev/null stands in its place, which would read as an empty file.
      throw Error(error_message(ERR_OPEN, "-", closed));
    } else {
      *bytes = read_source(0, "-");
    }
    return true;
  } catch (const Error& error) {
    report_unreadable(path, document, error.what());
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
  layout.findings.insert(layout.findings.begin(),
                         {false, "records of the older revision, read in the current layout", "", -1, -1});
}

// What --check prints: one line per finding, or that the file is sound. A
// name with a line feed or an escape byte can neither split a line nor reach
// the terminal as a control sequence.
void print_findings(const std::string& file, const LayoutReport& layout) {
  const std::string shown = base::printable_text(file.c_str());
  for (const LayoutFinding& finding : layout.findings) {
    std::printf("%s: %s\n", shown.c_str(), finding_line(finding).c_str());
  }
  if (layout.sound()) std::printf("%s: sound\n", shown.c_str());
}

// The name of FILE's output of `extension`: the path of --svg or --html, or
// under -o DIR the name that output_names gave FILE, with the extension.
struct OutputNames {
  std::string svg, html, json, csv;
};

OutputNames outputs_of(const DumpOptions& options, const std::string& name_in_dir) {
  if (options.output_dir.empty()) return {options.svg_file, options.html_file, "", ""};
  const std::string stem = options.output_dir + "/" + name_in_dir;
  return {stem + ".svg", stem + ".html", stem + ".json", stem + ".csv"};
}

// Writes one output of a file; under -o DIR its folders are made first.
bool write_output(const DumpOptions& options, const std::string& path, const std::function<bool(FILE*)>& write) {
  if (!options.output_dir.empty() && !make_output_folders(options.output_dir, path)) return false;
  return write_output_file(path, options.force, write);
}

// Runs a writer of values that reads them from the file as it goes: a file
// that cannot be read on (cut since it was opened) is reported, and the
// output is not taken.
bool reading_values(const std::function<bool()>& write) {
  try {
    return write();
  } catch (const Error& error) {
    report_error(ERR_TEXT, error.what());
    return false;
  }
}

bool write_chart(const DumpOptions& options, const std::string& path, const std::string& input,
                 const HeldImage& file) {
  return write_output(options, path, [&](FILE* out) {
    return reading_values([&] {
      if (write_svg(out, file, options.chart)) return true;
      report(input, "too many vectors to draw");
      return false;
    });
  });
}

bool write_page(const DumpOptions& options, const std::string& path, const std::string& input,
                const HeldImage& file, const LayoutReport& layout) {
  return write_output(options, path, [&](FILE* out) {
    return reading_values([&] {
      if (write_html(out, file, input, layout, options.chart)) return true;
      report(input, "too many vectors to draw");
      return false;
    });
  });
}

bool write_json(JsonWriter& json, const DumpOptions& options, const std::string& file, const HeldImage& held,
                const LayoutReport& layout) {
  if (!options.show.empty()) {
    write_selected_json(json, held.view(), file, options.show);
    return true;
  }
  return reading_values([&] {
    if (write_file_json(json, held, file, layout, options.values)) return true;
    report(file, "too many vectors to export");
    return false;
  });
}

// The CSV and the JSON of one file, each into its own file in -o DIR.
bool write_exports(const DumpOptions& options, const OutputNames& names, const std::string& file,
                   const HeldImage& image, const LayoutReport& layout) {
  bool done = true;
  if (options.json) {
    done = write_output(options, names.json, [&](FILE* out) {
      JsonWriter json(out);
      write_document_head(json);
      const bool written = write_json(json, options, file, image, layout);
      write_document_end(json);
      return written;
    });
  }
  if (options.csv && layout.sound()) {
    done = write_output(options, names.csv, [&](FILE* out) {
      return reading_values([&] {
        if (write_csv(out, image, options.table)) return true;
        report(file, "too many vectors to export");
        return false;
      });
    }) && done;
  }
  return done;
}

// True when the run lists the records on standard output.
bool lists_records(const DumpOptions& o) {
  return !o.csv && !o.json && o.show.empty() && ((!o.svg && !o.html) || o.values);
}

// Holds a file checked: as much of it as its layout needs, its values left
// in the file (standard input is read whole); reports the failure and
// returns false.
bool hold_input(const std::string& file, HeldImage* held, JsonWriter* document) {
  if (file == "-") {
    Bytes bytes;
    if (!load_file(file, &bytes, document)) return false;
    *held = hold_bytes(std::move(bytes));
    return true;
  }
  try {
    *held = hold_file(file);
    return true;
  } catch (const Error& error) {
    report_unreadable(file, document, error.what());
    return false;
  }
}

// Output that goes nowhere.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// True when the listing, the JSON or --show of a file held in part read
// more of it than its check did: only a damaged file, such as one with an
// extra record among its values, whose shown contents would then be cut.
bool records_reach_further(const HeldImage& held, NqxImage stored, const DumpOptions& options) {
  if (held.source == nullptr) return false;
  bool needed = false;
  NqxImage image = held.view();
  image.needed_more = &needed;
  stored.needed_more = &needed;
  FILE* sink = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
  if (sink == nullptr) return true;
  print_records(sink, stored, "");
  {
    JsonWriter json(sink);
    write_records_json(json, image);
  }
  if (!options.show.empty()) {
    std::string unmatched;
    options.show.print(sink, image, "", false, &unmatched);
  }
  std::fclose(sink);
  return needed;
}

// The layout check alone, as lines or into the JSON document.
int check_file(const std::string& file, JsonWriter* document) {
  HeldImage held;
  if (!hold_input(file, &held, document)) return EXIT_ERROR;
  LayoutReport layout = std::move(held.report);
  if (held.upgraded) note_upgrade(layout);
  if (document != nullptr) {
    write_file_check_json(*document, held.view(), file, layout);
  } else {
    print_findings(file, layout);
  }
  return layout.sound() ? EXIT_FINISHED : EXIT_ERROR;
}

// The records as the file stores them: those of the older revision as
// they are, before they were widened.
NqxImage stored_view(const HeldImage& held) {
  if (!held.upgraded) return held.view();
  return {held.stored_head.data(), held.size - held.shift, static_cast<int32_t>(held.stored_head.size())};
}

// Handles one file held; returns its exit status (0 or 1). Listings after
// the first are set apart by an empty line.
int dump_held(const DumpOptions& options, const std::string& file, const HeldImage& held, const OutputNames& names,
              bool first, JsonWriter* document) {
  const NqxImage image = held.view();
  // Records of the older revision are checked, and their values read, in the
  // current layout, as the reader sees them; the listing shows them as stored.
  const NqxImage stored = stored_view(held);
  LayoutReport layout = held.report;
  if (held.upgraded) note_upgrade(layout);

  // A name with a line feed or an escape byte must neither split a line of
  // the listing nor reach the terminal as a control sequence.
  const std::string shown = base::printable_text(file.c_str());
  if (!has_format_tag(image)) {
    std::string message;
    {
      const ErrorCapture capture;
      report_error(ERR_NOT_NQX, file.c_str());
      message = capture.message();
    }
    report_unreadable(file, document, message);
    return EXIT_ERROR;
  }
  if (lists_records(options)) {
    if (!first) std::printf("\n");
    print_records(stdout, stored, shown.c_str());
    if (options.values && !reading_values([&] {
          print_values(stdout, held, options.all_points);
          return true;
        })) {
      return EXIT_ERROR;
    }
  }
  bool shown_all = true;
  if (!options.show.empty() && !options.json) {
    // With many files each line says whose it is.
    std::string unmatched;
    shown_all = options.show.print(stdout, image, options.files.size() > 1 ? shown + ": " : "", options.plain,
                                   &unmatched);
    if (!shown_all) report(file, "--show '" + unmatched + "': no such field in this file");
  }
  // The JSON describes a damaged file too, as far as it can be read.
  bool exported = true;
  if (document != nullptr) exported = write_json(*document, options, file, held, layout);
  if (!options.output_dir.empty()) exported = write_exports(options, names, file, held, layout) && exported;
  const std::vector<std::string> problems = layout.problems();
  if (!problems.empty()) {
    // Values are exported only from a sound file; the listing shows what it can.
    report_problems(file, problems);
    return EXIT_ERROR;
  }
  if (!exported || !shown_all) return EXIT_ERROR;
  const int only = options.chart.data_header;
  if (only >= 0 && data_header_at(image, static_cast<int16_t>(only)) == nullptr) {
    report(file, "no data header " + std::to_string(only) + " (--data counts from 0)");
    return EXIT_ERROR;
  }
  if (options.csv && options.output_dir.empty() && !reading_values([&] {
        if (write_csv(stdout, held, options.table)) return true;
        report(file, "too many vectors to export");
        return false;
      })) {
    return EXIT_ERROR;
  }
  if (options.svg && !write_chart(options, names.svg, file, held)) return EXIT_ERROR;
  if (options.html && !write_page(options, names.html, file, held, layout)) return EXIT_ERROR;
  return EXIT_FINISHED;
}

int dump_file(const DumpOptions& options, const std::string& file, const OutputNames& names, bool first,
              JsonWriter* document) {
  if (options.check) return check_file(file, document);
  // The records are held and the values read from the file as each output
  // needs them, so that a file of any size takes memory for its head.
  HeldImage held;
  if (!hold_input(file, &held, document)) return EXIT_ERROR;
  if (records_reach_further(held, stored_view(held), options)) {
    try {
      held = hold_bytes(held.source->read_all());
    } catch (const Error& error) {
      report_unreadable(file, document, error.what());
      return EXIT_ERROR;
    }
  }
  return dump_held(options, file, held, names, first, document);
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
    {"--check", "--html"},
    {"--check", "-o"},
    {"--show", "--check"},
    {"--show", "--values"},
    {"--show", "--csv"},
    {"--show", "--svg"},
    {"--show", "--html"},
    {"--plain", "--json"},
    {"--values", "--csv"},
    {"--db", "--log-y"},
};

// Options that shape an output, and the outputs they shape: without one of
// them such an option would do nothing.
const struct {
  const char* option;
  std::vector<const char*> outputs;
} kShapers[] = {
    {"-o", {"--csv", "--json", "--svg", "--html"}},
    {"--db", {"--svg", "--html"}},
    {"--log-y", {"--svg", "--html"}},
    {"--lines", {"--svg", "--html"}},
    {"--unwrap", {"--svg", "--html"}},
    {"--size", {"--svg"}},
    {"--data", {"--svg", "--html", "--csv"}},
    {"--delimiter", {"--csv"}},
    {"--decimal-comma", {"--csv"}},
    {"--bom", {"--csv"}},
    {"--plain", {"--show"}},
    {"--all-points", {"--csv", "--values"}},
};

// "'--svg'", "'--svg' or '--html'", "'--csv', '--json' or '--svg'".
std::string quoted_list(const std::vector<const char*>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += std::string("'") + names[i] + "'";
  }
  return text;
}

bool check_shaped_outputs(const std::vector<std::string>& given, std::string* error) {
  const auto has = [&](const char* option) { return std::find(given.begin(), given.end(), option) != given.end(); };
  for (const auto& shaper : kShapers) {
    if (!has(shaper.option) || std::any_of(shaper.outputs.begin(), shaper.outputs.end(), has)) continue;
    *error = std::string("option '") + shaper.option + "' needs " + quoted_list(shaper.outputs);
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

// The entry of the option that `word` is, alone or with "=ARG" when it takes
// an argument; sets *attached to the ARG, or to null.
const DumpOptionEntry* find_option(const char* word, const char** attached) {
  *attached = nullptr;
  for (const DumpOptionEntry& option : kDumpOptions) {
    if ((option.alias != nullptr && std::strcmp(word, option.alias) == 0) || std::strcmp(word, option.name) == 0) {
      return &option;
    }
    const size_t length = std::strlen(option.name);
    if (option.value != nullptr && std::strncmp(word, option.name, length) == 0 && word[length] == '=') {
      *attached = word + length + 1;
      return &option;
    }
  }
  return nullptr;
}

// Takes the argument of "--name ARG" or "--name=ARG".
bool take_argument(const DumpOptionEntry& option, const char* attached, int argc, const char* const argv[], int* i,
                   std::string* value, std::string* error) {
  if (!value->empty()) {
    *error = std::string("option '") + option.name + "' given twice";
    return false;
  }
  if (attached != nullptr) {
    *value = attached;
  } else if (*i + 1 < argc) {
    *value = argv[++*i];
  }
  if (value->empty()) {
    *error = std::string("option '") + option.name + "' needs " + option.missing;
    return false;
  }
  return true;
}

// True when the options (the words before "--") give -o DIR.
bool gives_output_dir(int argc, const char* const argv[]) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 || std::strncmp(argv[i], "-o=", 3) == 0) return true;
  }
  return false;
}

// The OUT of --svg or --html; with -o DIR (`batch`) there is none, as the
// outputs go into DIR.
bool take_output(const DumpOptionEntry& option, const char* attached, bool batch, int argc, const char* const argv[],
                 int* i, std::string* file, std::string* error) {
  if (!batch) return take_argument(option, attached, argc, argv, i, file, error);
  if (attached == nullptr) return true;
  *error = std::string("option '") + option.name + "' takes no FILE with -o DIR, whose files it writes";
  return false;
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

// The CSV's delimiter: one character that no number and no quoted cell
// holds, or "tab"; ';' by default with a decimal comma.
bool parse_delimiter(const std::string& text, CsvOptions* table, std::string* error) {
  if (text.empty()) {
    if (table->decimal_comma) table->delimiter = ';';
    return true;
  }
  const char c = text == "tab" || text == "\\t" ? '\t' : text.size() == 1 ? text[0] : '\0';
  if (c == '\0' || std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".+-\"'\r\n", c) != nullptr ||
      static_cast<unsigned char>(c) >= 0x7F || (c < ' ' && c != '\t')) {
    *error = "option '--delimiter' takes one character such as ',', ';', '|' or 'tab', not '" + text + "'";
    return false;
  }
  if (c == ',' && table->decimal_comma) {
    *error = "options '--decimal-comma' and '--delimiter ,' cannot be combined: a comma cannot mark both";
    return false;
  }
  table->delimiter = c;
  return true;
}

// True when the run prints a listing, CSV or JSON on standard output.
bool prints_on_standard_output(const DumpOptions& o) {
  return lists_records(o) || ((o.csv || o.json || !o.show.empty()) && o.output_dir.empty());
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
bool may_write_outputs(const DumpOptions& options, const std::vector<OutputNames>& names) {
  std::vector<std::string> outputs;
  for (const OutputNames& n : names) {
    if (options.svg) outputs.push_back(n.svg);
    if (options.html) outputs.push_back(n.html);
    if (options.json && !options.output_dir.empty()) outputs.push_back(n.json);
    if (options.csv && !options.output_dir.empty()) outputs.push_back(n.csv);
    if (options.output_dir.empty()) break;  // --svg FILE and --html FILE are one FILE's
  }
  // What this run prints would change a file it reads or writes.
  for (const std::string& file : options.files) {
    if (standard_output_is(file.c_str())) {
      report_error(ERR_TEXT, ("Standard output is the input file '" + file + "'").c_str());
      return false;
    }
  }
  for (const std::string& output : outputs) {
    if (!names_open_descriptor(output.c_str()) && standard_output_is(output.c_str())) {
      report_error(ERR_TEXT, ("Standard output is the output file '" + output + "'").c_str());
      return false;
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
  std::string size, data, delimiter, show;  // arguments of --size, --data, --delimiter and --show
  const bool batch = gives_output_dir(argc, argv);
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options_ended || word[0] != '-' || std::strcmp(word, "-") == 0) {
      options->files.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_ended = true;
      continue;
    }
    const char* attached = nullptr;
    const DumpOptionEntry* option = find_option(word, &attached);
    if (option == nullptr) {
      *error = std::string("unknown option '") + word + "'";
      return false;
    }
    if (option->id != DumpOption::FORCE && !is_query(*option)) given.emplace_back(option->name);
    std::string* argument = nullptr;
    switch (option->id) {
      case DumpOption::VALUES: options->values = true; break;
      case DumpOption::CHECK: options->check = true; break;
      case DumpOption::CSV: options->csv = true; break;
      case DumpOption::JSON: options->json = true; break;
      case DumpOption::FORCE: options->force = true; break;
      case DumpOption::ALL_POINTS: options->all_points = true; break;
      case DumpOption::DB: options->chart.decibels = true; break;
      case DumpOption::DECIMAL_COMMA: options->table.decimal_comma = true; break;
      case DumpOption::BOM: options->table.bom = true; break;
      case DumpOption::PLAIN: options->plain = true; break;
      case DumpOption::SHOW: argument = &show; break;
      case DumpOption::LOG_Y: options->chart.log_y = true; break;
      case DumpOption::LINES: options->chart.lines = true; break;
      case DumpOption::UNWRAP: options->chart.unwrap = true; break;
      // Of --help and --version the first one given is answered.
      case DumpOption::HELP: options->help = options->help || !options->version; break;
      case DumpOption::VERSION: options->version = options->version || !options->help; break;
      case DumpOption::SVG:
        if (!take_output(*option, attached, batch, argc, argv, &i, &options->svg_file, error)) return false;
        options->svg = true;
        break;
      case DumpOption::HTML:
        if (!take_output(*option, attached, batch, argc, argv, &i, &options->html_file, error)) return false;
        options->html = true;
        break;
      case DumpOption::OUTPUT_DIR: argument = &options->output_dir; break;
      case DumpOption::SIZE: argument = &size; break;
      case DumpOption::DATA: argument = &data; break;
      case DumpOption::DELIMITER: argument = &delimiter; break;
    }
    if (argument != nullptr && !take_argument(*option, attached, argc, argv, &i, argument, error)) return false;
  }
  if (options->help || options->version) return true;
  if (!parse_chart_arguments(size, data, &options->chart, error)) return false;
  options->table.only = options->chart.data_header;
  options->table.all_points = options->all_points;
  if (!parse_delimiter(delimiter, &options->table, error)) return false;
  if (!show.empty() && !FieldSelection::parse(show, &options->show, error)) return false;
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
  if (options->files.size() > 1 && !to_directory) {
    for (const std::string& option : given) {
      if (option == "--csv" || option == "--svg" || option == "--html") {
        *error = "option '" + option + "' takes one FILE; give -o DIR for many";
        return false;
      }
    }
  }
  return true;
}

namespace {

// Handles every file; returns the exit status.
int dump_files(const DumpOptions& options) {
  std::vector<OutputNames> names;
  const std::vector<std::string> in_dir = output_names(options.files);
  for (const std::string& name : in_dir) names.push_back(outputs_of(options, name));
  if (!may_write_outputs(options, names)) return EXIT_ERROR;
  int status = EXIT_FINISHED;
  JsonWriter json(stdout);
  const bool document = options.json && options.output_dir.empty();
  if (document) write_document_head(json);
  for (size_t i = 0; i < options.files.size(); ++i) {
    if (dump_file(options, options.files[i], names[i], i == 0, document ? &json : nullptr) != EXIT_FINISHED) {
      status = EXIT_ERROR;
    }
  }
  if (document) write_document_end(json);
  return status;
}

}  // namespace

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
    std::printf("%s\n", version_line().c_str());
  } else {
    status = dump_files(options);
  }
  if (!sync_output_folders()) status = EXIT_ERROR;
  if (!standard_output_written()) {
    report_error(ERR_WRITE, "standard output");
    return EXIT_ERROR;
  }
  return status;
}

}  // namespace nqxdump
