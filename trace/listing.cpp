/*
 * Turns a trace's records and values into text on the listing. The printers for the single record
 * types only pick a field layout and hand the record to print_trace_record, which prints the
 * layout's name as a title and walks its field table, so what a record shows is decided by the
 * table. print_values takes a separate path: it formats numbers into the run's own buffer and
 * writes them in blocks.
 */
#include "trace/listing.h"

#include <bit>
#include <cstring>

#include "base/number_format.h"
#include "frame/listing.h"
#include "trace/reader.h"
#include "trace/state.h"

namespace trace {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

bool listing_on(const TraceRun& run) { return run.options.show_headers || run.options.show_data; }

// One line per field: its label and its value as the field table shows it (a
// text filled to its width has no terminator and ends at its width).
void print_field(const Field& field, const void* record) {
  print_listing("\t%s: %s\n", field.label, field_text(field, record, ByteOrder::host).c_str());
}

}  // namespace

void print_title(const TraceRun& run, const char* text) {
  if (listing_on(run)) print_listing("\n%s\n", text);
}

void print_source_title(const TraceRun& run) {
  if (listing_on(run)) print_listing("\nFile '%s'\n", run.source_name);
}

void print_trace_record(const TraceRun& run, const RecordFields& layout, const void* record) {
  // Checked before the loop because print_field does not look at the switches and would print
  // regardless.
  if (!listing_on(run)) return;
  print_title(run, layout.name);
  for (const Field& field : layout.fields) print_field(field, record);
}

void print_file_header(const TraceRun& run, const TraceFileHeader* header) { print_trace_record(run, TRACE_FILE_HEADER_LAYOUT, header); }

void print_complete_result(const TraceRun& run, const TraceCompleteResultRecord* record) {
  print_trace_record(run, TRACE_COMPLETE_RESULT_LAYOUT, record);
}

void print_vector_record(const TraceRun& run, const TraceVectorRecord* record) { print_trace_record(run, TRACE_VECTOR_LAYOUT, record); }

void print_measurement_header(const TraceRun& run, const TraceMeasurementHeader* header) {
  print_trace_record(run, TRACE_MEASUREMENT_LAYOUT, header);
}

void print_channel_header(const TraceRun& run, int index) {
  print_trace_record(run, TRACE_CHANNEL_LAYOUT, &run.source.channels[index]);
}

void print_display_header(const TraceRun& run, const TraceDisplayHeader* header) { print_trace_record(run, TRACE_DISPLAY_LAYOUT, header); }

void print_values(TraceRun& run, const uint32_t* values, size_t count) {
  if (!run.options.show_data || count == 0) return;
  // One line per value, "\t%14.6e\n", written as one block.
  constexpr size_t kLine = listing_line_size(1);
  char* const text = run.listing_text;
  static_assert(sizeof run.listing_text == TRACE_VALUE_BLOCK * kLine);
  size_t written = 0;
  while (written < count) {
    // The buffer holds TRACE_VALUE_BLOCK lines, so a larger count is cut up: with a block of 100,
    // 250 values would go out as 100, 100 and 50.
    const size_t lines = count - written < TRACE_VALUE_BLOCK ? count - written : TRACE_VALUE_BLOCK;
    char* end = text;
    for (size_t i = 0; i < lines; ++i) {
      // The bits must still be in host order here; copy_values calls this before it swaps them for
      // the file.
      const float value = std::bit_cast<float>(values[written + i]);
      end = format_value_line(end, &value, 1);
    }
    write_listing(text, static_cast<size_t>(end - text));
    written += lines;
  }
}

}  // namespace trace
