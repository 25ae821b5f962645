#include "nqx/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/errors.h"
#include "frame/message_text.h"
#include "frame/messages.h"
#include "nqx/nqx.h"

namespace nqx {
namespace {

// Bytes asked for in one read.
constexpr size_t kPiece = size_t{1} << 20;

// The name is shown as an error line shows it: a control byte or a byte that
// is not UTF-8 cannot split or hide the text.
[[noreturn]] void fail(int16_t code, const std::string& name, int error_number) {
  throw Error(frame::error_message(code, frame::printable_text(name.c_str()).c_str(), error_number));
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `wanted` more bytes onto the end of `bytes`; returns the count
// read (0 at the end of the source).
size_t read_piece(int fd, std::vector<unsigned char>& bytes, size_t wanted,
                  const std::string& name) {
  const size_t before = bytes.size();
  bytes.resize(before + wanted);
  ssize_t got;
  do {
    got = ::read(fd, bytes.data() + before, wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(frame::ERR_FILE, name, errno);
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
  bytes.reserve(static_cast<size_t>(size));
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
  throw Error(frame::printable_text(name.c_str()) + ": too large for an NQX file (more than " + std::to_string(kLargestFileSize) + " bytes)");
}

std::vector<unsigned char> read_source(const std::filesystem::path& path) {
  const std::string name = path.string();
  // As the converters say it, rather than open(2)'s "No such file or directory".
  if (name.empty()) throw Error(frame::error_message(frame::ERR_OPEN, "", "the file name is empty"));
  Descriptor source{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (source.fd < 0) fail(frame::ERR_OPEN, name, errno);
  return read_source(source.fd, name);
}

std::vector<unsigned char> read_source(int fd, const std::string& name) {
  struct stat status;
  if (::fstat(fd, &status) != 0) fail(frame::ERR_FILE, name, errno);
  // A regular file is read from where the descriptor stands to its end.
  const off_t at = S_ISREG(status.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (at >= 0 && at <= status.st_size) return read_regular(fd, status.st_size - at, name);
  return read_stream(fd, name);
}

}  // namespace nqx
