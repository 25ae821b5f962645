#include "trace/reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "frame/errors.h"
#include "frame/program.h"
#include "nqx/byte_order.h"
#include "nqx/layout.h"
#include "trace/listing.h"
#include "trace/state.h"
#include "trace/value_scanner.h"

namespace trace {

using namespace frame;
using namespace nqx;

namespace {

void start_reading(TraceRun& run, const char* part, long offset) { run.reading_place = {part, offset}; }

// Ends the run with a reason found while reading, and where.
[[noreturn]] void source_failure(TraceRun& run, const std::string& reason) {
  std::string text = reason;
  if (run.reading_place.part != nullptr) {
    text += std::string(" in the ") + run.reading_place.part;
    if (run.reading_place.offset >= 0) text += " at offset " + std::to_string(run.reading_place.offset);
  }
  fatal_error(ERR_FILE, run.source_name, text.c_str());
}

// A read from `stream` that came back short. A failed read is told in the
// system's words, which errno holds from it; the end of the file or text where
// a number belongs is named with the place.
[[noreturn]] void source_error(TraceRun& run, FILE* stream) {
  if (std::ferror(stream)) fatal_error(ERR_FILE, run.source_name);
  source_failure(run, std::feof(stream) ? "unexpected end of file" : "text that is not a number");
}
[[noreturn]] void source_error(TraceRun& run) { source_error(run, run.source_file); }

// A failed positioning or position query, which errno describes.
[[noreturn]] void positioning_error(TraceRun& run) { fatal_error(ERR_FILE, run.source_name); }

// A value that the record may not hold: the reason, formatted, then the place.
[[noreturn]] __attribute__((format(printf, 2, 3))) void value_error(TraceRun& run, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string reason = base::formatted(format, args);
  va_end(args);
  source_failure(run, reason);
}

// Adds as the original 32-bit arithmetic does, wrapping instead of overflowing.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void seek_source(TraceRun& run, long position) {
  if (std::fseek(run.source_file, position, SEEK_SET) != 0) positioning_error(run);
}

// Reads one text-form field into the record; false when it cannot be read.
// 16-bit fields keep the low 16 bits of what "%d" reads, bytes the low 8 bits
// of that, 32-bit fields the low 32 bits of what "%ld" reads; decimal numbers
// are read as "%lf" reads them in the "C" locale.
bool read_text_field(TraceRun& run, const Field& field, unsigned char* record) {
  void* at = record + field.offset;
  switch (field.kind) {
    case FieldKind::int8:
    case FieldKind::int16: {
      int value;
      if (std::fscanf(run.source_file, "%d", &value) != 1) return false;
      const int16_t low16 = static_cast<int16_t>(value);
      if (field.kind == FieldKind::int16) {
        store16(at, low16);
      } else {
        const int8_t low8 = static_cast<int8_t>(low16);
        std::memcpy(at, &low8, 1);
      }
      return true;
    }
    case FieldKind::int32: {
      long value;
      if (std::fscanf(run.source_file, "%ld", &value) != 1) return false;
      store32(at, static_cast<int32_t>(value));
      return true;
    }
    case FieldKind::float64: {
      double value;
      if (!read_text_double(run.source_file, &value)) return false;
      store_double(at, value);
      return true;
    }
    case FieldKind::text: return read_label_line(run, run.source_file, field.size, static_cast<char*>(at)) == 1;
    case FieldKind::float32:
    case FieldKind::unit: break;  // no trace record has one
  }
  return false;
}

// Reads the fields in table order, stopping at the first that cannot be read;
// returns that field, or null when all were read.
const Field* read_text_record(TraceRun& run, const RecordFields& layout, void* record) {
  // A number is read past the white space before it anyway; skipping it first
  // makes the offset in an error line that of the record's first character.
  if (layout.fields[0].kind != FieldKind::text && std::fscanf(run.source_file, " ") == EOF && std::ferror(run.source_file)) {
    source_error(run);
  }
  start_reading(run, layout.name, std::ftell(run.source_file));
  std::memset(record, 0, layout.size);
  for (const Field& field : layout.fields) {
    if (!read_text_field(run, field, static_cast<unsigned char*>(record))) return &field;
  }
  return nullptr;
}

// The reason a text field could not be read: the end of the file, a failed
// read, or text that is not a number.
[[noreturn]] void text_field_error(TraceRun& run, const Field& field) {
  if (std::ferror(run.source_file) || std::feof(run.source_file)) source_error(run);
  source_failure(run, std::string("no number for \"") + field.label + "\"");
}

// Reads a record of the binary form at read_position in one block and turns it
// into host order.
void read_binary_record(TraceRun& run, const RecordFields& layout, void* record) {
  start_reading(run, layout.name, run.source.read_position);
  seek_source(run, run.source.read_position);
  if (std::fread(record, layout.size, 1, run.source_file) != 1) source_error(run);
  swap_fields(layout.fields, record);
}

// Reads a record after the file header in the source's form; in the binary
// form read_position then moves on by the record's length.
void read_record(TraceRun& run, const RecordFields& layout, void* record, void* record_length) {
  TraceSource& s = run.source;
  if (s.text_form) {
    if (const Field* failed = read_text_record(run, layout, record)) text_field_error(run, *failed);
    return;
  }
  read_binary_record(run, layout, record);
  s.read_position = add32(s.read_position, load32(record_length));
}

// The kind of record that a stored type code names, or null for a code that
// names none.
const char* record_kind(int32_t type) {
  static const struct {
    int32_t type;
    const RecordFields* layout;
  } kKinds[] = {
      {TRACE_COMPLETE_RESULT_TYPE, &TRACE_COMPLETE_RESULT_LAYOUT}, {TRACE_VECTOR_TYPE, &TRACE_VECTOR_LAYOUT},
      {TRACE_MEASUREMENT_TYPE, &TRACE_MEASUREMENT_LAYOUT},         {TRACE_CHANNEL_TYPE, &TRACE_CHANNEL_LAYOUT},
      {TRACE_DISPLAY_TYPE, &TRACE_DISPLAY_LAYOUT},
  };
  for (const auto& kind : kKinds) {
    if (kind.type == type) return kind.layout->name;
  }
  return nullptr;
}

// The record being read (the reading place) must store `expected`; another
// record is named by its kind, an unknown code in hex: "a Vector Record where
// the Display Header Record was expected at offset 474".
void check_record_type(TraceRun& run, const void* record_type, int32_t expected) {
  const int32_t found = load32(record_type);
  if (found == expected) return;
  char code[24];
  std::snprintf(code, sizeof code, "record type 0x%08X", static_cast<unsigned>(found));
  const char* kind = record_kind(found);
  std::string reason = (kind != nullptr ? std::string("a ") + kind : std::string(code)) + " where the " +
                       run.reading_place.part + " was expected";
  if (run.reading_place.offset >= 0) reason += " at offset " + std::to_string(run.reading_place.offset);
  fatal_error(ERR_FILE, run.source_name, reason.c_str());
}

// A file header that the text form cannot read either: the file is empty,
// ends early, cannot be read, or holds something other than a trace file.
[[noreturn]] void text_header_error(TraceRun& run) {
  if (std::feof(run.source_file) && std::ftell(run.source_file) == 0) {
    start_reading(run, nullptr, -1);
    source_failure(run, "the file is empty");
  }
  if (std::ferror(run.source_file) || std::feof(run.source_file)) source_error(run);
  start_reading(run, nullptr, -1);
  // An NQX file is named as what it is, the likeliest mix-up.
  unsigned char start[4] = {};
  seek_source(run, 0);
  const size_t got = std::fread(start, 1, sizeof start, run.source_file);
  if (nqx::starts_like_nqx_file(start, got)) source_failure(run, "not a trace file: it starts like an NQX file");
  source_failure(run, "not a trace file: it starts with neither a binary nor a text file header");
}

// The form is binary when bytes 2 and 3 hold the binary encoding.
bool is_binary_form(TraceRun& run) {
  seek_source(run, 2);
  unsigned char encoding[2];
  if (std::fread(encoding, sizeof encoding, 1, run.source_file) != 1) return false;
  return load_be16(encoding) == TRACE_BINARY_ENCODING;
}

void read_file_header(TraceRun& run) {
  TraceSource& s = run.source;
  TraceFileHeader* header = &s.file_header;
  s.text_form = !is_binary_form(run);
  if (s.text_form) {
    seek_source(run, 0);
    if (read_text_record(run, TRACE_FILE_HEADER_LAYOUT, header) != nullptr) text_header_error(run);
    const int16_t encoding = load16(&header->file_encoding);
    if (encoding != TRACE_TEXT_ENCODING) {
      value_error(run, "file encoding %d where %d was expected for the text form", encoding, TRACE_TEXT_ENCODING);
    }
  } else {
    read_binary_record(run, TRACE_FILE_HEADER_LAYOUT, header);
    s.read_position = add32(s.read_position, load32(&header->record_length));
  }
  print_file_header(run, header);
  if (load32(&header->file_type) != TRACE_FILE_TYPE) fatal_error(ERR_TEXT, "Can only convert trace files");
}

void read_complete_result(TraceRun& run) {
  TraceSource& s = run.source;
  TraceCompleteResultRecord* record = &s.complete_result;
  read_record(run, TRACE_COMPLETE_RESULT_LAYOUT, record, &record->record_length);
  print_complete_result(run, record);
  check_record_type(run, &record->record_type, TRACE_COMPLETE_RESULT_TYPE);
  // Only the low 16 bits count; more channel headers than are held are refused.
  const int16_t count = static_cast<int16_t>(load32(&record->num_of_chan_header_records));
  if (count < 0) value_error(run, "channel header count %d is negative", count);
  if (count > TRACE_MAX_CHANNELS) {
    value_error(run, "%d channel headers where at most %d can be converted", count, TRACE_MAX_CHANNELS);
  }
  s.channel_count = count;
}

void read_vector_record(TraceRun& run) {
  TraceSource& s = run.source;
  TraceVectorRecord* record = &s.vector;
  if (s.text_form) {
    read_record(run, TRACE_VECTOR_LAYOUT, record, &record->record_length);
  } else {
    const int32_t own_position = s.read_position;
    read_binary_record(run, TRACE_VECTOR_LAYOUT, record);
    store32(&record->data_start_offset, add32(load32(&record->data_start_offset), own_position));
    s.read_position = add32(own_position, load32(&record->record_length));
  }
  print_vector_record(run, record);
  check_record_type(run, &record->record_type, TRACE_VECTOR_TYPE);
  const int16_t points = load16(&record->num_of_points);
  const int16_t per_point = load16(&record->num_of_y_axis_values_per_point);
  if (points < 0) value_error(run, "point count %d is negative", points);
  if (per_point != 1 && per_point != 2) value_error(run, "%d values per point where 1 or 2 was expected", per_point);
  s.value_count = static_cast<uint16_t>(points * per_point);
  // The values follow the vector record's fixed part (binary) or the number
  // that ends it (text); data_start_offset is only listed.
  const long position = std::ftell(run.source_file);
  if (position < 0) positioning_error(run);
  s.values_position = static_cast<int32_t>(position);
}

void read_measurement_header(TraceRun& run) {
  TraceSource& s = run.source;
  TraceMeasurementHeader* header = &s.measurement;
  if (s.text_form) {
    start_reading(run, "values", s.values_position);
    skip_lines(run, run.source_file, s.value_count + 1);
  }
  read_record(run, TRACE_MEASUREMENT_LAYOUT, header, &header->record_length);
  print_measurement_header(run, header);
  check_record_type(run, &header->record_type, TRACE_MEASUREMENT_TYPE);
}

void read_channel_headers(TraceRun& run) {
  TraceSource& s = run.source;
  for (int i = 0; i < s.channel_count; ++i) {
    TraceChannelHeader* header = &s.channels[i];
    read_record(run, TRACE_CHANNEL_LAYOUT, header, &header->record_length);
    print_channel_header(run, i);
    check_record_type(run, &header->record_type, TRACE_CHANNEL_TYPE);
  }
}

void read_display_header(TraceRun& run) {
  TraceDisplayHeader* header = &run.source.display;
  read_record(run, TRACE_DISPLAY_LAYOUT, header, &header->record_length);
  print_display_header(run, header);
  check_record_type(run, &header->record_type, TRACE_DISPLAY_TYPE);
}

}  // namespace

int read_label_line(TraceRun& run, FILE* stream, int width, char* field) {
  int c;
  do {
    c = std::getc(stream);
    if (c == EOF) source_error(run, stream);
  } while (c != '\n');
  int stored = 0;
  bool line_feed_inside = false;
  while ((c = std::getc(stream)) != '\r') {
    if (c == EOF && line_feed_inside && !std::ferror(stream)) {
      // The file is whole but its lines end in line feeds alone: say so
      // rather than that it ends early.
      source_failure(run, "a text line ended by a line feed without a carriage return");
    }
    if (c == EOF) source_error(run, stream);
    if (c == '\n') line_feed_inside = true;
    if (stored < width) field[stored++] = static_cast<char>(c);
  }
  if (stored == width) --stored;
  field[stored] = '\0';
  return 1;
}

namespace {

// Line feeds among n bytes, counted in pieces whose byte-wide sums the
// compiler computes sixteen bytes at a time.
size_t count_line_feeds(const char* bytes, size_t n) {
  constexpr size_t kPiece = 240;  // a byte-wide sum cannot overflow
  size_t count = 0;
  size_t i = 0;
  for (; i + kPiece <= n; i += kPiece) {
    uint8_t piece = 0;
    for (size_t k = 0; k < kPiece; ++k) piece = static_cast<uint8_t>(piece + (bytes[i + k] == '\n'));
    count += piece;
  }
  for (; i < n; ++i) count += bytes[i] == '\n';
  return count;
}

}  // namespace

// Counts the line feeds of large blocks, finds the last one in its block,
// then puts the stream just behind it, where reading the lines one character
// at a time would have left it.
void skip_lines(TraceRun& run, FILE* stream, int count) {
  if (count <= 0) return;
  const long start = std::ftell(stream);
  if (start < 0) positioning_error(run);
  char* const block = run.line_block;
  size_t left = static_cast<size_t>(count);
  long skipped = 0;
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof run.line_block, stream);
    if (n == 0) source_error(run, stream);
    const size_t in_block = count_line_feeds(block, n);
    if (in_block < left) {
      left -= in_block;
      skipped += static_cast<long>(n);
      continue;
    }
    const char* at = block;
    for (;; --left) {
      at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(block + n - at))) + 1;
      if (left == 1) break;
    }
    if (std::fseek(stream, start + skipped + (at - block), SEEK_SET) != 0) positioning_error(run);
    return;
  }
}

void read_trace_records(TraceRun& run) {
  run.source.read_position = 0;
  start_reading(run, nullptr, -1);
  read_file_header(run);
  read_complete_result(run);
  read_vector_record(run);
  read_measurement_header(run);
  read_channel_headers(run);
  read_display_header(run);
}

void seek_trace_values(TraceRun& run) {
  start_reading(run, "values", run.source.values_position);
  seek_source(run, run.source.values_position);
  if (run.source.text_form) start_text_values(&run.text_values, run.source_file);
}

size_t read_trace_values(TraceRun& run, TraceValueBlock* block, size_t count) {
  const TraceSource& s = run.source;
  if (count > TRACE_VALUE_BLOCK) count = TRACE_VALUE_BLOCK;
  if (s.text_form) {
    block->kind = TraceValueBlock::TEXT_FLOAT;
    return scan_text_floats(&run.text_values, block->float_bits, count);
  }
  // One read for the whole block, turned into host order in place.
  if (load16(&s.vector.vector_data_format) == 1) {
    block->kind = TraceValueBlock::BINARY_FLOAT;
    const size_t n = std::fread(block->float_bits, 4, count, run.source_file);
    swap_floats_in_place(block->float_bits, n);
    return n;
  }
  // Doubles stay as stored: the conversion reads them in file order.
  block->kind = TraceValueBlock::BINARY_DOUBLE;
  return std::fread(block->doubles, 8, count, run.source_file);
}

void fail_trace_values(TraceRun& run) {
  // The text scanner reads ahead, so the stream may be at its end already
  // when a value that is not a number stops it.
  const bool text_left = run.text_values.at < run.text_values.end || !run.text_values.drained;
  if (run.source.text_form && text_left && !std::ferror(run.source_file)) source_failure(run, "text that is not a number");
  source_error(run);
}

bool reads_as_trace(FILE* file) {
  auto run = std::make_unique<TraceRun>();  // its buffers are too large for the stack
  run->source_file = file;
  run->source_name = "";
  const ErrorCapture quiet;
  try {
    read_file_header(*run);
    return true;
  } catch (const ProgramExit&) {
    return false;
  }
}

}  // namespace trace
