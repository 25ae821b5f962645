// The reading library on every input as the bytes of a file: the check, the
// reader (and with it the widening of older-revision records), and every x
// and y value of each file it accepts. The reader must accept exactly what
// the check finds sound, and the check of the input as a file, which reads
// its head and no more than its layout needs, must find what the check of
// its bytes finds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nqx/nqx.h"

namespace {

void read_every_value(const nqx::DataSet& set) {
  for (int r = 0; r < set.rows(); ++r) {
    for (int c = 0; c < set.columns(); ++c) set.x(r, c);
  }
  // A vector without values takes no bytes: only vectors with values are
  // bounded by the file's size.
  if (set.points() * set.values_per_point() <= 0) return;
  for (int s = 0; s < set.scans(); ++s) {
    for (int r = 0; r < set.rows(); ++r) {
      for (int c = 0; c < set.columns(); ++c) {
        if (set.is_complex()) {
          set.y_complex(s, r, c);
        } else {
          set.y(s, r, c);
        }
      }
    }
  }
}

// The check of the input written to a file in memory, by its name.
std::vector<std::string> check_as_file(std::span<const unsigned char> bytes, std::string* path) {
  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) __builtin_trap();
  *path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<std::string> problems;
  try {
    problems = nqx::check(*path);
  } catch (const nqx::Error&) {
    __builtin_trap();  // a file that can be read is checked
  }
  ::close(fd);
  return problems;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  const std::span<const unsigned char> bytes(data, size);
  const std::vector<std::string> problems = nqx::check(bytes);
  const bool sound = problems.empty();
  std::string path;
  const std::vector<std::string> as_file = check_as_file(bytes, &path);
  if (as_file.size() != problems.size()) __builtin_trap();
  for (size_t i = 0; i < problems.size(); ++i) {
    if (as_file[i] != path + ": " + problems[i]) __builtin_trap();
  }
  bool read = false;
  try {
    const nqx::File file = nqx::File::from_bytes(bytes, "input");
    read = true;
    for (const nqx::DataSet& set : file.data()) read_every_value(set);
  } catch (const nqx::Error&) {
    if (read) __builtin_trap();  // a file that opened has every value inside
  }
  if (read != sound) __builtin_trap();
  return 0;
}
