// The /H and /A listing of a trace on standard output. Nothing is printed
// unless /H or /A is on; values only with /A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/records.h"

namespace trace {

// "\n%s\n" when /H or /A is on.
void print_title(const char* text);

// The title "File '<source name>'".
void print_source_title(const char* source_name);

// The record's title, then one line per field in file order.
void print_trace_record(const TraceRecordLayout& layout, const void* record);

void print_file_header(const TraceFileHeader* header);
void print_complete_result(const TraceCompleteResultRecord* record);
void print_vector_record(const TraceVectorRecord* record);
void print_measurement_header(const TraceMeasurementHeader* header);
void print_channel_header(int index);  // of trace_run.source
void print_display_header(const TraceDisplayHeader* header);

// Values as written (host-order float bits), one line "\t%14.6e\n" each,
// when /A is on.
void print_values(const uint32_t* values, size_t count);

}  // namespace trace
