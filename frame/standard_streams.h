// The three standard streams of a program: open before anything else is, and
// what is printed on standard output either written or reported.
#pragma once

#include "base/closed_streams.h"

namespace frame {

// The standard streams closed at the start (base/closed_streams.h).
using base::closed_standard_stream;
using base::ensure_standard_streams;

// Flushes standard output; false with errno set when something printed there
// could not be written (a full device, a pipe whose reader has gone): the
// reason of the first failed write, however the stream held its bytes.
bool standard_output_written();

// Keeps the reason of a failed write to standard output (the first one
// counts): the stream drops bytes that it could not write, so a later flush
// may find nothing left to fail on.
void note_standard_output_error(int error_number);

// True when standard output is the regular file at `path` (same device and
// inode): a listing printed there would change that file.
bool standard_output_is(const char* path);

// Ends the run before anything is written when standard output is the file
// at `path`: "Standard output is the source file 's.dat'" (`role` "source")
// or "... the output file '1.DAT'" (`role` "output").
void refuse_standard_output_as(const char* path, const char* role);

// At the end of a program: flushes standard output and returns the exit
// status. A run that finished but whose output could not be written reports
// that (one error line) and fails.
int flush_at_exit(int status);

}  // namespace frame
