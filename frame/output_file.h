// Writing an output file so that no half-written file stays behind and an
// existing file is never lost: a regular destination (or one that does not
// exist yet) is written to a temporary file beside it and renamed onto it only
// when complete; a destination that exists and is not a regular file (a device,
// a FIFO) is written directly.
#pragma once

#include <cstdio>
#include <string>

namespace frame {

struct OutputFile {
  FILE* stream = nullptr;  // where the content goes while the file is open
  std::string target;      // the file that is replaced: the destination, links resolved
  std::string temporary;   // the temporary file; empty when written directly
  // False: an existing regular file is never replaced. output_open refuses it
  // and output_commit fails with EEXIST if one has appeared in the meantime.
  bool may_replace = true;
};

// Opens `path` for writing as "wb" would: an existing file that may not be
// written is refused, and so is any existing regular file when `may_replace`
// is false (EEXIST). The replacement keeps an existing file's permission bits;
// a new file gets 0666 minus the umask. A symbolic link stays and its target is
// replaced. Returns false with errno set; nothing is then created.
bool output_open(OutputFile* file, const char* path);

// Flushes, syncs and closes the stream, then renames the temporary file onto the
// target. Returns false with errno set on any failure; the temporary file is
// then removed and the target stays as it was.
bool output_commit(OutputFile* file);

// Closes the stream and removes the temporary file, if any; the target stays as
// it was. Safe to call on a file that is not open.
void output_discard(OutputFile* file);

bool output_is_open(const OutputFile* file);

// True when both paths exist and name the same file (same device and inode).
bool same_file(const char* a, const char* b);

}  // namespace frame
