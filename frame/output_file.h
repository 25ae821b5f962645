// Writing an output file so that no half-written file stays behind and an
// existing file is never lost: a regular destination (or one that does not
// exist yet) is written to a temporary file beside it and renamed onto it only
// when complete; a destination that exists and is not a regular file (a device,
// a FIFO) is written directly, and one that names an open descriptor of the
// program (/dev/stdout, /proc/self/fd/1) is written through that descriptor,
// never reopened, truncated or replaced.
//
// While a temporary file exists, an interruption of the run removes it (see
// frame/interruption.h).
#pragma once

#include <cstdio>
#include <string>

namespace frame {

struct OutputFile {
  FILE* stream = nullptr;  // where the content goes while the file is open
  std::string target;      // the file that is replaced: the destination, links resolved
  std::string temporary;   // the temporary file; empty when written directly
  const char* refusal = nullptr;  // why output_open refused, where errno cannot say
  int tracking_slot = -1;  // of the temporary file, for interruptions
  // False: an existing regular file is never replaced. output_open refuses it
  // and output_commit fails with EEXIST if one has appeared in the meantime.
  bool may_replace = true;
};

// Opens `path` for writing as "wb" would: an existing file that may not be
// written is refused, and so is any existing regular file when `may_replace`
// is false (EEXIST), and a symbolic link that leads to no file (writing
// through it would create a file wherever the link points). The replacement
// keeps an existing file's permission bits; a new file gets 0666 minus the
// umask. A symbolic link to a file stays and its target is replaced. Returns
// false with errno set (and `refusal` for a dangling link, or for a standard
// stream that was closed when the program started); nothing is then created.
bool output_open(OutputFile* file, const char* path);

// Flushes, syncs and closes the stream, then renames the temporary file onto the
// target. Returns false with errno set on any failure; the temporary file is
// then removed and the target stays as it was.
bool output_commit(OutputFile* file);

// Like output_commit, but the stream stays open on the file now in place, for
// changes in place (the later scans of a waterfall); it is read-write when the
// file is a regular one. Close it with output_close.
bool output_publish(OutputFile* file);

// Flushes and closes a published stream; false with errno set on failure.
bool output_close(OutputFile* file);

// Closes the stream and removes the temporary file, if any; the target stays as
// it was. Safe to call on a file that is not open.
void output_discard(OutputFile* file);

bool output_is_open(const OutputFile* file);

// True when `path` names an open descriptor of the program (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), also through symbolic links: such a destination
// is written through the descriptor and so needs no protection as an
// existing file.
bool names_open_descriptor(const char* path);

// The open descriptor that `path` names as names_open_descriptor finds it, or -1.
int descriptor_named(const char* path);

// The error line for a failed output_open of `name`: "File open of '<name>'
// failed: <reason>". The fatal form ends the run.
void report_output_open_error(const OutputFile& file, const char* name);
[[noreturn]] void fatal_output_open_error(const OutputFile& file, const char* name);

// True when both paths exist and name the same file (same device and inode).
bool same_file(const char* a, const char* b);

}  // namespace frame
