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
#include <vector>

#include "frame/errors.h"
#include "frame/interruption.h"
#include "frame/options.h"
#include "frame/output_file.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "register/entry.h"
#include "register/listing.h"
#include "register/writing.h"

namespace {

// A later scan in progress: what is needed to put its file back as it was
// after the previous scan.
struct LaterScanBackup {
  bool pending = false;
  std::vector<unsigned char> head;  // the file's bytes before its first scan values
  off_t size = 0;
};

// Everything a run keeps from one entry to the next.
struct RegisterRun {
  bool overwrite = false;
  const char* source_name = nullptr;
  ChannelSettings channels = {{1, 2}, {0, 0}};
  FILE* source_file = nullptr;
  RegisterEntry entry = {};
  RegisterNqxRecords records = {};
  // The file of the last scan-1 entry: its temporary file while scan 1 is
  // written, then the file in place, kept open for the later scans, so that
  // they never reach it through its name again.
  OutputFile output;
  LaterScanBackup backup;
  char destination_name[REGISTER_OUTPUT_NAME_SIZE] = "";
  bool has_first_scan = false;  // a scan-1 entry was written in this run
  int last_scan = 0;            // last scan number written to destination_name
  unsigned first_scan_data_length = 0;
  int first_scan_values_per_point = 0;
};

RegisterRun run;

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

bool integer_is_direction(const ParsedInteger& value) {
  return value.magnitude <= 9 && (!value.negative || value.magnitude == 0);
}

void scan_options(int argc, const char* const argv[]) {
  for (;;) {
    const int16_t c = get_option(argc, argv, "?UOHAP:");
    if (c == -1) break;
    switch (c) {
      case 'U':
      case '?': show_usage(EXIT_FINISHED);
      case 'O': run.overwrite = !run.overwrite; break;
      case 'H': show_headers = !show_headers; break;
      case 'A': show_data = !show_data; break;
      case 'P': apply_point_option(&run.channels, option_argument); break;
      case 0:
        if (run.source_name != nullptr) show_usage(EXIT_USAGE);
        run.source_name = option_argument;
        break;
      default: {
        const char text[2] = {static_cast<char>(c), '\0'};
        fatal_error(ERR_OPTION, text);
      }
    }
  }
  if (run.source_name == nullptr) show_usage(EXIT_USAGE);
}

// --- first scans ----------------------------------------------------------

// The tests before a scan-1 entry's file is opened, in their order.
void check_first_scan(const RegisterEntry& entry) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  if (!register_output_name(entry.file_header, run.destination_name))
    fatal_message("Entry '%s' gives no plain file name for its output", message_name(entry.entry_name, name));
  const int32_t points = register_point_count(entry);
  if (points < 0 || points > INT16_MAX)
    fatal_message("Entry '%s' has a point count that an NQX file cannot hold", message_name(entry.entry_name, name));
  if (!run.overwrite && is_disk_file(run.destination_name)) fatal_error(ERR_EXISTS, run.destination_name);
  if (same_file(run.destination_name, run.source_name)) fatal_error(ERR_SAME_NAME);
}

// The previous register's file is complete: its stream is closed.
void close_previous_output() {
  run.has_first_scan = false;
  if (!output_close(&run.output)) fatal_error(ERR_FILE, run.destination_name);
}

void convert_first_scan(const RegisterEntry& entry, int values_per_point) {
  // The name of the previous register no longer applies, whatever happens now.
  close_previous_output();
  check_first_scan(entry);
  if (!output_open(&run.output, run.destination_name)) fatal_output_open_error(run.output, run.destination_name);
  write_register_output(&run.records, entry, 1, values_per_point, run.channels, run.output.stream,
                        run.destination_name);
  check_standard_output();
  if (!output_publish(&run.output)) fatal_error(ERR_FILE, run.destination_name);
  run.has_first_scan = true;
  run.last_scan = 1;
  run.first_scan_data_length = le_u16(&entry.graph_header.data_length);
  run.first_scan_values_per_point = values_per_point;
}

// --- later scans ----------------------------------------------------------

// The tests that a later scan continues the file of the last scan-1 entry.
void check_later_scan(const RegisterEntry& entry, int scan, int values_per_point) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  message_name(entry.entry_name, name);
  if (!run.has_first_scan)
    fatal_message("Entry '%s' is a later scan without a first scan before it", name);
  if (scan != run.last_scan + 1)
    fatal_message("Entry '%s' is not scan %d of '%s'", name, run.last_scan + 1, run.destination_name);
  if (le_u16(&entry.graph_header.data_length) != run.first_scan_data_length ||
      values_per_point != run.first_scan_values_per_point)
    fatal_message("Entry '%s' does not match the points of '%s'", name, run.destination_name);
}

// Keeps the bytes that a later scan may change, before any of them is written,
// and hands them to the interruption handler. Only a regular file can be put
// back; a device is extended as it is.
void save_later_scan_backup(FILE* file) {
  LaterScanBackup& backup = run.backup;
  const int fd = fileno(file);
  struct stat status;
  if (std::fflush(file) != 0 || fstat(fd, &status) != 0) fatal_error(ERR_FILE, run.destination_name);
  if (!S_ISREG(status.st_mode)) return;
  backup.size = status.st_size;
  backup.head.assign(NQX_Y_VALUES_AT, 0);
  const ssize_t count = pread(fd, backup.head.data(), backup.head.size(), 0);
  if (count < 0) fatal_error(ERR_FILE, run.destination_name);
  backup.head.resize(static_cast<size_t>(count));
  backup.pending = true;
  interruption_track_rollback(fd, backup.head.data(), backup.head.size(), backup.size, run.destination_name);
}

// Puts the file back as it was after the previous scan. Best effort: this runs
// after an error line has been printed.
void restore_later_scan_backup() {
  LaterScanBackup& backup = run.backup;
  if (!backup.pending) return;
  backup.pending = false;
  const int saved = errno;
  __fpurge(run.output.stream);  // the failed scan's bytes still buffered never reach the file
  const int fd = fileno(run.output.stream);
  if (pwrite(fd, backup.head.data(), backup.head.size(), 0) != static_cast<ssize_t>(backup.head.size())) {
    // Nothing more can be done; the error line has been printed already.
  }
  if (ftruncate(fd, backup.size) != 0) {
    // As above.
  }
  interruption_forget_rollback();
  errno = saved;
}

// The scan is in the file for good: written out and synced.
bool finish_later_scan(FILE* file) {
  if (std::fflush(file) != 0) return false;
  if (fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) return false;
  return true;
}

void convert_later_scan(const RegisterEntry& entry, int scan, int values_per_point) {
  check_later_scan(entry, scan, values_per_point);
  FILE* file = run.output.stream;
  save_later_scan_backup(file);
  write_register_output(&run.records, entry, scan, values_per_point, run.channels, file, run.destination_name);
  check_standard_output();
  if (!finish_later_scan(file)) fatal_error(ERR_FILE, run.destination_name);
  run.backup.pending = false;
  interruption_forget_rollback();
  run.last_scan = scan;
}

// --- the walk -------------------------------------------------------------

void convert_entries() {
  RegisterFileReader reader{run.source_file, run.source_name, 0};
  while (next_entry(&reader, &run.entry) == entry_read) {
    const int values = values_per_point(run.entry);
    const int scan = scan_number(run.entry.entry_name);
    if (scan == 1) {
      convert_first_scan(run.entry, values);
    } else {
      convert_later_scan(run.entry, scan, values);
    }
    free_entry_arrays(&run.entry);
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
  settings->point_number[channel] = static_cast<int16_t>(read_integer(comma + 1).low_bits);
  comma = std::strchr(comma + 1, ',');
  if (comma == nullptr) return;
  const ParsedInteger direction = read_integer(comma + 1);
  settings->direction[channel] =
      integer_is_direction(direction) ? static_cast<int16_t>(direction.magnitude) : static_cast<int16_t>(0);
}

void release_register_run() {
  free_entry_arrays(&run.entry);
  if (run.source_file != nullptr) std::fclose(run.source_file);
  run.source_file = nullptr;
  // The rollback goes through the stream's descriptor, so it comes first.
  if (output_is_open(&run.output)) restore_later_scan_backup();
  output_discard(&run.output);
}

int run_register_converter(int argc, const char* const argv[]) {
  release_register_run();
  run = RegisterRun{};
  show_headers = false;
  show_data = false;
  option_index = 0;  // a new scan of the command line

  scan_options(argc, argv);
  const InterruptionGuard interruptions("converting", run.source_name);
  run.source_file = std::fopen(run.source_name, "rb");
  if (run.source_file == nullptr) fatal_error(ERR_OPEN, run.source_name);
  print_source_line(run.source_name);
  convert_entries();
  check_standard_output();
  if (!output_close(&run.output)) fatal_error(ERR_FILE, run.destination_name);
  release_register_run();
  return EXIT_FINISHED;
}
