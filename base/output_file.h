// Writing an output file so that it appears once, complete, or not at all,
// and an existing file is never lost: a regular destination (or one that does
// not exist yet) is written to a temporary file in its folder, synced once
// and only then given the destination's name in one step; a destination that
// exists and is not a regular file (a device, a FIFO) is written directly, and
// one that names an open descriptor of the program (/dev/stdout,
// /proc/self/fd/1) is written through that descriptor, never reopened,
// truncated or replaced.
//
// The temporary file has no name where the file system allows (O_TMPFILE), so
// that a killed process leaves nothing behind; it is named through
// /proc/self/fd only when complete. Elsewhere it has a hidden name beside the
// destination, which an interruption of a program removes (see
// base/interruption.h). After the last file of a run has taken its name, the
// folders they went into are synced, so that the names survive a power cut.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.h"

namespace base {

struct HeldBytes;  // what an output held until its commit has written (output_file.cpp)

struct OutputFile {
  FILE* stream = nullptr;  // where the content goes while the file is open
  std::string target;      // the file that is replaced: the destination, links resolved
  std::string temporary;   // the temporary file's name; empty when it has none or there is none
  bool unnamed = false;    // written to a temporary file without a name
  std::string directory;   // after a commit that named a file: the folder that took it
  const char* refusal = nullptr;  // why output_open refused, where errno cannot say
  int tracking_slot = -1;  // of the output, for interruptions
  // False: an existing regular file is never replaced. output_open refuses it
  // and output_commit fails with EEXIST if one has appeared in the meantime.
  bool may_replace = true;
  // True: an output through an open descriptor (standard output) is held
  // until output_commit writes it there, so that a run that fails writes
  // nothing to it: in memory up to a few MiB, beyond that in a temporary
  // file without a name in TMPDIR (or /tmp), so that an output of any size
  // takes no more memory than that.
  bool hold_until_commit = false;
  // False: no symbolic link is followed at the destination's name either; a
  // link there is an existing file, replaced by the new file itself (with
  // may_replace), never written through to its target.
  bool follow_links = true;
  // Where set, the folder's path as the run names it, synced after the
  // commit in place of the folder of `target`.
  std::string folder_path;
  int descriptor = -1;      // the duplicate of that descriptor while the output is held
  HeldBytes* held = nullptr;  // what the stream has written while it is held
};

// Opens `path` for writing as "wb" would: an existing file that may not be
// written is refused, and so is any existing regular file when `may_replace`
// is false (EEXIST), and a symbolic link that leads to no file (writing
// through it would create a file wherever the link points). The replacement
// keeps an existing file's permission bits; a new file gets 0666 minus the
// umask. A symbolic link to a file stays and its target is replaced. The
// stream of a temporary file is read-write. Returns false with errno set (and
// `refusal` for a dangling link, or for a standard stream that was closed when
// the program started); nothing is then created.
bool output_open(OutputFile* file, const char* path);

// Flushes the stream; for a temporary file syncs it (its one sync) and gives
// it the target's name; closes the stream. Returns false with errno set on
// any failure: the temporary file is then gone and the target stays as it was.
bool output_commit(OutputFile* file);

// Closes the stream and removes the temporary file, if any; the target stays as
// it was. Safe to call on a file that is not open.
void output_discard(OutputFile* file);

bool output_is_open(const OutputFile* file);

// True when the file is written to a temporary file that output_commit puts
// in place (a regular destination), false when it is written directly.
bool output_is_replacement(const OutputFile* file);

// Why an output could not be published, for the caller to report in its own
// words (frame/errors.h prints it as one error line, the format library
// throws it): ERR_EXISTS when a file has the name and may not be replaced,
// ERR_OPEN when the file cannot be opened, ERR_WRITE when its content cannot
// be written or completed, ERR_FILE when a folder that took a name cannot be
// synced (`path` is then the folder).
struct OutputFailure {
  ErrorCode code = ERR_TEXT;
  std::string path;              // the output as the caller names it, or the folder
  int error_number = 0;          // errno of the failing call
  const char* reason = nullptr;  // in place of errno's text: a refusal that no system call describes
};

// The message of a failure, "File open of 'a.nqx' failed: Permission denied",
// with `shown` in place of the path.
std::string output_failure_message(const OutputFailure& failure, const std::string& shown);

// The folders that committed files took their names in, each synced once
// when the run's last file is in place. A run owns one.
class FoldersToSync {
 public:
  void add(const OutputFile& committed);
  // Syncs every folder added; false with errno set and `failed` naming the
  // folder that could not be synced.
  bool sync(std::string* failed);
  // The same with the failure as a value (ERR_FILE on the folder).
  bool sync(OutputFailure* failure);

 private:
  std::vector<std::string> folders_;
};

// One output of a run: opened (replacing an existing file only where it may),
// written, and committed, which puts it in place and adds its folder to the
// run's folders to sync. An output that is not committed is discarded when it
// goes: an existing file of its name stays as it was and nothing of it stays
// behind. Every failure is kept as a value until the caller reports it.
class Output {
 public:
  Output() = default;
  ~Output() { output_discard(&file_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens `path` as output_open does; `shown` is the name the failure gives
  // (the path itself when empty). False with failure() set: ERR_EXISTS or ERR_OPEN.
  bool open(const std::string& path, bool may_replace, const std::string& shown = {});
  // The same, holding an output through a descriptor until the commit (see
  // OutputFile::hold_until_commit).
  bool open_held(const std::string& path, bool may_replace, const std::string& shown = {});
  // Opens `name` in the open folder `folder` (named `folder_path`) without
  // following a link at `name`: a link there is replaced, never its target.
  // Needs /proc.
  bool open_in(int folder, const std::string& name, const std::string& folder_path, bool may_replace,
               const std::string& shown);
  // False with failure() set (ERR_WRITE); the output stays open for discard.
  bool write(const void* data, size_t size);
  // Completes the output and puts it in place; false with failure() set
  // (ERR_EXISTS, ERR_WRITE), the output then discarded.
  bool commit(FoldersToSync& folders);
  void discard() { output_discard(&file_); }

  FILE* stream() const { return file_.stream; }
  bool is_open() const { return output_is_open(&file_); }
  bool is_replacement() const { return output_is_replacement(&file_); }
  bool is_held() const { return file_.descriptor >= 0; }
  const OutputFailure& failure() const { return failure_; }
  // Records a failure of a write the caller made to stream() itself.
  bool fail(ErrorCode code, int error_number);

 private:
  bool open_as(const std::string& path, bool may_replace, const std::string& shown, bool held);
  OutputFile file_;
  OutputFailure failure_;
};

// Syncs a folder, so that the names given in it survive a power cut; false
// with errno set. A file system that cannot sync a folder is no failure.
bool sync_folder(const std::string& folder);

// True when `path` names an open descriptor of the program (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), also through symbolic links: such a destination
// is written through the descriptor and so needs no protection as an
// existing file.
bool names_open_descriptor(const char* path);

// The open descriptor that `path` names as names_open_descriptor finds it, or -1.
int descriptor_named(const char* path);

// True when both paths exist and name the same file (same device and inode).
bool same_file(const char* a, const char* b);

}  // namespace base
