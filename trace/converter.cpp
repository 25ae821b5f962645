#include "trace/converter.h"

#include <cstdio>
#include <cstring>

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

TraceRun trace_run;

namespace {

void reset_run() {
  release_trace_run();
  trace_run = TraceRun{};
  trace_run.scaling.window_factor = 1.0;  // a trace without channel headers is not rescaled by a window
  trace_run.scaling.value_scale = 1.0;
  rescan_options(0, nullptr);  // no words: only puts the option scanner back at its start
}

void take_name(const char* name) {
  if (trace_run.source_name == nullptr) {
    trace_run.source_name = name;
  } else if (trace_run.destination_name == nullptr) {
    trace_run.destination_name = name;
  } else {
    show_usage(EXIT_USAGE);
  }
}

void check_names(bool overwrite) {
  const char* source = trace_run.source_name;
  const char* destination = trace_run.destination_name;
  if (source == nullptr || destination == nullptr) show_usage(EXIT_USAGE);
  if (std::strcmp(source, destination) == 0) fatal_error(ERR_SAME_NAME);
  // A destination such as /dev/stdout is written through the open descriptor,
  // which replaces nothing.
  const bool through_descriptor = names_open_descriptor(destination);
  if (!overwrite && !through_descriptor && is_disk_file(destination)) fatal_error(ERR_EXISTS, destination);
  if ((trace_run.show_headers || trace_run.show_data) && through_descriptor && same_file(destination, "/dev/stdout"))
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
  if (!output_open(&trace_run.destination, trace_run.destination_name)) {
    fatal_output_open_error(trace_run.destination, trace_run.destination_name);
  }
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
  swap16_in_place(&nqx.y_data_head.record_type);
  swap32_in_place(&nqx.y_data_head.record_size);
  write_destination(&nqx.y_data_head, sizeof nqx.y_data_head);

  scaling.value_scale = value_scale_of(source, scaling);
}

// One value at a time from source to destination.
void copy_values() {
  if (trace_run.show_data) print_title("Data Values");
  seek_trace_values();
  for (unsigned i = 0; i < trace_run.source.value_count; ++i) {
    const uint32_t bits = convert_trace_value(read_trace_value(), trace_run.scaling);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    print_value(value);
    unsigned char bytes[4];
    std::memcpy(bytes, &bits, sizeof bytes);
    swap_float_in_place(bytes);
    write_destination(bytes, sizeof bytes);
  }
}

// Closes the source, then completes the NQX file (flushed, closed and only
// then put in place of the destination).
void finish_files() {
  std::fclose(trace_run.source_file);
  trace_run.source_file = nullptr;
  check_standard_output();
  if (!output_commit(&trace_run.destination)) fatal_error(ERR_WRITE, trace_run.destination_name);
}

}  // namespace

void parse_options(int argc, const char* const argv[]) {
  bool overwrite = false;
  int16_t c;
  while ((c = get_option(argc, argv, "?UOHA")) != -1) {
    switch (c) {
      case 0: take_name(option_argument); break;
      case 'U':
      case '?': show_usage(EXIT_FINISHED);
      case 'O': overwrite = !overwrite; break;
      case 'H': trace_run.show_headers = !trace_run.show_headers; break;
      case 'A': trace_run.show_data = !trace_run.show_data; break;
      default: {
        const char option[2] = {static_cast<char>(c), '\0'};
        fatal_error(ERR_OPTION, option);
      }
    }
  }
  check_names(overwrite);
}

void run_trace_converter(int argc, const char* const argv[]) {
  reset_run();
  parse_options(argc, argv);
  const InterruptionGuard interruptions("converting", trace_run.source_name);
  open_files();
  print_source_title(trace_run.source_name);
  read_trace_records();
  write_nqx_records();
  copy_values();
  finish_files();
  program_exit(EXIT_FINISHED);
}

void release_trace_run() {
  if (trace_run.source_file != nullptr) std::fclose(trace_run.source_file);
  trace_run.source_file = nullptr;
  output_discard(&trace_run.destination);
}
