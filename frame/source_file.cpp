#include "frame/source_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "frame/errors.h"
#include "frame/standard_streams.h"

namespace frame {

namespace {

// Closes the descriptor on every way out unless it was handed on.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int release() {
    const int handed = fd;
    fd = -1;
    return handed;
  }
};

// A stream over `fd` at its start, which the stream then owns.
FILE* stream_over(Descriptor* descriptor, const char* name) {
  FILE* stream = fdopen(descriptor->fd, "rb");
  if (stream == nullptr) fatal_error(ERR_OPEN, name);
  descriptor->release();
  return stream;
}

// True when the readers can position `fd` as a file whose content starts at 0.
bool positionable_from_start(int fd) { return lseek(fd, 0, SEEK_CUR) == 0; }

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads `from` to its end into an anonymous file in memory, which can be
// positioned as a file is; returns that file's descriptor, at its start.
int copy_into_memory(int from, const char* name, const SourceLimit& limit) {
  Descriptor memory{memfd_create("source", MFD_CLOEXEC)};
  if (memory.fd < 0) fatal_error(ERR_FILE, name);
  std::vector<char> block(1 << 16);
  int64_t total = 0;
  for (;;) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fatal_error(ERR_FILE, name);
    if (got == 0) break;
    total += got;
    if (total > limit.largest) {
      const std::string reason =
          std::string("larger than ") + limit.kind + " can be (" + std::to_string(limit.largest) + " bytes)";
      fatal_error(ERR_FILE, name, reason.c_str());
    }
    if (!write_all(memory.fd, block.data(), static_cast<size_t>(got))) fatal_error(ERR_FILE, name);
  }
  if (lseek(memory.fd, 0, SEEK_SET) != 0) fatal_error(ERR_FILE, name);
  return memory.release();
}

}  // namespace

FILE* open_source(const char* name, bool standard_input, const SourceLimit& limit) {
  // A standard input closed at the start has /dev/null in its place, which
  // would read as an empty source.
  const char* closed = closed_standard_stream(standard_input ? 0 : base::descriptor_named(name));
  if (closed != nullptr) fatal_error(ERR_OPEN, name, closed);
  Descriptor source{standard_input ? fcntl(0, F_DUPFD_CLOEXEC, 3) : open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (source.fd < 0) fatal_error(ERR_OPEN, name);
  if (positionable_from_start(source.fd)) return stream_over(&source, name);
  Descriptor memory{copy_into_memory(source.fd, name, limit)};
  return stream_over(&memory, name);
}

}  // namespace frame
