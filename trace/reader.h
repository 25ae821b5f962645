// Reading a 48270D trace file in either form: the six records in file order,
// each listed as soon as it is read and then checked, and the values in
// blocks. Every failure ends the run through fatal_error naming the source.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/records.h"
#include "trace/values.h"

namespace trace {

// The largest trace file: its records are found at 32-bit positions.
inline constexpr int64_t TRACE_LARGEST_FILE = INT32_MAX;

struct TraceRun;

// Reads one text field of the text form: drops the rest of the current line
// (through its line feed), then keeps the characters up to the next carriage
// return, at most width - 1 of them, and terminates them. The line feed after
// the carriage return stays unread. The end of the file is ERR_FILE naming the
// run's source; when a line feed came first, its reason names lines without
// carriage returns.
int read_label_line(TraceRun& run, FILE* stream, int width, char* field);

// Drops `count` lines (each through its line feed); the end of the file is ERR_FILE.
void skip_lines(TraceRun& run, FILE* stream, int count);

// Reads every record of run.source_file into run.source, with their listings
// and checks, from the form test to the display header.
void read_trace_records(TraceRun& run);

// True when 270TONQX reads `file` as a trace file: its file header, in either
// form, reads from the start and names a trace file, as a conversion's first
// step decides. Nothing is reported; the stream is left where the test left it.
bool reads_as_trace(FILE* file);

// Positions the source at its values (ERR_FILE on failure).
void seek_trace_values(TraceRun& run);


// Reads the next values into the block, at most `count` and
// TRACE_VALUE_BLOCK of them. Returns how many were read: fewer than asked
// only where the source ends or cannot be read, which the caller reports with
// fail_trace_values once it has used the values before.
size_t read_trace_values(TraceRun& run, TraceValueBlock* block, size_t count);
[[noreturn]] void fail_trace_values(TraceRun& run);

}  // namespace trace
