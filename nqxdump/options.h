// nqxdump's command line: the one option table that its parser, its help text
// and its shell completion are made from, the options of a run as a value, and
// the one parse that makes them, with its checks of what cannot go together.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "frame/completion.h"
#include "frame/program.h"
#include "nqxdump/csv.h"
#include "nqxdump/field_selection.h"
#include "nqxdump/svg.h"

namespace nqxdump {

struct DumpOptions {
  bool values = false;  // --values
  bool check = false;   // --check
  bool csv = false;     // --csv
  bool json = false;    // --json
  bool all_points = false;  // --all-points: the CSV and --values also outside the valid range
  FieldSelection show;  // --show LIST; empty when not asked for
  bool plain = false;   // --plain: the values of --show alone; the CSV without its labels
  bool force = false;   // --force: an output file may replace an existing file
  bool help = false;    // --help
  bool version = false; // --version
  bool svg = false;      // --svg
  bool html = false;     // --html
  std::string svg_file;  // --svg FILE; empty with -o DIR
  std::string html_file; // --html FILE; empty with -o DIR
  // -o DIR: each output of each FILE into DIR, under FILE's path from the
  // folder that holds all FILEs; --svg and --html then take no FILE.
  std::string output_dir;
  ChartOptions chart;   // --db, --log-y, --lines, --unwrap, --size WxH, --data N
  CsvOptions table;     // --delimiter C, --decimal-comma, --bom; --data N
  Slice slice;          // --scans A:B, --points A:B, --x-range LO:HI (also in chart and table)
  bool summary = false; // --summary: one line (or JSON object) per FILE
  std::vector<std::string> files;

  // The run lists the records on standard output.
  bool lists_records() const;
  // The run prints a listing, CSV or JSON on standard output.
  bool prints_on_standard_output() const;
  // The JSON of every FILE goes to standard output as one document.
  bool writes_json_document() const { return json && output_dir.empty(); }
};

// Reads GNU-style options ("--svg FILE" or "--svg=FILE", "--" ends the
// options). Returns false with the text of a usage error: an unknown or
// repeated option, a missing argument, options that ask for things that
// cannot be done together, or a wrong number of files.
bool parse_dump_options(int argc, const char* const argv[], DumpOptions* options, std::string* error);

enum class DumpOption {
  VALUES, CHECK, CSV, JSON, SHOW, PLAIN, SUMMARY, OUTPUT_DIR, SVG, HTML, DB, DB_REF, LOG_Y, LINES, UNWRAP, SIZE,
  DATA, SCANS, POINTS, X_RANGE, DELIMITER, DECIMAL_COMMA, BOM, ALL_POINTS, FORCE, HELP, VERSION
};

struct DumpOptionEntry {
  DumpOption id;
  const char* name;     // "--svg"
  const char* alias;    // another spelling ("-h"), or null
  const char* value;    // its argument as the help text names it ("FILE"); null without one
  const char* missing;  // the argument as the error for a missing one names it ("a FILE")
  const char* help;     // its text in the help, lines split at line feeds
  frame::Completion completion;  // of the argument
};

std::span<const DumpOptionEntry> dump_option_table();

// The text of --help, made from the table.
std::vector<std::string> dump_help_lines();

// nqxdump's shell completion, made from the table.
frame::CompletionSpec dump_completion(std::vector<std::string> commands);

// nqxdump's name (at the head of every error line) and its usage lines.
extern const frame::Program program;

}  // namespace nqxdump
