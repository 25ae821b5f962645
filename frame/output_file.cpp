#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace frame {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the name that a write through it
// reaches (which need not exist yet). False with errno set on a loop.
bool resolve_links(const char* path, std::string* resolved) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *resolved = current;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    if (target[0] == '/') {
      current = target;
    } else {
      current = directory_of(current) + "/" + target;
    }
  }
  errno = ELOOP;
  return false;
}

// Creates a new, empty temporary file in the directory of `target`.
int create_temporary(const std::string& target, std::string* name) {
  static unsigned counter = 0;
  const std::string stem = directory_of(target) + "/." + base_name_of(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%ld-%u-%ld.tmp", static_cast<long>(getpid()), counter++,
                  static_cast<long>(std::time(nullptr)) % 100000);
    *name = stem + suffix;
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the temporary file in place of the target; without `may_replace` only
// where no file of that name exists, decided by the system in one step.
bool rename_into_place(const OutputFile& file) {
  if (file.may_replace) return std::rename(file.temporary.c_str(), file.target.c_str()) == 0;
  if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that kind of rename: a new link fails just the same
  // on an existing name.
  if (link(file.temporary.c_str(), file.target.c_str()) != 0) return false;
  unlink(file.temporary.c_str());
  return true;
}

void remove_quietly(const std::string& name) {
  const int saved = errno;
  unlink(name.c_str());
  errno = saved;
}

}  // namespace

bool output_open(OutputFile* file, const char* path) {
  output_discard(file);
  std::string target;
  if (!resolve_links(path, &target)) return false;

  struct stat status;
  const bool exists = stat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(status.st_mode)) {
    file->stream = std::fopen(path, "wb");
    file->target = target;
    return file->stream != nullptr;
  }
  if (exists && !file->may_replace) {
    errno = EEXIST;
    return false;
  }
  if (exists) {
    // Refused exactly where "wb" would refuse it; opening without truncation
    // leaves the file untouched.
    const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return false;
    close(probe);
  }

  std::string temporary;
  const int fd = create_temporary(target, &temporary);
  if (fd < 0) return false;
  if (exists) {
    if (fchown(fd, status.st_uid, status.st_gid) != 0) {
      // Only the owner's group or root may keep another owner; the bits still follow.
    }
    fchmod(fd, status.st_mode & 07777);
  }
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    const int saved = errno;
    close(fd);
    remove_quietly(temporary);
    errno = saved;
    return false;
  }
  file->target = target;
  file->temporary = temporary;
  return true;
}

bool output_commit(OutputFile* file) {
  if (file->stream == nullptr) {
    errno = EBADF;
    return false;
  }
  bool ok = std::fflush(file->stream) == 0;
  int saved = errno;
  if (ok && !file->temporary.empty() && fsync(fileno(file->stream)) != 0) {
    ok = false;
    saved = errno;
  }
  if (std::fclose(file->stream) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file->stream = nullptr;
  if (ok && !file->temporary.empty() && !rename_into_place(*file)) {
    ok = false;
    saved = errno;
  }
  if (!ok && !file->temporary.empty()) unlink(file->temporary.c_str());
  file->temporary.clear();
  errno = saved;
  return ok;
}

void output_discard(OutputFile* file) {
  const int saved = errno;
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) unlink(file->temporary.c_str());
  file->temporary.clear();
  errno = saved;
}

bool output_is_open(const OutputFile* file) { return file->stream != nullptr; }

bool same_file(const char* a, const char* b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace frame
