// The state of one 270TONQX run: made for each conversion and handed down to
// every step, so that conversions on several threads never meet.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/number_format.h"
#include "base/output_file.h"
#include "nqx/file_layout.h"
#include "nqx/records.h"
#include "trace/options.h"
#include "trace/records.h"
#include "trace/value_scanner.h"
#include "trace/values.h"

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

// The NQX records under construction, one buffer per record kind, and the
// records after the format tag as they go into the file: up to the y data's
// prefix, in file order.
struct TraceNqxRecords {
  nqx::NqxFileHeader file_header;
  nqx::NqxMeasHeader meas_header;
  nqx::NqxDataHeader data_header;
  nqx::NqxVectorHeader vector_header;
  nqx::NqxChannelHeader channel_header;
  nqx::NqxRecordHeader y_data_head;
  unsigned char head[nqx::channel_headers_end(TRACE_MAX_CHANNELS) + sizeof(nqx::NqxYData) - nqx::NQX_FILE_HEADER_AT];
};

// The part of the source being read, named in error lines: "in the Vector
// Record at offset 44".
struct ReadingPlace {
  const char* part = nullptr;
  long offset = -1;
};

struct TraceRun {
  Options options;                         // as the run was given them
  const char* source_name = nullptr;       // options.source, as error lines and the listing name it
  const char* destination_name = nullptr;  // options.destination, likewise
  // The files they name: /dev/stdin and /dev/stdout for a "-".
  const char* source_path = nullptr;
  const char* destination_path = nullptr;
  FILE* source_file = nullptr;
  base::Output destination;
  base::FoldersToSync folders;  // where the NQX file took its name
  TraceSource source{};
  TraceScaling scaling{};
  TraceNqxRecords nqx{};
  ReadingPlace reading_place;
  // The buffers of the run: text-form lines skipped, text values read, a block
  // of values on their way, their listing, the destination's stream buffer.
  char line_block[1 << 16];
  TextValueInput text_values;
  TraceValueBlock values;
  uint32_t bits[TRACE_VALUE_BLOCK];
  char listing_text[TRACE_VALUE_BLOCK * (base::LISTING_VALUE_WIDTH + 2)];
  char destination_buffer[1 << 16];
};

}  // namespace trace
