// Opening a converter's source: a file by name or standard input, always as a
// stream that can be positioned, since both readers find their records by
// position.
#pragma once

#include <cstdint>
#include <cstdio>

namespace frame {

// What a format allows a source to be, for the refusal of a larger one.
struct SourceLimit {
  int64_t largest;   // bytes
  const char* kind;  // "a trace file"
};

// Opens `name` for binary reading, or standard input when `standard_input`
// (the command line's "-"; `name` is then only shown). A source that cannot
// be positioned (a pipe, a FIFO, a terminal, standard input not at its start)
// is read into memory to its end first, and refused when it is larger than
// `limit` allows. Every failure ends the run with one error line naming
// `name`: ERR_OPEN when it cannot be opened (a closed standard input
// included), ERR_FILE when it cannot be read or is too large.
FILE* open_source(const char* name, bool standard_input, const SourceLimit& limit);

}  // namespace frame
