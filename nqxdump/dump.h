// The nqxdump command: options, and the run over the files it names.
#pragma once

#include <string>
#include <vector>

#include "frame/program.h"
#include "nqxdump/svg.h"

namespace nqxdump {

struct DumpOptions {
  bool values = false;  // --values
  bool check = false;   // --check
  bool csv = false;     // --csv
  bool json = false;    // --json
  bool all_points = false;  // --all-points: the CSV and --values also outside the valid range
  bool force = false;   // --force: an output file may replace an existing file
  bool help = false;    // --help
  bool version = false; // --version
  std::string svg;      // --svg FILE; empty when not asked for
  std::string html;     // --html FILE; empty when not asked for
  std::string output_dir;  // -o DIR: CSV and JSON into DIR, one file each per FILE
  ChartOptions chart;   // --db, --log-y, --size WxH, --data N
  std::vector<std::string> files;
};

// Reads GNU-style options ("--svg FILE" or "--svg=FILE", "--" ends the
// options). Returns false with the text of a usage error: an unknown or
// repeated option, a missing argument, options that ask for things that
// cannot be done together, or a wrong number of files.
bool parse_dump_options(int argc, const char* const argv[], DumpOptions* options,
                        std::string* error);

extern const char* const dump_usage_lines[];  // ended by a null entry

// nqxdump's name (at the head of every error line) and its usage lines.
extern const frame::Program program;

// Runs the command; returns the exit status: 0 done and every file sound, 1 an
// error or a problem in a file, 2 a usage error.
int run_dump(int argc, const char* const argv[]);

}  // namespace nqxdump
