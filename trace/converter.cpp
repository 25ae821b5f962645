#include "trace/converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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
#include "nqx/byte_order.h"
#include "nqx/head_writer.h"
#include "trace/listing.h"
#include "trace/mapping.h"
#include "trace/reader.h"
#include "trace/state.h"

namespace trace {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

// Closes the source, then the destination; an NQX file that was not completed
// is removed, so that an existing destination stays as it was.
void release_run(TraceRun& run) {
  if (run.source_file != nullptr) std::fclose(run.source_file);
  run.source_file = nullptr;
  run.destination.discard();
}

// A run starts from fresh state: no file open, nothing decided yet.
std::unique_ptr<TraceRun> make_run(Options options) {
  // Default-initialized: the buffers are not cleared, so that only the pages
  // a run uses are ever touched.
  auto run = std::make_unique_for_overwrite<TraceRun>();
  run->options = std::move(options);
  run->source_name = run->options.source.c_str();
  run->destination_name = run->options.destination.c_str();
  run->source_path = run->options.source_is_standard_input ? "/dev/stdin" : run->source_name;
  run->destination_path = run->options.destination_is_standard_output ? "/dev/stdout" : run->destination_name;
  run->scaling.window_factor = 1.0;  // a trace without channel headers is not rescaled by a window
  run->scaling.value_scale = 1.0;
  return run;
}

void check_names(const TraceRun& run) {
  const char* source = run.source_path;
  const char* destination = run.destination_path;
  // An empty name names no file: refused before anything is opened.
  for (const char* name : {source, destination}) {
    if (name[0] == '\0') fatal_error(ERR_OPEN, name, "the file name is empty");
  }
  if (std::strcmp(source, destination) == 0) fatal_error(ERR_SAME_NAME);
  // A destination such as /dev/stdout is written through the open descriptor,
  // which replaces nothing.
  const bool through_descriptor = names_open_descriptor(destination);
  if (!run.options.overwrite && !through_descriptor && is_disk_file(destination)) fatal_error(ERR_EXISTS, run.destination_name);
  const bool listing = run.options.show_headers || run.options.show_data;
  if (listing && through_descriptor && same_file(destination, "/dev/stdout"))
    fatal_error(ERR_TEXT, "The listing and the NQX file cannot both go to standard output");
  // Another spelling of the source, or a link to it, would destroy it.
  if (same_file(source, destination)) fatal_error(ERR_SAME_NAME);
  refuse_standard_output_as(source, "source");
  if (!through_descriptor) refuse_standard_output_as(destination, "output");
}

void write_destination(TraceRun& run, const void* data, size_t size) {
  if (!run.destination.write(data, size)) fatal_output_failure(run.destination.failure());
}

void open_files(TraceRun& run) {
  run.source_file = open_source(run.source_name, run.options.source_is_standard_input, {TRACE_LARGEST_FILE, "a trace file"});
  // Without /O a file that appears under the destination's name while the
  // conversion runs is not replaced either.
  // Standard output gets the NQX file only once it is complete.
  if (!run.destination.open_held(run.destination_path, run.options.overwrite, run.destination_name))
    fatal_output_failure(run.destination.failure());
  // The records and the blocks of values go out in a few large writes.
  if (!run.destination.is_held())
    std::setvbuf(run.destination.stream(), run.destination_buffer, _IOFBF, sizeof run.destination_buffer);
  write_destination(run, NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE);
}

// The records after the format tag, laid out in file order and written in one
// piece.
void write_nqx_records(TraceRun& run) {
  const TraceSource& source = run.source;
  TraceNqxRecords& nqx = run.nqx;
  TraceScaling& scaling = run.scaling;
  HeadWriter head(nqx.head);

  build_file_header(source, &nqx.file_header);
  head.put(nqx.file_header);
  build_meas_header(source, &nqx.meas_header);
  head.put(nqx.meas_header);
  build_data_header(source, &nqx.data_header, &scaling);
  head.put(nqx.data_header);
  build_vector_header(source, &nqx.vector_header);
  head.put(nqx.vector_header);
  for (int i = 0; i < source.channel_count; ++i) {
    build_channel_header(source, i, &nqx.channel_header, &scaling);
    head.put(nqx.channel_header);
  }
  build_y_data_head(source, &nqx.y_data_head);
  head.put(nqx.y_data_head);
  write_destination(run, nqx.head, head.size());

  scaling.value_scale = value_scale_of(source, scaling);
}

// The values from source to destination a block at a time: each block is
// read, converted, listed and written whole.
void copy_values(TraceRun& run) {
  if (run.options.show_data) print_title(run, "Data Values");
  seek_trace_values(run);
  for (size_t remaining = run.source.value_count; remaining > 0;) {
    const size_t wanted = remaining < TRACE_VALUE_BLOCK ? remaining : TRACE_VALUE_BLOCK;
    const size_t read = read_trace_values(run, &run.values, wanted);
    convert_trace_values(run.values, read, run.scaling, run.bits);
    print_values(run, run.bits, read);
    swap_floats_in_place(run.bits, read);
    if (read > 0) write_destination(run, run.bits, 4 * read);
    if (read < wanted) fail_trace_values(run);
    remaining -= read;
  }
}

// Closes the source, then completes the NQX file (flushed, synced, and only
// then put in place of the destination), and syncs the folder that took it
// unless the caller syncs folders itself.
void finish_files(TraceRun& run) {
  std::fclose(run.source_file);
  run.source_file = nullptr;
  check_standard_output();
  if (!run.destination.commit(run.folders)) fatal_output_failure(run.destination.failure());
  OutputFailure failure;
  if (run.options.sync_folder && !run.folders.sync(&failure)) fatal_output_failure(failure);
}

}  // namespace

const NameEntry kNames[] = {
    {"<sfile>", "Input KV 48270D data file", "standard input", {Completion::FILES, "trc txt"}},
    {"<dfile>", "Output NQX file", "standard output", {Completion::FILES, nullptr}},
};

constexpr auto kOptions = frame::converter_options();

const char* const kDescription[] = {
    "\nExtract data from KV48270 source data file and put results in the",
    "destination NQX file.",
};

const OptionTable option_table = {kNames, kOptions, kDescription};

const frame::Program program = {"270TONQX", nullptr, 1991, "270TONQX revision B.00.01", &option_table};

Options parse_options(int argc, const char* const argv[]) {
  Options options;
  int names = 0;
  OptionScan scan;
  int16_t c;
  while ((c = next_option(&scan, argc, argv)) != -1) {
    switch (c) {
      case 0:
        // A third name shows the usage screen; a lone "/" names nothing.
        if (names == 2) file_names_error(name_too_many(scan));
        if (scan.argument != nullptr) {
          const bool dash = std::strcmp(scan.argument, "-") == 0;
          if (names++ == 0) {
            options.source = scan.argument;
            options.source_is_standard_input = dash;
          } else {
            options.destination = scan.argument;
            options.destination_is_standard_output = dash;
          }
        }
        break;
      default: take_converter_option(scan, c, &options);
    }
  }
  if (names == 0) file_names_error("the source and destination file names are missing");
  if (names == 1) file_names_error("a destination file name is missing");
  return options;
}

int run(Options options) {
  const ProgramScope scope(program);
  interruption_subject("converting", options.source.c_str());
  const std::unique_ptr<TraceRun> run = make_run(std::move(options));
  try {
    check_names(*run);
    open_files(*run);
    print_source_title(*run);
    read_trace_records(*run);
    write_nqx_records(*run);
    copy_values(*run);
    finish_files(*run);
    release_run(*run);
    return EXIT_FINISHED;
  } catch (const ProgramExit& exit) {
    release_run(*run);
    return exit.status;
  }
}

int run_command_line(int argc, const char* const argv[]) {
  return frame::run_command_line(program, argc, argv, parse_options, run);
}

}  // namespace trace
