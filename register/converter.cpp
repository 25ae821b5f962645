#include "register/converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/interruption.h"
#include "base/output_file.h"
#include "frame/command_line.h"
#include "frame/converter_options.h"
#include "frame/errors.h"
#include "frame/listing.h"
#include "frame/options.h"
#include "frame/program.h"
#include "frame/source_file.h"
#include "frame/standard_streams.h"
#include "register/entry.h"
#include "register/listing.h"
#include "register/reader.h"
#include "register/state.h"
#include "register/writing.h"

namespace reg {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

// A decimal integer read in full: its sign, its low 16 bits, and its magnitude
// up to a cap that is above every value compared with.
struct ParsedInteger {
  bool negative = false;
  uint16_t low_bits = 0;
  uint64_t magnitude = 0;  // capped at kMagnitudeCap
};
constexpr uint64_t kMagnitudeCap = 1000000;

ParsedInteger read_integer(const char* text) {
  ParsedInteger value;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+' || *text == '-') value.negative = *text++ == '-';
  uint16_t low = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    low = static_cast<uint16_t>(low * 10u + digit);
    value.magnitude = std::min<uint64_t>(value.magnitude * 10 + digit, kMagnitudeCap);
  }
  value.low_bits = value.negative ? static_cast<uint16_t>(0u - low) : low;
  return value;
}

bool integer_equals(const ParsedInteger& value, uint64_t wanted) {
  return value.magnitude == wanted && (!value.negative || wanted == 0);
}

bool integer_fits_16_bits(const ParsedInteger& value) {
  return value.magnitude <= (value.negative ? 32768u : 32767u);
}

bool integer_is_direction(const ParsedInteger& value) {
  return (!value.negative || value.magnitude == 0) && is_direction(static_cast<int32_t>(value.magnitude));
}

// --- names ------------------------------------------------------------------

// The path of an output name inside the run's directory.
std::string in_directory(const RegisterRun& run, const char* output_name) {
  const std::string& directory = run.options.directory;
  const bool bare = directory.empty() || directory.back() == '/';
  return bare ? directory + output_name : directory + "/" + output_name;
}

// destination_name becomes the output name inside the run's directory.
void place_in_directory(RegisterRun& run, const char* output_name) {
  const std::string path = in_directory(run, output_name);
  if (path.size() >= sizeof run.destination_name)
    fatal_error(ERR_TEXT, ("Output directory '" + run.options.directory + "' makes too long a path").c_str());
  std::memcpy(run.destination_name, path.c_str(), path.size() + 1);
}

// Standard output must be neither the source nor a file the run writes;
// tested before anything is printed. The outputs are known beforehand from
// a seekable source, and otherwise as each entry comes (see before_listing).
void refuse_standard_output(RegisterRun& run) {
  refuse_standard_output_as(run.source_path, "source");
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return;
  // The open source can be positioned (a pipe has been read into memory), so
  // its entries are walked through it.
  const std::vector<std::string> names = first_scan_output_names(run.source_file);
  for (const std::string& name : names) refuse_standard_output_as(in_directory(run, name.c_str()).c_str(), "output");
}

// Before an entry is listed, its output must not be standard output either
// (for a source that could not be walked beforehand).
void before_listing(void* context, const RegisterEntry& entry) {
  const RegisterRun& run = *static_cast<const RegisterRun*>(context);
  char output_name[REGISTER_OUTPUT_NAME_SIZE];
  if (scan_number(entry.entry_name) == 1 && register_output_name(entry.file_header, output_name))
    refuse_standard_output_as(in_directory(run, output_name).c_str(), "output");
}

// --- the file of a register -----------------------------------------------

// A temporary file takes its head once, when it is complete.
ScanOutput scan_output(RegisterRun& run) {
  return ScanOutput{run.output.stream(), run.destination_name, &run.output_failed, run.output.is_replacement(),
                    &run.pending};
}

[[noreturn]] void output_error(RegisterRun& run) {
  run.output_failed = true;
  fatal_error(ERR_FILE, run.destination_name);
}

// The file holds its last complete scan: what it is put in place as.
void keep_complete_scan(RegisterRun& run, int scan, int values_per_point) {
  run.last_scan = scan;
  std::memcpy(run.complete_head, run.image.head, sizeof run.complete_head);
  run.complete_size = scan_values_position(run.records, values_per_point, scan + 1);
}

// Puts the register's file in place as after its last complete scan: the
// values still gathered are written, its head is written once, with the final counts (a device got scan 1's with
// scan 1), then the file is synced once and takes its name (the folder is
// synced at the end of the run). `cut` first drops what an unfinished scan
// wrote behind the complete ones.
void publish_output(RegisterRun& run, bool cut) {
  FILE* file = run.output.stream();
  const bool replacement = run.output.is_replacement();
  write_pending_values(scan_output(run));
  if (cut && replacement && ftruncate(fileno(file), run.complete_size) != 0) output_error(run);
  if (replacement || run.last_scan > 1) write_head(scan_output(run), run.complete_head);
  if (!run.output.commit(run.folders)) {
    run.output_failed = true;
    // A write that did not complete is a file error of the register's file.
    OutputFailure failure = run.output.failure();
    if (failure.code == ERR_WRITE) failure.code = ERR_FILE;
    fatal_output_failure(failure);
  }
  std::vector<std::string>& written = run.written;
  if (std::find(written.begin(), written.end(), run.destination_name) == written.end())
    written.emplace_back(run.destination_name);
}

// The previous register's file is complete.
void finish_output(RegisterRun& run) {
  if (run.output.is_open()) publish_output(run, false);
  run.last_scan = 0;
}

// The tests before a scan-1 entry's file is opened, in their order.
void check_first_scan(RegisterRun& run, const RegisterEntry& entry) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  char output_name[REGISTER_OUTPUT_NAME_SIZE];
  if (!register_output_name(entry.file_header, output_name))
    fatal_message("Entry '%s' gives no plain file name for its output", message_name(entry.entry_name, name));
  place_in_directory(run, output_name);
  const int32_t points = register_point_count(entry);
  if (points < 0 || points > INT16_MAX)
    fatal_message("Entry '%s' has a point count that an NQX file cannot hold", message_name(entry.entry_name, name));
  if (!run.options.overwrite && is_disk_file(run.destination_name)) fatal_error(ERR_EXISTS, run.destination_name);
  if (same_file(run.destination_name, run.source_path)) fatal_error(ERR_SAME_NAME);
}

void convert_first_scan(RegisterRun& run, const RegisterEntry& entry, int values_per_point) {
  // The previous register's file is complete, whatever happens now.
  finish_output(run);
  check_first_scan(run, entry);
  // Without /O a file that appears under the name while the file is written
  // is not replaced either.
  run.output_failed = false;
  run.pending.size = 0;
  if (!run.output.open(run.destination_name, run.options.overwrite)) fatal_output_failure(run.output.failure());
  // Every record block and every scan is written whole, so a buffer would only
  // split them; unbuffered, each is one write.
  std::setvbuf(run.output.stream(), nullptr, _IONBF, 0);
  write_register_output(&run.records, entry, 1, values_per_point, run.options.channels, &run.image, &run.listing,
                        scan_output(run));
  check_standard_output();
  run.first_scan_data_length = le_u16(&entry.graph_header.data_length);
  run.first_scan_values_per_point = values_per_point;
  keep_complete_scan(run, 1, values_per_point);
}

// --- later scans ----------------------------------------------------------

// The tests that a later scan continues the file of the last scan-1 entry.
void check_later_scan(const RegisterRun& run, const RegisterEntry& entry, int scan, int values_per_point) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  message_name(entry.entry_name, name);
  if (run.last_scan == 0) fatal_message("Entry '%s' is a later scan without a first scan before it", name);
  if (scan != run.last_scan + 1)
    fatal_message("Entry '%s' is not scan %d of '%s'", name, run.last_scan + 1, run.destination_name);
  if (le_u16(&entry.graph_header.data_length) != run.first_scan_data_length ||
      values_per_point != run.first_scan_values_per_point)
    fatal_message("Entry '%s' does not match the points of '%s'", name, run.destination_name);
}

void convert_later_scan(RegisterRun& run, const RegisterEntry& entry, int scan, int values_per_point) {
  check_later_scan(run, entry, scan, values_per_point);
  write_register_output(&run.records, entry, scan, values_per_point, run.options.channels, &run.image, &run.listing,
                        scan_output(run));
  check_standard_output();
  keep_complete_scan(run, scan, values_per_point);
}

// Frees the entry's arrays and closes the source. A register's file whose
// writing failed is removed (an existing file of its name stays as it was);
// one whose source failed in a later scan is put in place as after the scan
// before, as a finished waterfall is. The folders that took names are synced.
void release_run(RegisterRun& run) {
  free_entry_arrays(&run.entry);
  if (run.source_file != nullptr) std::fclose(run.source_file);
  run.source_file = nullptr;
  if (run.output.is_open() && !run.output_failed && run.last_scan > 0) {
    // The run's error line has been printed: a failure here adds none, and
    // the file is then not put in place.
    const ErrorCapture quiet;
    try {
      publish_output(run, true);
    } catch (const ProgramExit&) {
    }
  }
  run.output.discard();
  OutputFailure failure;
  if (run.options.sync_folder && !run.folders.sync(&failure)) {
    // Best effort after an error line; a finished run has synced them already.
  }
}

// --- the walk -------------------------------------------------------------

void convert_entries(RegisterRun& run) {
  RegisterFileReader reader{run.source_file, run.source_name, 0};
  reader.listing = &run.listing;
  reader.before_listing = before_listing;
  reader.context = &run;
  while (next_entry(&reader, &run.entry) == entry_read) {
    const int values = values_per_point(run.entry);
    const int scan = scan_number(run.entry.entry_name);
    if (scan == 1) {
      convert_first_scan(run, run.entry, values);
    } else {
      convert_later_scan(run, run.entry, scan, values);
    }
    free_entry_arrays(&run.entry);
  }
}

std::unique_ptr<RegisterRun> make_run(Options options) {
  auto run = std::make_unique<RegisterRun>();
  run->options = std::move(options);
  run->source_name = run->options.source.c_str();
  run->source_path = run->options.source_is_standard_input ? "/dev/stdin" : run->source_name;
  run->listing.show_headers = run->options.show_headers;
  run->listing.show_data = run->options.show_data;
  return run;
}

void convert_source(RegisterRun& run) {
  if (run.source_name[0] == '\0') fatal_error(ERR_OPEN, run.source_name, "the file name is empty");
  run.source_file = open_source(run.source_name, run.options.source_is_standard_input,
                                {REGISTER_LARGEST_FILE, "a register file"});
  // The entries are read in order, mostly without seeks: large reads.
  std::setvbuf(run.source_file, run.source_buffer, _IOFBF, sizeof run.source_buffer);
  refuse_standard_output(run);
  print_source_line(run.listing, run.source_name);
  convert_entries(run);
  check_standard_output();
  finish_output(run);
  OutputFailure failure;
  if (run.options.sync_folder && !run.folders.sync(&failure)) fatal_output_failure(failure);
}

}  // namespace

void apply_point_option(ChannelSettings* settings, const char* argument) {
  if (argument == nullptr) return;
  const ParsedInteger channel_value = read_integer(argument);
  int channel = 0;
  if (integer_equals(channel_value, 0)) {
    channel = 0;
  } else if (integer_equals(channel_value, 1)) {
    channel = 1;
  } else {
    return;
  }
  const char* comma = std::strchr(argument, ',');
  if (comma == nullptr) return;
  const ParsedInteger point = read_integer(comma + 1);
  if (!integer_fits_16_bits(point)) {
    const char* end = std::strchr(comma + 1, ',');
    const std::string typed(comma + 1, end != nullptr ? end : comma + 1 + std::strlen(comma + 1));
    file_names_error("Point number '" + typed + "' in /P:" + argument + " is outside -32768 to 32767");
  }
  settings->point_number[channel] = static_cast<int16_t>(point.low_bits);
  comma = std::strchr(comma + 1, ',');
  if (comma == nullptr) return;
  const ParsedInteger direction = read_integer(comma + 1);
  settings->direction[channel] =
      integer_is_direction(direction) ? static_cast<int16_t>(direction.magnitude) : static_cast<int16_t>(0);
}

const NameEntry kNames[] = {
    {"<sfile>", "Input KV 4710D data file", "standard input", {Completion::FILES, "dat"}},
};

// What /P completes, field by field: the channels 0 and 1, any point, and the
// direction codes ("0 1,,0 1 2 ... 9").
constexpr auto kPointFields = [] {
  static_assert(NQX_DIRECTION_NONE == 0 && NQX_DIRECTION_TZ <= 9, "one digit per direction code");
  std::array<char, 5 + 2 * (NQX_DIRECTION_TZ + 1)> text{'0', ' ', '1', ',', ','};
  size_t at = 5;
  for (int code = NQX_DIRECTION_NONE; code <= NQX_DIRECTION_TZ; ++code) {
    if (code > NQX_DIRECTION_NONE) text[at++] = ' ';
    text[at++] = static_cast<char>('0' + code);
  }
  return text;
}();

constexpr auto kOptions = frame::converter_options(
    OptionEntry{'P', ':', "<c,p,d>", "Set point and direction for a channel", {Completion::FIELDS, kPointFields.data()}});

const char* const kDescription[] = {
    "\nConvert data from the KV 4710D source data file and put results in",
    "the destination NQX file.  The destination NQX filename is chosen based",
    "on the register value that was used in the KV 4710D and is of the form",
    "<register number>.DAT.  (for example 1.DAT)",
    "\nWhen setting point and direction (/P), <c> is the channel number (0 or 1),",
    "<p> is the point number and <d> is the direction where:  0 = NONE",
    "\t1 = X\t\t2 = Y\t\t3 = Z",
    "\t4 = Radial\t5 = Theta\t6 = Phi",
    "\t7 = TX\t\t8 = TY\t\t9 = TZ",
};

const OptionTable option_table = {kNames, kOptions, kDescription};

const frame::Program program = {"10TONQX", nullptr, 1991, "10TONQX revision B.00.01", &option_table};

Options parse_options(int argc, const char* const argv[]) {
  Options options;
  bool has_source = false;
  OptionScan scan;
  for (;;) {
    const int16_t c = next_option(&scan, argc, argv);
    if (c == -1) break;
    switch (c) {
      case 'P': apply_point_option(&options.channels, scan.argument); break;
      case 0:
        // A second name shows the usage screen; a lone "/" names nothing.
        if (has_source) file_names_error(name_too_many(scan));
        if (scan.argument != nullptr) {
          options.source = scan.argument;
          options.source_is_standard_input = std::strcmp(scan.argument, "-") == 0;
          has_source = true;
        }
        break;
      default: take_converter_option(scan, c, &options);
    }
  }
  if (!has_source) file_names_error("a source file name is missing");
  return options;
}

int run(Options options, std::vector<std::string>* written) {
  const ProgramScope scope(program);
  interruption_subject("converting", options.source.c_str());
  const std::unique_ptr<RegisterRun> run = make_run(std::move(options));
  int status = EXIT_FINISHED;
  try {
    convert_source(*run);
  } catch (const ProgramExit& exit) {
    std::fflush(stdout);
    status = exit.status;
  }
  release_run(*run);
  if (written != nullptr) *written = run->written;
  return status;
}

int run_command_line(int argc, const char* const argv[]) {
  return frame::run_command_line(program, argc, argv, parse_options, [](Options options) { return run(std::move(options)); });
}

}  // namespace reg
