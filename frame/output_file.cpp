#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame/errors.h"
#include "frame/interruption.h"
#include "frame/standard_streams.h"

namespace frame {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;  // the file system type of /proc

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

// The descriptor that `path` names when it is an entry of this process's
// descriptor directory (/proc/self/fd, /dev/fd and their other spellings), or -1.
int descriptor_entry(const std::string& path) {
  const std::string base = base_name_of(path);
  if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos) return -1;
  char* directory = realpath(directory_of(path).c_str(), nullptr);
  if (directory == nullptr) return -1;
  const std::string own = "/proc/" + std::to_string(getpid());
  const bool is_own = directory == own + "/fd" || directory == own + "/task/" + std::to_string(getpid()) + "/fd";
  struct statfs system;
  const bool on_proc = statfs(directory, &system) == 0 && system.f_type == kProcSuperMagic;
  std::free(directory);
  if (!is_own || !on_proc) return -1;
  const int fd = std::atoi(base.c_str());
  return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// Where a write through `path` arrives: a name (links followed; it need not
// exist yet) or an open descriptor of this process.
struct Destination {
  std::string path;     // links resolved
  int descriptor = -1;  // >= 0 when the path names an open descriptor
  bool dangling = false;  // a link was followed to a name that does not exist
};

// False with errno set on a loop or an unreadable link.
bool resolve_destination(const char* path, Destination* out) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    out->descriptor = descriptor_entry(current);
    if (out->descriptor >= 0) {
      out->path = current;
      return true;
    }
    struct stat status;
    const bool missing = lstat(current.c_str(), &status) != 0;
    if (missing || !S_ISLNK(status.st_mode)) {
      out->dangling = missing && hops > 0 && (errno == ENOENT || errno == ENOTDIR);
      out->path = current;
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

// The longest file name the directory takes.
size_t name_limit(const std::string& directory) {
  const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// The start of `name` that is at most `limit` bytes, not ending inside a UTF-8 character.
std::string leading_part(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// Creates a new, empty temporary file in the directory of `target`, tracked
// for interruptions from the moment it exists. Its name is the target's,
// hidden and cut to fit the directory's limit, with a unique suffix.
int create_temporary(const std::string& target, OutputFile* file) {
  static unsigned counter = 0;
  const std::string directory = directory_of(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u-%ld.tmp", static_cast<long>(getpid()), counter++,
                  static_cast<long>(std::time(nullptr)) % 100000);
    const size_t room = name_limit(directory) - 1 - std::strlen(suffix);
    const std::string name = directory + "/." + leading_part(base_name_of(target), room) + suffix;
    SignalHold hold;
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file->temporary = name;
      file->tracking_slot = interruption_track_temporary(name.c_str(), target.c_str());
    }
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void remove_temporary(OutputFile* file) {
  if (file->temporary.empty()) return;
  const int saved = errno;
  SignalHold hold;
  unlink(file->temporary.c_str());
  interruption_forget_temporary(file->tracking_slot);
  file->temporary.clear();
  file->tracking_slot = -1;
  errno = saved;
}

// Writes through a duplicate of the descriptor: closing the stream leaves the
// descriptor itself open.
bool open_through_descriptor(OutputFile* file, int descriptor, const char* path) {
  const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  file->target = path;
  return true;
}

bool open_replacement(OutputFile* file, const std::string& target, bool exists, const struct stat& status) {
  if (exists) {
    // Refused exactly where "wb" would refuse it; opening without truncation
    // leaves the file untouched.
    const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return false;
    close(probe);
  }
  const int fd = create_temporary(target, file);
  if (fd < 0) return false;
  if (exists) {
    if (fchown(fd, status.st_uid, status.st_gid) != 0) {
      // Only the owner's group or root may keep another owner; the bits still follow.
    }
    fchmod(fd, status.st_mode & 07777);
  }
  file->stream = fdopen(fd, "w+b");
  if (file->stream == nullptr) {
    const int saved = errno;
    close(fd);
    remove_temporary(file);
    errno = saved;
    return false;
  }
  file->target = target;
  return true;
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

// Flushes the stream and, for a temporary file, syncs it and renames it onto
// the target. The stream stays open. On failure the temporary file is removed.
bool put_in_place(OutputFile* file) {
  bool ok = std::fflush(file->stream) == 0;
  if (ok && !file->temporary.empty() && fsync(fileno(file->stream)) != 0) ok = false;
  if (ok && !file->temporary.empty()) {
    SignalHold hold;
    ok = rename_into_place(*file);
    if (ok) {
      interruption_forget_temporary(file->tracking_slot);
      file->temporary.clear();
      file->tracking_slot = -1;
    }
  }
  if (!ok) remove_temporary(file);
  return ok;
}

}  // namespace

bool output_open(OutputFile* file, const char* path) {
  output_discard(file);
  file->refusal = nullptr;
  if (path[0] == '\0') {  // no file, as open(2) says; no temporary file is made for it
    errno = ENOENT;
    return false;
  }
  Destination destination;
  if (!resolve_destination(path, &destination)) return false;
  if (destination.descriptor >= 0) {
    // A standard stream that was closed at the start has /dev/null in its
    // place: writing there would lose the file without a word.
    if (const char* closed = closed_standard_stream(destination.descriptor)) {
      file->refusal = closed;
      errno = EBADF;
      return false;
    }
    return open_through_descriptor(file, destination.descriptor, path);
  }
  if (destination.dangling) {
    file->refusal = "not writing through a dangling symbolic link";
    errno = ENOENT;
    return false;
  }
  const std::string& target = destination.path;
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
  return open_replacement(file, target, exists, status);
}

bool output_commit(OutputFile* file) {
  if (file->stream == nullptr) {
    errno = EBADF;
    return false;
  }
  bool ok = put_in_place(file);
  int saved = errno;
  if (std::fclose(file->stream) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file->stream = nullptr;
  errno = saved;
  return ok;
}

bool output_publish(OutputFile* file) {
  if (file->stream == nullptr) {
    errno = EBADF;
    return false;
  }
  return put_in_place(file);
}

bool output_close(OutputFile* file) {
  if (file->stream == nullptr) return true;
  bool ok = std::fflush(file->stream) == 0;
  int saved = errno;
  if (std::fclose(file->stream) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file->stream = nullptr;
  remove_temporary(file);
  errno = saved;
  return ok;
}

void output_discard(OutputFile* file) {
  const int saved = errno;
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  remove_temporary(file);
  errno = saved;
}

bool output_is_open(const OutputFile* file) { return file->stream != nullptr; }

bool names_open_descriptor(const char* path) { return descriptor_named(path) >= 0; }

int descriptor_named(const char* path) {
  Destination destination;
  return resolve_destination(path, &destination) ? destination.descriptor : -1;
}

void report_output_open_error(const OutputFile& file, const char* name) {
  if (file.refusal == nullptr) {
    report_error(ERR_OPEN, name);
  } else {
    report_error(ERR_OPEN, name, file.refusal);
  }
}

void fatal_output_open_error(const OutputFile& file, const char* name) {
  if (file.refusal == nullptr) fatal_error(ERR_OPEN, name);
  fatal_error(ERR_OPEN, name, file.refusal);
}

bool same_file(const char* a, const char* b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace frame
