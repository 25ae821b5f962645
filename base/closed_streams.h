// The standard streams of a program that were closed when it started: /dev/null
// takes their place, so that no file the program opens later can become one
// (and receive the listing), and a file named after one of them is refused
// rather than lost there without a word.
#pragma once

namespace base {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, and keeps
// which they were. False when that fails.
bool ensure_standard_streams();

// For descriptor 0, 1 or 2 that ensure_standard_streams found closed, why a
// file named after it cannot be read or written ("standard output is
// closed"); null for any other descriptor.
const char* closed_standard_stream(int fd);

}  // namespace base
