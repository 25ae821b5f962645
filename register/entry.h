// One entry of a 4710D register file in memory, what is derived from it, and
// the walk from entry to entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "register/records.h"

namespace reg {

inline constexpr int REGISTER_ENTRY_NAME_SIZE = 12;  // 11 characters and a NUL

// The largest register file: its entries start at 32-bit positions.
inline constexpr int64_t REGISTER_LARGEST_FILE = INT32_MAX;

struct RegisterEntry {
  RegisterFileHeader file_header;
  RegisterGraphHeader graph_header;
  RegisterStateInformation state;
  char entry_name[REGISTER_ENTRY_NAME_SIZE];
  int16_t* real_values;  // data_length words, owned by the entry
  int16_t* imag_values;
};

// Releases the entry's data arrays; safe on an entry without them.
void free_entry_arrays(RegisterEntry* entry);

// The name part without blanks, ".", the extension without blanks; ends at the
// first NUL like any text.
void build_entry_name(const RegisterFileHeader& header, char name[REGISTER_ENTRY_NAME_SIZE]);

// 1, or the digits after a "W" third from the end of the entry name.
int scan_number(const char* entry_name);

// The entry name as an error line shows it: bytes below 0x20 and 0x7F to 0xFF
// as \xNN, so that a name from the file can neither break nor hide the line.
// `out` holds at least REGISTER_MESSAGE_NAME_SIZE characters.
inline constexpr int REGISTER_MESSAGE_NAME_SIZE = 4 * REGISTER_ENTRY_NAME_SIZE + 1;
const char* message_name(const char* entry_name, char out[REGISTER_MESSAGE_NAME_SIZE]);

// 1 for auto power spectra and for entries whose imaginary words are all zero, else 2.
int values_per_point(const RegisterEntry& entry);

// The output file name of a scan-1 entry: the name part without blanks (up to a
// NUL) and ".DAT". False when that name part is empty or holds "/", "\",
// a control byte or DEL, so that the name could leave the current directory.
inline constexpr int REGISTER_OUTPUT_NAME_SIZE = 12;  // 7 + ".DAT" + NUL
bool register_output_name(const RegisterFileHeader& header, char name[REGISTER_OUTPUT_NAME_SIZE]);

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

// The output names of the scan-1 entries of a seekable source, as far as its
// entries can be walked, for tests made before a conversion starts. Reads
// only the headers; nothing is listed or reported.
std::vector<std::string> first_scan_output_names(FILE* file);

}  // namespace reg
