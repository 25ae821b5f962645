// One entry of a 4710D register file in memory, and what is derived from it.
#pragma once

#include <cstdint>

#include "register/records.h"

namespace reg {

inline constexpr int REGISTER_ENTRY_NAME_SIZE = 12;  // 11 characters and a NUL

struct RegisterEntry {
  RegisterFileHeader file_header;
  RegisterGraphHeader graph_header;
  RegisterStateInformation state;
  char entry_name[REGISTER_ENTRY_NAME_SIZE];
  // data_length words each, in one block that the entry owns (from real_values)
  int16_t* real_values;
  int16_t* imag_values;
  bool imaginary_words_set;  // an imaginary word is not zero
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

// 1 for auto power spectra and for entries whose imaginary words are all zero
// (as the reader found them), else 2.
int values_per_point(const RegisterEntry& entry);

// The output file name of a scan-1 entry: the name part without blanks (up to a
// NUL) and ".DAT". False when that name part is empty or holds "/", "\",
// a control byte or DEL, so that the name could leave the current directory.
inline constexpr int REGISTER_OUTPUT_NAME_SIZE = 12;  // 7 + ".DAT" + NUL
bool register_output_name(const RegisterFileHeader& header, char name[REGISTER_OUTPUT_NAME_SIZE]);

}  // namespace reg
