#include "robustness/fuzz/memory_file.h"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
int memory_fd = -1;
std::string memory_path;
std::string scratch;
}  // namespace

const std::string& memory_file_with(const uint8_t* data, size_t size) {
  if (memory_fd < 0) {
    memory_fd = memfd_create("fuzz-input", 0);
    if (memory_fd < 0) std::abort();
    memory_path = "/proc/self/fd/" + std::to_string(memory_fd);
  }
  if (ftruncate(memory_fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(memory_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return memory_path;
}

void enter_scratch_directory() {
  char pattern[] = "/tmp/fuzz-scratch-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
  scratch = pattern;
}

void clear_scratch_directory() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") unlink(n.c_str());
  }
  closedir(d);
}
