#include "register/reader.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/errors.h"
#include "frame/program.h"
#include "nqx/layout.h"
#include "register/listing.h"

namespace reg {

using namespace frame;

namespace {

// A part of the entry that starts at `start`, as error lines name it: "the
// graph block of entry '1.W01' at offset 30".
struct EntryPart {
  const char* part;
  const RegisterEntry* entry;
  int64_t offset;
};

std::string place_of(const EntryPart& at) {
  char name[REGISTER_MESSAGE_NAME_SIZE];
  return std::string("the ") + at.part + " of entry '" + message_name(at.entry->entry_name, name) + "' at offset " +
         std::to_string(at.offset);
}

// A read of the part that came back short: a failed read in the system's
// words (errno holds them from it), the end of the file with the place.
[[noreturn]] void read_error(const RegisterFileReader* reader, const EntryPart& at) {
  if (std::ferror(reader->file)) fatal_error(ERR_FILE, reader->file_name);
  const std::string text = "unexpected end of file in " + place_of(at);
  fatal_error(ERR_FILE, reader->file_name, text.c_str());
}

// Positions the stream, unless it stands there already (the parts and the
// entries mostly follow each other). False when the seek fails.
bool seek_source(RegisterFileReader* reader, int64_t position) {
  if (position == reader->stream_at) return true;
  reader->stream_at = -1;
  if (std::fseek(reader->file, static_cast<long>(position), SEEK_SET) != 0) return false;
  reader->stream_at = position;
  return true;
}

// Reads `count` blocks of `size` bytes, keeping track of where the stream
// stands; returns how many were read.
size_t read_blocks(RegisterFileReader* reader, void* data, size_t size, size_t count) {
  const size_t read = std::fread(data, size, count, reader->file);
  const bool known = read == count && reader->stream_at >= 0;
  reader->stream_at = known ? reader->stream_at + static_cast<int64_t>(size * count) : -1;
  return read;
}

void seek_to(RegisterFileReader* reader, const EntryPart& at) {
  if (at.offset < 0) {
    const std::string text = place_of(at) + " lies before the start of the file";
    fatal_error(ERR_FILE, reader->file_name, text.c_str());
  }
  if (!seek_source(reader, at.offset)) fatal_error(ERR_FILE, reader->file_name);
}

// Reads `count` 16-bit little-endian words into `words`, in host order.
void read_words(RegisterFileReader* reader, int16_t* words, size_t count, const EntryPart& at) {
  if (read_blocks(reader, words, 2, count) != count) read_error(reader, at);
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0; i < count; ++i) words[i] = le_i16(&words[i]);
  }
}

// True when a word is not zero (one pass the compiler vectorises).
bool any_word_set(const int16_t* words, size_t count) {
  unsigned bits = 0;
  for (size_t i = 0; i < count; ++i) bits |= static_cast<uint16_t>(words[i]);
  return bits != 0;
}

// A source that ends before its first entry is complete holds nothing to convert.
[[noreturn]] void no_entry_error(const RegisterFileReader* reader, size_t bytes) {
  char text[120];
  if (bytes == 0) {
    std::snprintf(text, sizeof text, "the file is empty");
  } else {
    std::snprintf(text, sizeof text, "no complete entry: %zu bytes, fewer than the %d of an entry's file header", bytes,
                  REGISTER_FILE_HEADER_SIZE);
  }
  fatal_error(ERR_FILE, reader->file_name, text);
}

// What a file that is no register file starts like, named for its error
// line; null when its first bytes can be an entry's file header. A register
// file has no mark of its own, but an entry's header sizes hold bytes that
// are never text, and the other files of this family start with marks.
const char* foreign_start(const unsigned char* bytes, size_t size) {
  if (nqx::starts_like_nqx_file(bytes, size)) return "an NQX file";
  // A trace file's binary form: the file encoding 1281 (0x0501) at byte 2.
  if (size >= 4 && bytes[2] == 0x05 && bytes[3] == 0x01) return "a binary trace file";
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if ((c < 0x20 || c >= 0x7F) && c != '\t' && c != '\r' && c != '\n') return nullptr;
  }
  // The text form of a trace file: its second number is the encoding 1282.
  char text[REGISTER_FILE_HEADER_SIZE + 1] = {};
  std::memcpy(text, bytes, size);
  int first = 0, encoding = 0;
  if (std::sscanf(text, "%d %d", &first, &encoding) == 2 && encoding == 1282) return "a text-form trace file";
  return "text";
}

// The start of the file is something other than an entry.
void refuse_foreign_start(const RegisterFileReader* reader, const RegisterFileHeader& header, size_t size) {
  const char* kind = foreign_start(reinterpret_cast<const unsigned char*>(&header), size);
  if (kind == nullptr) return;
  const std::string reason = std::string("not a register file: it starts ") + (std::strcmp(kind, "text") == 0 ? "with " : "like ") + kind;
  fatal_error(ERR_FILE, reader->file_name, reason.c_str());
}

int16_t* allocate_words(size_t count) {
  void* words = std::malloc(count > 0 ? 2 * count : 1);
  if (words == nullptr) fatal_error(ERR_MEMORY);
  return static_cast<int16_t*>(words);
}

}  // namespace

std::vector<std::string> first_scan_output_names(FILE* file) {
  std::vector<std::string> names;
  int64_t start = 0;
  for (;;) {
    RegisterFileHeader header;
    unsigned char data_length[2];
    if (std::fseek(file, static_cast<long>(start), SEEK_SET) != 0 || std::fread(&header, sizeof header, 1, file) != 1)
      break;
    char entry_name[REGISTER_ENTRY_NAME_SIZE];
    char output_name[REGISTER_OUTPUT_NAME_SIZE];
    build_entry_name(header, entry_name);
    if (scan_number(entry_name) == 1 && register_output_name(header, output_name)) names.emplace_back(output_name);
    const int64_t header_size = le_i16(&header.header_size);
    const int64_t graph_size = le_i16(&header.graph_size);
    const int64_t length_at = start + header_size + static_cast<int64_t>(offsetof(RegisterGraphHeader, data_length));
    if (length_at < 0 || std::fseek(file, static_cast<long>(length_at), SEEK_SET) != 0 ||
        std::fread(data_length, sizeof data_length, 1, file) != 1)
      break;
    const int64_t next = start + header_size + graph_size + 4 * static_cast<int64_t>(le_u16(data_length));
    if (next <= start) break;
    start = next;
  }
  return names;
}

RegisterReadResult next_entry(RegisterFileReader* reader, RegisterEntry* entry) {
  const int64_t start = reader->position;
  if (!seek_source(reader, start)) fatal_error(ERR_FILE, reader->file_name);
  const size_t got = read_blocks(reader, &entry->file_header, 1, REGISTER_FILE_HEADER_SIZE);
  if (std::ferror(reader->file)) fatal_error(ERR_FILE, reader->file_name);
  if (start == 0 && got > 0) refuse_foreign_start(reader, entry->file_header, got);
  if (got != REGISTER_FILE_HEADER_SIZE) {
    if (start == 0) no_entry_error(reader, got);
    return end_of_file;  // stray bytes shorter than a header
  }
  build_entry_name(entry->file_header, entry->entry_name);
  if (reader->before_listing != nullptr) reader->before_listing(reader->context, *entry);
  static const RegisterListing no_listing{};  // lists nothing
  const RegisterListing& listing = reader->listing != nullptr ? *reader->listing : no_listing;
  print_file_header(listing, *entry);

  const int64_t header_size = le_i16(&entry->file_header.header_size);
  const int64_t graph_size = le_i16(&entry->file_header.graph_size);
  const EntryPart graph_block{"graph block", entry, start + header_size};
  seek_to(reader, graph_block);
  unsigned char block[REGISTER_GRAPH_BLOCK_SIZE];
  if (read_blocks(reader, block, sizeof block, 1) != 1) read_error(reader, graph_block);
  std::memcpy(&entry->graph_header, block, REGISTER_GRAPH_HEADER_SIZE);
  std::memcpy(&entry->state, block + REGISTER_GRAPH_HEADER_SIZE, REGISTER_STATE_INFORMATION_SIZE);
  print_graph_header(listing, *entry);
  print_state_information(listing, *entry);

  const size_t data_length = le_u16(&entry->graph_header.data_length);
  // Both arrays in one block, as they follow each other in the file.
  entry->real_values = allocate_words(2 * data_length);
  entry->imag_values = entry->real_values + data_length;
  const EntryPart real_words{"real words", entry, start + header_size + graph_size};
  const EntryPart imaginary_words{"imaginary words", entry, real_words.offset + 2 * static_cast<int64_t>(data_length)};
  seek_to(reader, real_words);
  read_words(reader, entry->real_values, data_length, real_words);
  read_words(reader, entry->imag_values, data_length, imaginary_words);
  entry->imaginary_words_set = any_word_set(entry->imag_values, data_length);

  // Sizes that lead back to this entry or before it would walk the file forever.
  const int64_t next = start + header_size + graph_size + 4 * static_cast<int64_t>(data_length);
  if (next <= start) {
    char name[REGISTER_MESSAGE_NAME_SIZE];
    fatal_message("Entry '%s' in '%.60s' ends before it begins", message_name(entry->entry_name, name),
                  reader->file_name);
  }
  reader->position = next;
  return entry_read;
}

bool reads_as_registers(FILE* file) {
  RegisterFileReader reader{file, "", 0};
  const ErrorCapture quiet;
  RegisterEntry entry{};  // its arrays are freed however the reading ends
  bool first_read = false;
  try {
    first_read = next_entry(&reader, &entry) == entry_read;
  } catch (const ProgramExit&) {
  }
  free_entry_arrays(&entry);
  return first_read;
}

}  // namespace reg
