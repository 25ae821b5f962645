// The walk over the entries of a 4710D register file: each entry read into
// memory, its headers listed as they are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "register/entry.h"

namespace reg {

// The largest register file: its entries start at 32-bit positions.
inline constexpr int64_t REGISTER_LARGEST_FILE = INT32_MAX;

struct RegisterListing;

// The walk over the entries of an open source file.
struct RegisterFileReader {
  FILE* file;
  const char* file_name;  // named in error lines
  int64_t position;       // start of the next entry
  int64_t stream_at = -1; // where the stream stands, when known: a seek there is left out
  const RegisterListing* listing = nullptr;  // lists the headers as they are read; none when null
  // Called with each entry's file header before anything of the entry is
  // listed (ends the run through fatal_error to refuse it); none when null.
  void (*before_listing)(void* context, const RegisterEntry& entry) = nullptr;
  void* context = nullptr;
};

enum RegisterReadResult { entry_read,
                          end_of_file };

// Reads the entry at the reader's position into `entry` (allocating its data
// arrays) and moves to the next entry; prints the headers as they are read.
// Every failure ends the program with one error line.
RegisterReadResult next_entry(RegisterFileReader* reader, RegisterEntry* entry);

// True when 10TONQX takes `file` for a register file: its first entry reads
// whole. A file damaged further on is a register file that fails to convert
// (with the converter's reason), not a file of another kind. Nothing is
// reported; the stream is left where the reading stopped.
bool reads_as_registers(FILE* file);

// The output names of the scan-1 entries of a seekable source, as far as its
// entries can be walked, for tests made before a conversion starts. Reads
// only the headers; nothing is listed or reported.
std::vector<std::string> first_scan_output_names(FILE* file);

}  // namespace reg
