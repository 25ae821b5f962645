// What each program supplies to the command frame, and the exit statuses of a run.
#pragma once

#include <cstdint>

// Exit statuses: a finished run (also after /U, /? and /$), a usage screen shown
// because a name was missing or one too many, and any error line.
inline constexpr int EXIT_FINISHED = 0;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_ERROR = 1;

extern const char* const program_name;   // "270TONQX", "10TONQX"
extern const char* const usage_lines[];  // ended by a null entry
extern const int16_t notice_first_year;  // first year named in the banner
extern const char* const revision_line;  // printed by the hidden /$ option

// Releases what the program holds, closes its open files (source before
// destination) and ends the process with the given status. Never returns.
[[noreturn]] void program_exit(int status);
