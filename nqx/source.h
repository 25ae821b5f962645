// Reading the bytes of a file that may be an NQX file, within the largest size
// the format can have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "nqx/nqx.h"

namespace nqx {

// A file opened for reading at any offset. A regular file stays open and is
// read piece by piece, as its readers ask; any other source (a pipe, a
// device) cannot be read twice and is read whole at once, as read_source
// reads it. Reads may come from several threads.
class Source {
 public:
  // Throws Error with the reason, as read_source.
  static std::shared_ptr<Source> open(const std::filesystem::path& path);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string& name() const { return name_; }
  int64_t size() const { return size_; }
  // The whole source when it was read at once (taken by the caller); empty
  // for a regular file.
  std::vector<unsigned char> take_bytes() { return std::move(bytes_); }
  bool is_regular() const { return fd_ >= 0 || closed_; }

  // The `length` bytes at `offset` of a regular file. Throws Error when
  // reading fails, when the file ends before them (it was cut since it was
  // opened) or once the source is closed.
  void read(int64_t offset, void* out, size_t length) const;
  // The whole regular file; throws Error as read().
  std::vector<unsigned char> read_all() const;
  // Closes the file; later reads throw Error.
  void close();

 private:
  Source() = default;
  std::string name_;
  int fd_ = -1;
  bool closed_ = false;
  int64_t size_ = 0;
  std::vector<unsigned char> bytes_;
  mutable std::shared_mutex lock_;  // close() waits for reads in progress
};

// A vector of `size` bytes; throws Error ("name: Memory allocation failed for
// N bytes") when there is no room for it.
std::vector<unsigned char> allocate_bytes(size_t size, const std::string& name);

// The whole file. A regular file is read by its size; any other source (a
// pipe, a device) until its end, but not beyond the two bytes of the format
// tag when they are not the tag, and not beyond the largest size of an NQX
// file. Throws Error with the reason.
std::vector<unsigned char> read_source(const std::filesystem::path& path);

// The same for a descriptor that is open already (standard input), from where
// it stands; `name` is the name that an error shows.
std::vector<unsigned char> read_source(int fd, const std::string& name);

// The name as an error line shows it: printable, a NUL byte in it as \x00.
std::string shown_name(const std::string& name);

// The Error of a message of the programs: `code` (base/messages.h) about the
// file `path` (shown as shown_name shows it), ending with the description of
// `error_number`, or with `reason` when given. Its kind follows from them: a
// file that does not exist, an output that exists or is the input.
Error file_error(int16_t code, const std::string& path, int error_number, const char* reason = nullptr);

// The kind of a failure with the programs' message `code` and the errno it
// ends with (0 when none): a file that does not exist (ENOENT), an output
// refused (it exists, it is the input), a file whose content is at fault (a
// file error that no system call describes).
Error::Kind error_kind(int16_t code, int error_number);

// Throws Error ("File open of '' failed: the file name is empty") for a name
// that names no file: an empty one, or one that holds a NUL byte.
void check_file_name(const std::string& name);

// Throws Error: the source `name` is larger than any NQX file.
[[noreturn]] void too_large(const std::string& name);

}  // namespace nqx
