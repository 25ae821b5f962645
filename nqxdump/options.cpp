#include "nqxdump/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace nqxdump {

using frame::Completion;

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
     "column ids, a row of units, a row of labels to read (channel,\n"
     "vector, scan), one row per point", {}},
    {DumpOption::JSON, "--json", nullptr, nullptr, nullptr,
     "write the FILEs as one JSON document to standard output: names,\n"
     "sizes, directories, every record's fields, the check result\n"
     "(the schema: share/nqx/nqxdump.schema.json)", {}},
    {DumpOption::SHOW, "--show", nullptr, "LIST", "a LIST",
     "print only the fields that LIST names, one per line: record.field\n"
     "(measurement.span,channel.point_number), record.N.field for one of a\n"
     "list, a record alone for all its fields; with --json as a document", {}},
    {DumpOption::PLAIN, "--plain", nullptr, nullptr, nullptr,
     "print the values of --show alone, without their names; the CSV\n"
     "without its row of labels (the ids and units only, for scripts)", {}},
    {DumpOption::SUMMARY, "--summary", nullptr, nullptr, nullptr,
     "one line per FILE: its data sets, each with its label, kind, points,\n"
     "scans, x range and unit and y unit, and its time (with --json one\n"
     "object per FILE); a damaged or unreadable FILE's line says so and\n"
     "why", {}},
    {DumpOption::OUTPUT_DIR, "-o", nullptr, "DIR", "a DIR",
     "write the CSV, JSON, SVG or page of each FILE into DIR (--svg and\n"
     "--html then take no OUT), named as FILE's path from the folder of\n"
     "all FILEs with .csv, .json, .svg or .html added", {Completion::DIRECTORIES, nullptr}},
    {DumpOption::SVG, "--svg", nullptr, "OUT", "a FILE",
     "draw the values of one FILE as SVG charts into OUT (- for standard\n"
     "output), one per data header",
     {Completion::FILES, "svg"}},
    {DumpOption::HTML, "--html", nullptr, "OUT", "a FILE",
     "write a page to explore one FILE into OUT: charts with zoom, readout\n"
     "and a linear / log / dB switch, colour maps of waterfalls, the check\n"
     "result, the headers; a file of more than 8 MiB of values is reduced\n"
     "to what the page can show (a page of a slice holds every value)", {Completion::FILES, "html"}},
    {DumpOption::DB, "--db", nullptr, nullptr, nullptr,
     "charts in decibels re the reference of the quantity: 20 uPa, 1 um/s^2,\n"
     "1 nm/s, 1 pm, else 1 of the y unit; squared for powers (10 log10 of\n"
     "powers, 20 log10 else); with --html the page starts in decibels", {}},
    {DumpOption::DB_REF, "--db-ref", nullptr, "VALUE", "a number",
     "decibels re VALUE of the y unit's amplitude (squared for powers)", {}},
    {DumpOption::LOG_Y, "--log-y", nullptr, nullptr, nullptr,
     "charts with a logarithmic y axis; with --html the page starts so", {}},
    {DumpOption::LINES, "--lines", nullptr, nullptr, nullptr,
     "draw a waterfall of more than 8 scans as lines, not as a colour map", {}},
    {DumpOption::UNWRAP, "--unwrap", nullptr, nullptr, nullptr,
     "unwrap the phase of complex values (no jumps at -180 and 180 degrees)", {}},
    {DumpOption::SIZE, "--size", nullptr, "WxH", "WxH", "size of each chart in pixels (--svg; default 800x500)", {}},
    {DumpOption::DATA, "--data", nullptr, "N", "a number", "only data header N (from 0) in the charts, the page or the CSV", {}},
    {DumpOption::SCANS, "--scans", nullptr, "A:B", "A:B",
     "only scans A to B (from 0; A: to the last, :B from the first, N one\n"
     "scan) in --values, the CSV, the charts and the page", {}},
    {DumpOption::POINTS, "--points", nullptr, "A:B", "A:B",
     "only points A to B (from 0; A:, :B, N as for --scans) of the points\n"
     "shown, in --values, the CSV, the charts and the page", {}},
    {DumpOption::X_RANGE, "--x-range", nullptr, "LO:HI", "LO:HI",
     "only the points whose x value lies from LO to HI in the x unit\n"
     "(LO: or :HI open), in --values, the CSV, the charts and the page", {}},
    {DumpOption::DELIMITER, "--delimiter", nullptr, "C", "a character",
     "CSV cells separated by C: ',' (the default), ';', '|', or 'tab'",
     {Completion::WORDS, ", \\; \\| tab"}},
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


bool DumpOptions::lists_records() const {
  return !csv && !json && show.empty() && !summary && ((!svg && !html) || values);
}

bool DumpOptions::prints_on_standard_output() const {
  return lists_records() || summary || ((csv || json || !show.empty()) && output_dir.empty());
}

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
    {"--summary", "--check"},
    {"--summary", "--values"},
    {"--summary", "--csv"},
    {"--summary", "--svg"},
    {"--summary", "--html"},
    {"--summary", "--show"},
    {"--summary", "-o"},
};

// Options that shape an output, and the outputs they shape: without one of
// them such an option would do nothing.
const struct {
  const char* option;
  std::vector<const char*> outputs;
} kShapers[] = {
    {"-o", {"--csv", "--json", "--svg", "--html"}},
    {"--db", {"--svg", "--html"}},
    {"--db-ref", {"--svg", "--html"}},
    {"--log-y", {"--svg", "--html"}},
    {"--lines", {"--svg", "--html"}},
    {"--unwrap", {"--svg", "--html"}},
    {"--size", {"--svg"}},
    {"--data", {"--svg", "--html", "--csv"}},
    {"--delimiter", {"--csv"}},
    {"--decimal-comma", {"--csv"}},
    {"--bom", {"--csv"}},
    {"--plain", {"--show", "--csv"}},
    {"--all-points", {"--csv", "--values"}},
    {"--scans", {"--values", "--csv", "--svg", "--html"}},
    {"--points", {"--values", "--csv", "--svg", "--html"}},
    {"--x-range", {"--values", "--csv", "--svg", "--html"}},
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
// --svg and --html take an OUT only when no option word (before "--") is
// -o DIR, wherever on the line it stands.
bool gives_output_dir(int argc, const char* const argv[]) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* attached = nullptr;
    const DumpOptionEntry* option = find_option(argv[i], &attached);
    if (option != nullptr && option->id == DumpOption::OUTPUT_DIR) return true;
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

// --db-ref VALUE: a positive finite number ("2e-5", "1e-6").
bool parse_db_reference(const std::string& text, ChartOptions* chart, std::string* error) {
  double value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  if (read.ec != std::errc() || read.ptr != end || !(value > 0) || !std::isfinite(value)) {
    *error = "option '--db-ref' takes a positive number such as 2e-5, not '" + text + "'";
    return false;
  }
  chart->db_reference = value;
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

// The arguments that are read once every word is, and the options given that
// ask for something, in the order given (the checks name them so).
struct Words {
  std::vector<std::string> given;
  std::string size, data, delimiter, show, db_ref;  // arguments of --size, --data, --delimiter, --show, --db-ref
  std::string scans, points, x_range;                // and of --scans, --points, --x-range
};

// Sets what `option` asks for and takes its argument, if any.
bool take_option(const DumpOptionEntry& option, const char* attached, bool batch, int argc, const char* const argv[],
                 int* i, DumpOptions* options, Words* words, std::string* error) {
  std::string* argument = nullptr;
  switch (option.id) {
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
    case DumpOption::SUMMARY: options->summary = true; break;
    case DumpOption::SCANS: argument = &words->scans; break;
    case DumpOption::POINTS: argument = &words->points; break;
    case DumpOption::X_RANGE: argument = &words->x_range; break;
    case DumpOption::SHOW: argument = &words->show; break;
    case DumpOption::LOG_Y: options->chart.log_y = true; break;
    case DumpOption::LINES: options->chart.lines = true; break;
    case DumpOption::UNWRAP: options->chart.unwrap = true; break;
    // Of --help and --version the first one given is answered.
    case DumpOption::HELP: options->help = options->help || !options->version; break;
    case DumpOption::VERSION: options->version = options->version || !options->help; break;
    case DumpOption::SVG:
      options->svg = true;
      return take_output(option, attached, batch, argc, argv, i, &options->svg_file, error);
    case DumpOption::HTML:
      options->html = true;
      return take_output(option, attached, batch, argc, argv, i, &options->html_file, error);
    case DumpOption::OUTPUT_DIR: argument = &options->output_dir; break;
    case DumpOption::SIZE: argument = &words->size; break;
    case DumpOption::DATA: argument = &words->data; break;
    case DumpOption::DB_REF: argument = &words->db_ref; break;
    case DumpOption::DELIMITER: argument = &words->delimiter; break;
  }
  return argument == nullptr || take_argument(option, attached, argc, argv, i, argument, error);
}

// The arguments read and the checks made once every word is read.
bool finish_options(const Words& words, DumpOptions* options, std::string* error) {
  if (!parse_chart_arguments(words.size, words.data, &options->chart, error)) return false;
  if (!words.db_ref.empty() && !parse_db_reference(words.db_ref, &options->chart, error)) return false;
  options->table.only = options->chart.data_header;
  options->table.all_points = options->all_points;
  options->table.labels = !options->plain;
  if (!parse_delimiter(words.delimiter, &options->table, error)) return false;
  Slice& slice = options->slice;
  if (!words.scans.empty() && !parse_index_range("--scans", words.scans, &slice.first_scan, &slice.last_scan, error)) {
    return false;
  }
  if (!words.points.empty() &&
      !parse_index_range("--points", words.points, &slice.first_point, &slice.last_point, error)) {
    return false;
  }
  if (!words.x_range.empty() && !parse_x_range(words.x_range, &slice.x_low, &slice.x_high, error)) return false;
  options->chart.slice = slice;
  options->table.slice = slice;
  if (!words.show.empty() && !FieldSelection::parse(words.show, &options->show, error)) return false;
  if (!check_conflicts(words.given, error)) return false;
  if (options->files.empty()) {
    *error = "no FILE given";
    return false;
  }
  if (!check_shaped_outputs(words.given, error)) return false;
  const bool to_directory = !options->output_dir.empty();
  if (options->csv && options->json && !to_directory) {
    *error = "options '--csv' and '--json' both write to standard output; give -o DIR";
    return false;
  }
  if (options->files.size() > 1 && !to_directory) {
    for (const std::string& option : words.given) {
      if (option == "--csv" || option == "--svg" || option == "--html") {
        *error = "option '" + option + "' takes one FILE; give -o DIR for many";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool parse_dump_options(int argc, const char* const argv[], DumpOptions* options, std::string* error) {
  *options = DumpOptions{};
  Words words;
  const bool batch = gives_output_dir(argc, argv);
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options_ended || word[0] != '-' || std::strcmp(word, "-") == 0) {
      options->files.emplace_back(word);
    } else if (std::strcmp(word, "--") == 0) {
      options_ended = true;
    } else {
      const char* attached = nullptr;
      const DumpOptionEntry* option = find_option(word, &attached);
      if (option == nullptr) {
        *error = std::string("unknown option '") + word + "'";
        return false;
      }
      if (option->id != DumpOption::FORCE && !is_query(*option)) words.given.emplace_back(option->name);
      if (!take_option(*option, attached, batch, argc, argv, &i, options, &words, error)) return false;
    }
  }
  if (options->help || options->version) return true;
  return finish_options(words, options, error);
}

}  // namespace nqxdump
