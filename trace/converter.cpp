#include "trace/converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/command_line.h"
#include "frame/errors.h"
#include "frame/interruption.h"
#include "frame/options.h"
#include "frame/output_file.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "nqx/byte_order.h"
#include "trace/listing.h"
#include "trace/mapping.h"
#include "trace/reader.h"
#include "trace/state.h"

namespace trace {

using namespace frame;
using namespace nqx;

TraceRun trace_run;

namespace {

// Closes the source, then the destination; an NQX file that was not completed
// is removed, so that an existing destination stays as it was.
void release_run() {
  if (trace_run.source_file != nullptr) std::fclose(trace_run.source_file);
  trace_run.source_file = nullptr;
  output_discard(&trace_run.destination);
}

// Every run starts from fresh state: no file open, nothing decided yet.
void reset_run(const Options& options) {
  release_run();
  trace_run = TraceRun{};
  trace_run.options = options;
  trace_run.source_name = trace_run.options.source.c_str();
  trace_run.destination_name = trace_run.options.destination.c_str();
  trace_run.scaling.window_factor = 1.0;  // a trace without channel headers is not rescaled by a window
  trace_run.scaling.value_scale = 1.0;
}

void check_names(bool overwrite) {
  const char* source = trace_run.source_name;
  const char* destination = trace_run.destination_name;
  // An empty name names no file: refused before anything is opened.
  for (const char* name : {source, destination}) {
    if (name[0] == '\0') fatal_error(ERR_OPEN, name, "the file name is empty");
  }
  if (std::strcmp(source, destination) == 0) fatal_error(ERR_SAME_NAME);
  // A destination such as /dev/stdout is written through the open descriptor,
  // which replaces nothing.
  const bool through_descriptor = names_open_descriptor(destination);
  if (!overwrite && !through_descriptor && is_disk_file(destination)) fatal_error(ERR_EXISTS, destination);
  const bool listing = trace_run.options.show_headers || trace_run.options.show_data;
  if (listing && through_descriptor && same_file(destination, "/dev/stdout"))
    fatal_error(ERR_TEXT, "The listing and the NQX file cannot both go to standard output");
  // Another spelling of the source, or a link to it, would destroy it.
  if (same_file(source, destination)) fatal_error(ERR_SAME_NAME);
}

void write_destination(const void* data, size_t size) {
  if (std::fwrite(data, size, 1, trace_run.destination.stream) != 1) {
    fatal_error(ERR_WRITE, trace_run.destination_name);
  }
}

void open_files() {
  trace_run.source_file = std::fopen(trace_run.source_name, "rb");
  if (trace_run.source_file == nullptr) fatal_error(ERR_OPEN, trace_run.source_name);
  // Without /O a file that appears under the destination's name while the
  // conversion runs is not replaced either.
  trace_run.destination.may_replace = trace_run.options.overwrite;
  if (!output_open(&trace_run.destination, trace_run.destination_name)) {
    if (errno == EEXIST) fatal_error(ERR_EXISTS, trace_run.destination_name);
    fatal_output_open_error(trace_run.destination, trace_run.destination_name);
  }
  // The records and the blocks of values go out in a few large writes.
  static char destination_buffer[1 << 16];
  std::setvbuf(trace_run.destination.stream, destination_buffer, _IOFBF, sizeof destination_buffer);
  write_destination(NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE);
}

void write_nqx_records() {
  const TraceSource& source = trace_run.source;
  TraceNqxRecords& nqx = trace_run.nqx;
  TraceScaling& scaling = trace_run.scaling;

  build_file_header(source, &nqx.file_header);
  swap_file_header(&nqx.file_header);
  write_destination(&nqx.file_header, sizeof nqx.file_header);

  build_meas_header(source, &nqx.meas_header);
  swap_meas_header(&nqx.meas_header);
  write_destination(&nqx.meas_header, sizeof nqx.meas_header);

  build_data_header(source, &nqx.data_header, &scaling);
  swap_data_header(&nqx.data_header);
  write_destination(&nqx.data_header, sizeof nqx.data_header);

  build_vector_header(source, &nqx.vector_header);
  swap_vector_header(&nqx.vector_header);
  write_destination(&nqx.vector_header, sizeof nqx.vector_header);

  for (int i = 0; i < source.channel_count; ++i) {
    build_channel_header(source, i, &nqx.channel_header, &scaling);
    swap_channel_header(&nqx.channel_header);
    write_destination(&nqx.channel_header, sizeof nqx.channel_header);
  }

  build_y_data_head(source, &nqx.y_data_head);
  swap_record_header(&nqx.y_data_head);
  write_destination(&nqx.y_data_head, sizeof nqx.y_data_head);

  scaling.value_scale = value_scale_of(source, scaling);
}

// The values from source to destination a block at a time: each block is
// read, converted, listed and written whole.
void copy_values() {
  if (trace_run.options.show_data) print_title("Data Values");
  seek_trace_values();
  static TraceValueBlock values;
  static uint32_t bits[TRACE_VALUE_BLOCK];
  for (size_t remaining = trace_run.source.value_count; remaining > 0;) {
    const size_t wanted = remaining < TRACE_VALUE_BLOCK ? remaining : TRACE_VALUE_BLOCK;
    const size_t read = read_trace_values(&values, wanted);
    convert_trace_values(values, read, trace_run.scaling, bits);
    print_values(bits, read);
    for (size_t i = 0; i < read; ++i) swap_float_in_place(&bits[i]);
    if (read > 0) write_destination(bits, 4 * read);
    if (read < wanted) fail_trace_values();
    remaining -= read;
  }
}

// Closes the source, then completes the NQX file (flushed, closed and only
// then put in place of the destination).
void finish_files() {
  std::fclose(trace_run.source_file);
  trace_run.source_file = nullptr;
  check_standard_output();
  if (!output_commit(&trace_run.destination)) {
    fatal_error(errno == EEXIST ? ERR_EXISTS : ERR_WRITE, trace_run.destination_name);
  }
}

}  // namespace

const NameEntry kNames[] = {
    {"<sfile>", "Input KV 48270D data file", "standard input", {Completion::FILES, "trc txt"}},
    {"<dfile>", "Output NQX file", "standard output", {Completion::FILES, nullptr}},
};

const OptionEntry kOptions[] = {
    {'?', '\0', nullptr, nullptr, {}},
    {'U', '\0', nullptr, "Show this usage", {}},
    {'O', '\0', nullptr, "Overwrite <dfile> if it exists", {}},
    {'H', '\0', nullptr, "Print headers to the screen", {}},
    {'A', '\0', nullptr, "Print headers and data to the screen", {}},
};

const char* const kDescription[] = {
    "\nExtract data from KV48270 source data file and put results in the",
    "destination NQX file.",
};

const OptionTable option_table = {kNames, kOptions, kDescription};

const frame::Program program = {"270TONQX", nullptr, 1991, "270TONQX revision B.00.01", &option_table};

Options parse_options(int argc, const char* const argv[]) {
  Options options;
  int names = 0;
  reset_option_scan();
  int16_t c;
  while ((c = next_option(argc, argv)) != -1) {
    switch (c) {
      case 0:
        // A third name shows the usage screen; a lone "/" names nothing.
        if (names == 2) show_usage(EXIT_USAGE);
        if (option_argument != nullptr) {
          const bool dash = std::strcmp(option_argument, "-") == 0;
          if (names++ == 0) {
            options.source = option_argument;
            options.source_is_standard_input = dash;
          } else {
            options.destination = option_argument;
            options.destination_is_standard_output = dash;
          }
        }
        break;
      case 'U':
      case '?': show_usage(EXIT_FINISHED);
      case 'O': options.overwrite = !options.overwrite; break;
      case 'H': options.show_headers = !options.show_headers; break;
      case 'A': options.show_data = !options.show_data; break;
      default: unknown_option(c);
    }
  }
  if (names < 2) show_usage(EXIT_USAGE);
  return options;
}

int run(Options options) {
  const ProgramScope scope(program);
  // Also while a failed run is released.
  const InterruptionGuard interruptions("converting", options.source.c_str());
  try {
    reset_run(options);
    check_names(options.overwrite);
    open_files();
    print_source_title(trace_run.source_name);
    read_trace_records();
    write_nqx_records();
    copy_values();
    finish_files();
    release_run();
    return EXIT_FINISHED;
  } catch (const ProgramExit& exit) {
    release_run();
    return exit.status;
  }
}

int run_command_line(int argc, const char* const argv[]) {
  return frame::run_command_line(program, argc, argv, parse_options, run);
}

}  // namespace trace
