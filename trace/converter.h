// The 270TONQX run: options and name checks, then one pass from the source
// trace file to the NQX file.
#pragma once

// Runs the whole program on a command line and ends through program_exit
// (status 0 after a finished run). Every piece of the converter's static state
// is reset first, so that it can run again in the same process.
[[noreturn]] void run_trace_converter(int argc, const char* const argv[]);

// Scans the options and checks the two names (usage screen, unknown option,
// same name, protected destination, destination that is the source).
void parse_options(int argc, const char* const argv[]);

// What program_exit does before the process ends: closes the source, then
// the destination; an NQX file that was not completed is removed, so that an
// existing destination stays as it was.
void release_trace_run();
