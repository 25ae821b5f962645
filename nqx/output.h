// Writing a whole NQX file to a path as the converters write theirs: into a
// temporary file (unnamed where the file system allows) that is synced once
// and takes the name only when complete, the folder synced after; a
// destination that exists and is not a regular file (a device, a FIFO) is
// written directly, one that names an open descriptor through it.
#pragma once

#include <filesystem>
#include <span>

#include "base/output_file.h"

namespace nqx {

// Writes `bytes` as the file at `path`. An existing file is replaced only
// when `overwrite` is true, also one that appears while it is written; a
// failure leaves no file behind and an existing one as it was. Throws Error
// with the converters' texts: "File 'a.nqx' exists", "File open of 'a.nqx'
// failed: Permission denied", "File write of 'a.nqx' failed: No space left on
// device", "File error on 'out': ..." (the folder could not be synced).
void write_whole_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, bool overwrite);

// The same with the bytes given in pieces, front to back, so that a large
// file takes no memory of its size: opened by the constructor, each piece
// written by write(), put in place by finish(). A file not finished (an
// exception between) leaves nothing behind and an existing one as it was.
// Throws Error with the same texts.
class FileInPieces {
 public:
  FileInPieces(const std::filesystem::path& path, bool overwrite);
  void write(std::span<const unsigned char> bytes);
  void finish();

 private:
  base::Output file_;
};

}  // namespace nqx
