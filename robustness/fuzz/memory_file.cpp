/*
 * Refills one anonymous memory file for each input, so its path stays the same while the content
 * changes, and makes a scratch directory the process's current one, which clearing then reads as
 * ".".
 */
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
  // Emptying first keeps the tail of a longer earlier input out: 10 bytes after 100 leave a file
  // of 10.
  if (ftruncate(memory_fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(memory_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return memory_path;
}

namespace {
void remove_scratch_directory() {
  // rmdir takes only an empty directory, so the files go first, while it is still the current one.
  clear_scratch_directory();
  if (chdir("/") == 0) rmdir(scratch.c_str());
}
}  // namespace

void enter_scratch_directory() {
  // In memory where the system has it: the runs sync what they write.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-scratch-XXXXXX" : "/tmp/fuzz-scratch-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  scratch = pattern;
  std::atexit(remove_scratch_directory);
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
