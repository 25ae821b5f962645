// The program-wide state of one 270TONQX run, in static storage. A run starts
// by resetting it, so that the converter can be run again in one process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frame/output_file.h"
#include "nqx/records.h"
#include "trace/converter.h"
#include "trace/records.h"

namespace trace {

// The source records in host order, as read.
struct TraceSource {
  bool text_form;
  TraceFileHeader file_header;
  TraceCompleteResultRecord complete_result;
  TraceVectorRecord vector;
  TraceMeasurementHeader measurement;
  int16_t channel_count;  // low 16 bits of num_of_chan_header_records, 0 to 2
  TraceChannelHeader channels[TRACE_MAX_CHANNELS];
  TraceDisplayHeader display;
  int32_t read_position;    // binary form: where the next record starts
  int32_t values_position;  // where the values start, in both forms
  uint16_t value_count;     // points times values per point
};

// What the mapping decides while it builds the NQX records.
struct TraceScaling {
  bool square_values;    // data type 2 with one value per point
  double window_factor;  // from the last channel header built
  double value_scale;    // applied to every value
};

// The NQX records under construction, one buffer per record kind.
struct TraceNqxRecords {
  nqx::NqxFileHeader file_header;
  nqx::NqxMeasHeader meas_header;
  nqx::NqxDataHeader data_header;
  nqx::NqxVectorHeader vector_header;
  nqx::NqxChannelHeader channel_header;
  nqx::NqxRecordHeader y_data_head;
};

struct TraceRun {
  Options options;                         // as the run was given them
  const char* source_name = nullptr;       // options.source, as error lines and the listing name it
  const char* destination_name = nullptr;  // options.destination, likewise
  // The files they name: /dev/stdin and /dev/stdout for a "-".
  const char* source_path = nullptr;
  const char* destination_path = nullptr;
  FILE* source_file = nullptr;
  frame::OutputFile destination;
  TraceSource source{};
  TraceScaling scaling{};
  TraceNqxRecords nqx{};
};

extern TraceRun trace_run;

}  // namespace trace
