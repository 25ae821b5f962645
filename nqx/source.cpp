#include "nqx/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base/message_text.h"
#include "base/messages.h"
#include "nqx/nqx.h"

namespace nqx {
namespace {

// Bytes asked for in one read.
constexpr size_t kPiece = size_t{1} << 20;

// The name is shown as an error line shows it: a control byte or a byte that
// is not UTF-8 cannot split or hide the text.
[[noreturn]] void fail(int16_t code, const std::string& name, int error_number) {
  throw file_error(code, name, error_number);
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void out_of_memory(const std::string& name, size_t size) {
  throw Error(base::printable_text(name.c_str()) + ": " + base::error_message(base::ERR_MEMORY, "", nullptr) +
              " for " + std::to_string(size) + " bytes");
}

// Reads up to `wanted` more bytes onto the end of `bytes`; returns the count
// read (0 at the end of the source).
size_t read_piece(int fd, std::vector<unsigned char>& bytes, size_t wanted,
                  const std::string& name) {
  const size_t before = bytes.size();
  try {
    bytes.resize(before + wanted);
  } catch (const std::bad_alloc&) {
    out_of_memory(name, before + wanted);
  }
  ssize_t got;
  do {
    got = ::read(fd, bytes.data() + before, wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(base::ERR_FILE, name, errno);
  bytes.resize(before + static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

bool starts_with_tag(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= NQX_FORMAT_TAG_SIZE &&
         std::memcmp(bytes.data(), NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE) == 0;
}

// A regular file: its size, read to its end (a file that shrinks meanwhile
// gives what is left).
std::vector<unsigned char> read_regular(int fd, off_t size, const std::string& name) {
  if (size > kLargestFileSize) too_large(name);
  std::vector<unsigned char> bytes;
  try {
    bytes.reserve(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    out_of_memory(name, static_cast<size_t>(size));
  }
  while (bytes.size() < static_cast<size_t>(size)) {
    const size_t wanted = std::min(kPiece, static_cast<size_t>(size) - bytes.size());
    if (read_piece(fd, bytes, wanted, name) == 0) break;
  }
  return bytes;
}

// Any other source: piece by piece until its end. Past the first two bytes
// only an NQX file is read on, and no further than an NQX file can reach.
std::vector<unsigned char> read_stream(int fd, const std::string& name) {
  std::vector<unsigned char> bytes;
  while (bytes.size() < NQX_FORMAT_TAG_SIZE) {
    if (read_piece(fd, bytes, NQX_FORMAT_TAG_SIZE - bytes.size(), name) == 0) return bytes;
  }
  if (!starts_with_tag(bytes)) return bytes;
  while (read_piece(fd, bytes, kPiece, name) > 0) {
    if (bytes.size() > static_cast<size_t>(kLargestFileSize)) too_large(name);
  }
  return bytes;
}

}  // namespace

void too_large(const std::string& name) {
  throw Error(base::printable_text(name.c_str()) + ": too large for an NQX file (more than " + std::to_string(kLargestFileSize) + " bytes)");
}

std::string shown_name(const std::string& name) {
  std::string shown;
  size_t start = 0;
  for (size_t nul = name.find('\0'); nul != std::string::npos; nul = name.find('\0', start)) {
    shown += base::printable_text(name.substr(start, nul - start).c_str()) + "\\x00";
    start = nul + 1;
  }
  return shown + base::printable_text(name.c_str() + start);
}

Error file_error(int16_t code, const std::string& path, int error_number, const char* reason) {
  const std::string shown = shown_name(path);
  const std::string message = reason != nullptr ? base::error_message(code, shown.c_str(), reason)
                                                : base::error_message(code, shown.c_str(), error_number);
  const int system_error = reason == nullptr && base::appends_system_text(code) ? error_number : 0;
  return Error(message, code, path, system_error, error_kind(code, system_error));
}

Error::Kind error_kind(int16_t code, int error_number) {
  if (error_number == ENOENT) return Error::Kind::not_found;
  if (code == base::ERR_EXISTS || code == base::ERR_SAME_NAME) return Error::Kind::refused;
  if (code == base::ERR_FILE && error_number == 0) return Error::Kind::not_sound;
  return Error::Kind::other;
}

void check_file_name(const std::string& name) {
  // As the converters say it, rather than open(2)'s "No such file or directory".
  if (name.empty()) throw file_error(base::ERR_OPEN, name, 0, "the file name is empty");
  // A name cut at a NUL byte would open another file.
  if (name.find('\0') != std::string::npos) throw file_error(base::ERR_OPEN, name, 0, "the file name holds a NUL byte");
}

namespace {

// Opens the file for reading; fills *status.
int open_file(const std::filesystem::path& path, struct stat* status) {
  const std::string name = path.string();
  check_file_name(name);
  Descriptor source{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (source.fd < 0) fail(base::ERR_OPEN, name, errno);
  if (::fstat(source.fd, status) != 0) fail(base::ERR_FILE, name, errno);
  const int fd = source.fd;
  source.fd = -1;
  return fd;
}

}  // namespace

std::vector<unsigned char> allocate_bytes(size_t size, const std::string& name) {
  try {
    return std::vector<unsigned char>(size);
  } catch (const std::bad_alloc&) {
    out_of_memory(name, size);
  }
}

std::shared_ptr<Source> Source::open(const std::filesystem::path& path) {
  struct stat status;
  const int fd = open_file(path, &status);
  std::shared_ptr<Source> source(new Source());
  source->name_ = path.string();
  if (S_ISREG(status.st_mode)) {
    source->fd_ = fd;
    source->size_ = status.st_size;
    if (source->size_ > kLargestFileSize) too_large(source->name_);
    return source;
  }
  const Descriptor stream{fd};
  source->bytes_ = read_stream(fd, source->name_);
  source->size_ = static_cast<int64_t>(source->bytes_.size());
  return source;
}

Source::~Source() {
  if (fd_ >= 0) ::close(fd_);
}

void Source::read(int64_t offset, void* out, size_t length) const {
  const std::shared_lock reading(lock_);
  if (fd_ < 0) throw Error(base::printable_text(name_.c_str()) + ": the file is closed");
  auto* at = static_cast<unsigned char*>(out);
  while (length > 0) {
    const ssize_t got = ::pread(fd_, at, std::min(length, kPiece), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(base::ERR_FILE, name_, errno);
    if (got == 0) {
      const std::string reason =
          "unexpected end of file at offset " + std::to_string(offset) + ": the file was cut since it was opened";
      throw file_error(base::ERR_FILE, name_, 0, reason.c_str());
    }
    at += got;
    offset += got;
    length -= static_cast<size_t>(got);
  }
}

std::vector<unsigned char> Source::read_all() const {
  std::vector<unsigned char> bytes = allocate_bytes(static_cast<size_t>(size_), name_);
  read(0, bytes.data(), bytes.size());
  return bytes;
}

void Source::close() {
  const std::unique_lock closing(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

std::vector<unsigned char> read_source(const std::filesystem::path& path) {
  struct stat status;
  const Descriptor source{open_file(path, &status)};
  return read_source(source.fd, path.string());
}

std::vector<unsigned char> read_source(int fd, const std::string& name) {
  struct stat status;
  if (::fstat(fd, &status) != 0) fail(base::ERR_FILE, name, errno);
  // A regular file is read from where the descriptor stands to its end.
  const off_t at = S_ISREG(status.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (at >= 0 && at <= status.st_size) return read_regular(fd, status.st_size - at, name);
  return read_stream(fd, name);
}

}  // namespace nqx
