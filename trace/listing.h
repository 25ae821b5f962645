// The /H and /A listing of a trace on standard output. Nothing is printed
// unless /H or /A is on; values only with /A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/records.h"

namespace trace {

struct TraceRun;

// "\n%s\n" when the run has /H or /A on.
void print_title(const TraceRun& run, const char* text);

// The title "File '<source name>'".
void print_source_title(const TraceRun& run);

// The record's title, then one line per field in file order.
void print_trace_record(const TraceRun& run, const nqx::RecordFields& layout, const void* record);

void print_file_header(const TraceRun& run, const TraceFileHeader* header);
void print_complete_result(const TraceRun& run, const TraceCompleteResultRecord* record);
void print_vector_record(const TraceRun& run, const TraceVectorRecord* record);
void print_measurement_header(const TraceRun& run, const TraceMeasurementHeader* header);
void print_channel_header(const TraceRun& run, int index);  // of run.source
void print_display_header(const TraceRun& run, const TraceDisplayHeader* header);

// Values as written (host-order float bits), one line "\t%14.6e\n" each,
// when /A is on, formatted in the run's listing buffer.
void print_values(TraceRun& run, const uint32_t* values, size_t count);

}  // namespace trace
