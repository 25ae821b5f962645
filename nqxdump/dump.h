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
