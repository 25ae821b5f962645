#include "register/converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/command_line.h"
#include "frame/errors.h"
#include "frame/interruption.h"
#include "frame/options.h"
#include "frame/output_file.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "register/entry.h"
#include "register/listing.h"
#include "register/state.h"
#include "register/writing.h"

namespace reg {

using namespace frame;
using namespace nqx;

RegisterRun register_run;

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
  return value.magnitude <= 9 && (!value.negative || value.magnitude == 0);
}

// --- first scans ----------------------------------------------------------

// destination_name becomes the output name inside the run's directory.
void place_in_directory(const char* output_name) {
  const std::string& directory = register_run.options.directory;
  const bool bare = directory.empty() || directory.back() == '/';
  const std::string path = bare ? directory + output_name : directory + "/" + output_name;
  if (path.size() >= sizeof register_run.destination_name)
    fatal_error(ERR_TEXT, ("Output directory '" + directory + "' makes too long a path").c_str());
  std::memcpy(register_run.destination_name, path.c_str(), path.size() + 1);
}

// The tests before a scan-1 entry's file is opened, in their order.
void check_first_scan(const RegisterEntry& entry) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  char output_name[REGISTER_OUTPUT_NAME_SIZE];
  if (!register_output_name(entry.file_header, output_name))
    fatal_message("Entry '%s' gives no plain file name for its output", message_name(entry.entry_name, name));
  place_in_directory(output_name);
  const int32_t points = register_point_count(entry);
  if (points < 0 || points > INT16_MAX)
    fatal_message("Entry '%s' has a point count that an NQX file cannot hold", message_name(entry.entry_name, name));
  if (!register_run.options.overwrite && is_disk_file(register_run.destination_name)) fatal_error(ERR_EXISTS, register_run.destination_name);
  if (same_file(register_run.destination_name, register_run.source_name)) fatal_error(ERR_SAME_NAME);
}

// The register's file is complete: after later scans its head is written and
// what they added is synced (scan 1 was synced when the file took its name);
// its stream is closed.
void close_output() {
  FILE* file = register_run.output.stream;
  if (file != nullptr && register_run.last_scan > 1) {
    write_current_head(file, register_run.destination_name);
    if (fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) fatal_error(ERR_FILE, register_run.destination_name);
    register_run.backup.pending = false;
    interruption_forget_rollback();
  }
  if (!output_close(&register_run.output)) fatal_error(ERR_FILE, register_run.destination_name);
}

// The previous register's file is complete.
void close_previous_output() {
  register_run.has_first_scan = false;
  close_output();
}

void convert_first_scan(const RegisterEntry& entry, int values_per_point) {
  // The name of the previous register no longer applies, whatever happens now.
  close_previous_output();
  check_first_scan(entry);
  // Without /O a file that appears under the name while scan 1 is written is
  // not replaced either.
  register_run.output.may_replace = register_run.options.overwrite;
  if (!output_open(&register_run.output, register_run.destination_name)) {
    if (errno == EEXIST) fatal_error(ERR_EXISTS, register_run.destination_name);
    fatal_output_open_error(register_run.output, register_run.destination_name);
  }
  // Every record block and every scan is written whole, so a buffer would only
  // split them; unbuffered, each is one write.
  std::setvbuf(register_run.output.stream, nullptr, _IONBF, 0);
  write_register_output(&register_run.records, entry, 1, values_per_point, register_run.options.channels,
                        register_run.output.stream, register_run.destination_name);
  check_standard_output();
  if (!output_publish(&register_run.output)) {
    fatal_error(errno == EEXIST ? ERR_EXISTS : ERR_FILE, register_run.destination_name);
  }
  register_run.has_first_scan = true;
  std::vector<std::string>& written = register_run.written;
  if (std::find(written.begin(), written.end(), register_run.destination_name) == written.end())
    written.emplace_back(register_run.destination_name);
  register_run.last_scan = 1;
  register_run.first_scan_data_length = le_u16(&entry.graph_header.data_length);
  register_run.first_scan_values_per_point = values_per_point;
}

// --- later scans ----------------------------------------------------------

// The tests that a later scan continues the file of the last scan-1 entry.
void check_later_scan(const RegisterEntry& entry, int scan, int values_per_point) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  message_name(entry.entry_name, name);
  if (!register_run.has_first_scan)
    fatal_message("Entry '%s' is a later scan without a first scan before it", name);
  if (scan != register_run.last_scan + 1)
    fatal_message("Entry '%s' is not scan %d of '%s'", name, register_run.last_scan + 1, register_run.destination_name);
  if (le_u16(&entry.graph_header.data_length) != register_run.first_scan_data_length ||
      values_per_point != register_run.first_scan_values_per_point)
    fatal_message("Entry '%s' does not match the points of '%s'", name, register_run.destination_name);
}

// Keeps what puts the file back as it was after its last complete scan, and
// hands it to the interruption handler: the head that scan gives (later scans
// write their heads only when the file is complete) and the size after its
// values. Kept from scan 2 until the file is complete. Only a regular file can
// be put back; a device is extended as it is.
void keep_last_complete_scan(FILE* file, int scan, int values_per_point) {
  if (!register_run.output_is_regular) return;
  LaterScanBackup& backup = register_run.backup;
  interruption_forget_rollback();  // the handler never sees the backup half changed
  backup.size = scan_values_position(register_run.records, values_per_point, scan + 1);
  backup.head.assign(current_head(), current_head() + NQX_Y_VALUES_AT);
  backup.pending = true;
  interruption_track_rollback(fileno(file), backup.head.data(), backup.head.size(), backup.size,
                              register_run.destination_name);
}

// Puts the file back as it was after its last complete scan, through the
// stream's descriptor. Best effort: this runs after an error line has been printed.
void restore_later_scan_backup() {
  LaterScanBackup& backup = register_run.backup;
  if (!backup.pending) return;
  backup.pending = false;
  const int saved = errno;
  __fpurge(register_run.output.stream);  // the failed scan's bytes still buffered never reach the file
  const int fd = fileno(register_run.output.stream);
  if (pwrite(fd, backup.head.data(), backup.head.size(), 0) != static_cast<ssize_t>(backup.head.size())) {
    // Nothing more can be done; the error line has been printed already.
  }
  if (ftruncate(fd, backup.size) != 0) {
    // As above.
  }
  if (fsync(fd) != 0) {
    // As above; the file holds its complete scans all the same.
  }
  interruption_forget_rollback();
  errno = saved;
}

// The scan's values are in the file (its head and the sync follow once the
// file is complete).
bool finish_later_scan(FILE* file) { return std::fflush(file) == 0; }

void convert_later_scan(const RegisterEntry& entry, int scan, int values_per_point) {
  check_later_scan(entry, scan, values_per_point);
  FILE* file = register_run.output.stream;
  if (scan == 2) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) fatal_error(ERR_FILE, register_run.destination_name);
    register_run.output_is_regular = S_ISREG(status.st_mode);
    keep_last_complete_scan(file, 1, values_per_point);
  }
  write_register_output(&register_run.records, entry, scan, values_per_point, register_run.options.channels, file,
                        register_run.destination_name);
  check_standard_output();
  if (!finish_later_scan(file)) fatal_error(ERR_FILE, register_run.destination_name);
  keep_last_complete_scan(file, scan, values_per_point);
  register_run.last_scan = scan;
}

// Frees the entry's arrays, removes an unfinished first-scan file, puts back a
// file whose later scan did not finish, and closes the source and then the
// destination.
void release_run() {
  free_entry_arrays(&register_run.entry);
  if (register_run.source_file != nullptr) std::fclose(register_run.source_file);
  register_run.source_file = nullptr;
  // The rollback goes through the stream's descriptor, so it comes first.
  if (output_is_open(&register_run.output)) restore_later_scan_backup();
  output_discard(&register_run.output);
}

// --- the walk -------------------------------------------------------------

void convert_entries() {
  RegisterFileReader reader{register_run.source_file, register_run.source_name, 0};
  while (next_entry(&reader, &register_run.entry) == entry_read) {
    const int values = values_per_point(register_run.entry);
    const int scan = scan_number(register_run.entry.entry_name);
    if (scan == 1) {
      convert_first_scan(register_run.entry, values);
    } else {
      convert_later_scan(register_run.entry, scan, values);
    }
    free_entry_arrays(&register_run.entry);
  }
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
    usage_error("Point number '" + typed + "' in /P:" + argument + " is outside -32768 to 32767");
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

const OptionEntry kOptions[] = {
    {'?', '\0', nullptr, nullptr, {}},
    {'U', '\0', nullptr, "Show this usage", {}},
    {'O', '\0', nullptr, "Overwrite <dfile> if it exists", {}},
    {'H', '\0', nullptr, "Print headers to the screen", {}},
    {'A', '\0', nullptr, "Print headers and data to the screen", {}},
    {'P', ':', "<c,p,d>", "Set point and direction for a channel", {Completion::FIELDS, "0 1,,0 1 2 3 4 5 6 7 8 9"}},
};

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
  reset_option_scan();
  for (;;) {
    const int16_t c = next_option(argc, argv);
    if (c == -1) break;
    switch (c) {
      case 'U':
      case '?': show_usage(EXIT_FINISHED);
      case 'O': options.overwrite = !options.overwrite; break;
      case 'H': options.show_headers = !options.show_headers; break;
      case 'A': options.show_data = !options.show_data; break;
      case 'P': apply_point_option(&options.channels, option_argument); break;
      case 0:
        // A second name shows the usage screen; a lone "/" names nothing.
        if (has_source) show_usage(EXIT_USAGE);
        if (option_argument != nullptr) {
          options.source = option_argument;
          options.source_is_standard_input = std::strcmp(option_argument, "-") == 0;
          has_source = true;
        }
        break;
      default: unknown_option(c);
    }
  }
  if (!has_source) show_usage(EXIT_USAGE);
  return options;
}

int run(Options options) {
  const ProgramScope scope(program);
  // Also while a failed run is released.
  const InterruptionGuard interruptions("converting", options.source.c_str());
  try {
    release_run();
    register_run = RegisterRun{};
    register_run.options = std::move(options);
    register_run.source_name = register_run.options.source.c_str();
    if (register_run.source_name[0] == '\0') fatal_error(ERR_OPEN, register_run.source_name, "the file name is empty");
    register_run.source_file = std::fopen(register_run.source_name, "rb");
    if (register_run.source_file == nullptr) fatal_error(ERR_OPEN, register_run.source_name);
    // The entries are read in order, mostly without seeks: large reads.
    static char source_buffer[1 << 16];
    std::setvbuf(register_run.source_file, source_buffer, _IOFBF, sizeof source_buffer);
    print_source_line(register_run.source_name);
    convert_entries();
    check_standard_output();
    close_output();
    release_run();
    return EXIT_FINISHED;
  } catch (const ProgramExit& exit) {
    std::fflush(stdout);
    release_run();
    return exit.status;
  }
}

int run_command_line(int argc, const char* const argv[]) {
  return frame::run_command_line(program, argc, argv, parse_options, run);
}

}  // namespace reg
