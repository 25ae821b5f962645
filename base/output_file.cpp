#include "base/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/closed_streams.h"
#include "base/interruption.h"

namespace base {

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

// A hidden name for a temporary file beside `target`: the target's name cut
// to fit the directory's limit, with a suffix unique to this process.
std::string hidden_name(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::string directory = directory_of(target);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%ld.tmp", static_cast<long>(getpid()), counter++,
                static_cast<long>(std::time(nullptr)) % 100000);
  const size_t room = name_limit(directory) - 1 - std::strlen(suffix);
  return directory + "/." + leading_part(base_name_of(target), room) + suffix;
}

// The part of hidden_name after the target's name: ".<pid>-<n>-<t>.tmp".
// Returns its length and the writer's process id, or 0 when `name` does not
// end so.
size_t hidden_suffix(const std::string& name, long* pid) {
  const std::string end = ".tmp";
  if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0) return 0;
  const size_t dot = name.rfind('.', name.size() - end.size() - 1);
  if (dot == std::string::npos || dot == 0) return 0;
  // Three numbers of digits, joined by '-'.
  const std::string numbers = name.substr(dot + 1, name.size() - end.size() - dot - 1);
  const size_t first = numbers.find('-');
  const size_t second = first == std::string::npos ? first : numbers.find('-', first + 1);
  if (second == std::string::npos || first == 0 || second == first + 1 || second + 1 == numbers.size() ||
      numbers.find_first_not_of("0123456789-") != std::string::npos || numbers.find('-', second + 1) != std::string::npos ||
      first > 9)
    return 0;
  *pid = std::atol(numbers.substr(0, first).c_str());
  return name.size() - dot;
}

// True when the hidden temporary `name` in the directory was made for a file
// named `base`, exactly as hidden_name makes them; `pid` is its writer's.
bool is_temporary_for(const std::string& name, const std::string& base, size_t limit, long* pid) {
  const size_t suffix = hidden_suffix(name, pid);
  if (suffix == 0 || name[0] != '.' || limit < 1 + suffix) return false;
  const std::string stem = name.substr(1, name.size() - 1 - suffix);
  return !stem.empty() && stem == leading_part(base, limit - 1 - suffix);
}

bool process_alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Removes the hidden temporary `name` when its writer is gone: the writer
// holds a lock on it for as long as it lives, so a lock that can be taken
// says it is gone. A writer locks its new file just after creating it: an
// empty file goes only when its writer's process is gone too.
void remove_if_writer_gone(int directory, const char* name, long pid) {
  const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened, named;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      (opened.st_size > 0 || !process_alive(pid)) && fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    unlinkat(directory, name, 0);
  }
  close(fd);
}

// The names in the folder that end as hidden temporaries do, with their
// writers' process ids. The folder is read on each output (about 4 ms for
// 20,000 entries on ext4, little beside the output's own sync): a listing
// kept from before would miss what a writer killed since has left.
std::vector<std::pair<std::string, long>> hidden_temporaries_in(DIR* directory) {
  std::vector<std::pair<std::string, long>> found;
  while (const dirent* entry = readdir(directory)) {
    long pid = 0;
    if (entry->d_name[0] == '.' && hidden_suffix(entry->d_name, &pid) > 0) found.emplace_back(entry->d_name, pid);
  }
  return found;
}

// Removes the hidden temporaries left beside `target` by writers that are
// gone (a process killed before its temporary took the target's name).
void remove_stale_temporaries(const std::string& target) {
  const std::string folder = directory_of(target);
  const std::string base = base_name_of(target);
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  const size_t limit = name_limit(folder);
  long pid = 0;
  for (const auto& [name, writer] : hidden_temporaries_in(directory)) {
    if (is_temporary_for(name, base, limit, &pid)) remove_if_writer_gone(dirfd(directory), name.c_str(), writer);
  }
  closedir(directory);
}

// The writer's lock on its temporary, held until the process ends or closes
// it (see remove_if_writer_gone). A file system without locks goes without.
void lock_temporary(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Nothing then tells a later run that the writer is gone: it stays.
  }
}

// The name through which every user may give an unnamed file a name.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file without a name in `directory`, or -1 where the file system (or a
// missing /proc) does not allow one that can later be named.
int open_unnamed(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat opened, named;
  if (fstat(fd, &opened) != 0 || stat(descriptor_path(fd).c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

// Creates the new, empty temporary file in the directory of `target`: unnamed,
// so that nothing of it stays if the process is killed, or where that cannot
// be had under a hidden name, tracked for interruptions from the moment it
// exists. First the hidden temporaries of `target` whose writers are gone are
// removed.
int create_temporary(const std::string& target, OutputFile* file) {
  remove_stale_temporaries(target);
  const int unnamed = open_unnamed(directory_of(target));
  if (unnamed >= 0) {
    lock_temporary(unnamed);
    file->unnamed = true;
    file->tracking_slot = interruption_track_output("", target.c_str());
    return unnamed;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hidden_name(target);
    SignalHold hold;
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      lock_temporary(fd);
      file->temporary = name;
      file->tracking_slot = interruption_track_output(name.c_str(), target.c_str());
    }
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void forget_temporary(OutputFile* file) {
  interruption_forget_output(file->tracking_slot);
  file->tracking_slot = -1;
  file->temporary.clear();
  file->unnamed = false;
}

void remove_temporary(OutputFile* file) {
  if (!output_is_replacement(file)) return;
  const int saved = errno;
  SignalHold hold;
  if (!file->temporary.empty()) unlink(file->temporary.c_str());
  forget_temporary(file);
  errno = saved;
}

}  // namespace

// The bytes of a held output: in memory up to kHeldInMemory, then all of
// them in a temporary file without a name.
struct HeldBytes {
  std::string memory;
  int spool = -1;
  int error = 0;        // errno of the first write the temporary file refused; later writes fail too
  std::string failure;  // and why, in words
};

namespace {

constexpr size_t kHeldInMemory = size_t{4} << 20;

// The folder of temporary files: TMPDIR, else /tmp.
std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A file without a name in that folder: O_TMPFILE, else a file made and
// unlinked at once. -1 with errno set.
int unnamed_spool(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.held-XXXXXX";
  SignalHold hold;
  const int made = mkostemp(name.data(), O_CLOEXEC);
  if (made >= 0) unlink(name.c_str());
  return made;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A write the temporary file refused: this one and every later one fail.
ssize_t held_write_failed(HeldBytes* held) {
  if (held->error == 0) {
    held->error = errno;
    held->failure = "the temporary file in " + temporary_folder() + " that holds it until it is whole: " +
                    std::strerror(held->error);
  }
  errno = held->error;
  return -1;
}

ssize_t hold_bytes(void* cookie, const char* data, size_t size) {
  HeldBytes* held = static_cast<HeldBytes*>(cookie);
  if (held->error != 0) return held_write_failed(held);
  if (held->spool < 0 && held->memory.size() + size <= kHeldInMemory) {
    held->memory.append(data, size);
    return static_cast<ssize_t>(size);
  }
  if (held->spool < 0) {
    held->spool = unnamed_spool(temporary_folder());
    if (held->spool < 0 || !write_all(held->spool, held->memory.data(), held->memory.size())) {
      return held_write_failed(held);
    }
    std::string().swap(held->memory);
  }
  if (!write_all(held->spool, data, size)) return held_write_failed(held);
  return static_cast<ssize_t>(size);
}

// Writes through a duplicate of the descriptor: closing the stream leaves the
// descriptor itself open. A held output gathers its bytes first.
bool open_through_descriptor(OutputFile* file, int descriptor, const char* path) {
  const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  if (file->hold_until_commit) {
    file->held = new HeldBytes;
    file->stream = fopencookie(file->held, "wb", {nullptr, hold_bytes, nullptr, nullptr});
  } else {
    file->stream = fdopen(fd, "wb");
  }
  if (file->stream == nullptr) {
    const int saved = errno;
    close(fd);
    delete file->held;
    file->held = nullptr;
    errno = saved;
    return false;
  }
  // A held output keeps the descriptor for the commit; a stream of its own closes it.
  if (file->hold_until_commit) file->descriptor = fd;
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
  // The replacement keeps the owner and the mode bits of the file it
  // replaces; each is changed only where the new file's differ (each change
  // is a write to the file system).
  struct stat created;
  if (exists && fstat(fd, &created) == 0) {
    if ((created.st_uid != status.st_uid || created.st_gid != status.st_gid) &&
        fchown(fd, status.st_uid, status.st_gid) != 0) {
      // Only the owner's group or root may keep another owner; the bits still follow.
    }
    if ((created.st_mode & 07777) != (status.st_mode & 07777)) fchmod(fd, status.st_mode & 07777);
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

// Without `may_replace` the file takes the name only where no file of that
// name exists, decided by the system in one step.
bool rename_named(const OutputFile& file) {
  if (file.may_replace) return std::rename(file.temporary.c_str(), file.target.c_str()) == 0;
  if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that kind of rename: a new link fails just the same
  // on an existing name.
  if (link(file.temporary.c_str(), file.target.c_str()) != 0) return false;
  unlink(file.temporary.c_str());
  return true;
}

bool link_unnamed(const OutputFile& file, const std::string& name) {
  return linkat(AT_FDCWD, descriptor_path(fileno(file.stream)).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file takes the target's name: directly where it may replace
// nothing (a link fails on an existing name); otherwise under a hidden name
// first, which the rename then moves onto the target in one step.
bool name_unnamed(OutputFile* file) {
  if (!file->may_replace) return link_unnamed(*file, file->target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hidden_name(file->target);
    SignalHold hold;
    if (!link_unnamed(*file, name)) {
      if (errno == EEXIST) continue;
      return false;
    }
    interruption_name_temporary(file->tracking_slot, name.c_str());
    file->temporary = name;
    if (std::rename(name.c_str(), file->target.c_str()) == 0) return true;
    const int saved = errno;
    unlink(name.c_str());
    file->temporary.clear();
    interruption_name_temporary(file->tracking_slot, "");
    errno = saved;
    return false;
  }
  errno = EEXIST;
  return false;
}

// Puts the complete temporary file in place of the target; false with errno
// set (the temporary file then still exists, unnamed or named).
bool put_in_place(OutputFile* file) {
  SignalHold hold;
  const bool placed = file->unnamed ? name_unnamed(file) : rename_named(*file);
  if (placed) forget_temporary(file);
  return placed;
}

}  // namespace

bool output_open(OutputFile* file, const char* path) {
  output_discard(file);
  file->refusal = nullptr;
  file->directory.clear();
  if (path[0] == '\0') {  // no file, as open(2) says; no temporary file is made for it
    errno = ENOENT;
    return false;
  }
  Destination destination;
  if (!file->follow_links) {
    destination.path = path;
  } else if (!resolve_destination(path, &destination)) {
    return false;
  }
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
  const bool exists = (file->follow_links ? stat(target.c_str(), &status) : lstat(target.c_str(), &status)) == 0;
  if (!exists && errno != ENOENT) return false;
  // A link not followed is replaced as a whole, like a file that is not there.
  const bool link = exists && S_ISLNK(status.st_mode);
  if (exists && !link && !S_ISREG(status.st_mode)) {
    file->stream = std::fopen(path, "wb");
    file->target = target;
    return file->stream != nullptr;
  }
  if (exists && !file->may_replace) {
    errno = EEXIST;
    return false;
  }
  return open_replacement(file, target, exists && !link, status);
}

namespace {

// Copies the temporary file that holds an output to its descriptor.
bool copy_spool(int spool, int descriptor) {
  if (lseek(spool, 0, SEEK_SET) != 0) return false;
  std::string block(size_t{1} << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(spool, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(descriptor, block.data(), static_cast<size_t>(n))) return false;
  }
}

// Closes a held output's stream and writes what it holds through the
// descriptor; false with errno set.
bool write_held(OutputFile* file) {
  const bool closed = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  if (!closed) return false;
  const HeldBytes& held = *file->held;
  if (held.spool >= 0) return copy_spool(held.spool, file->descriptor);
  return write_all(file->descriptor, held.memory.data(), held.memory.size());
}

void release_held(OutputFile* file) {
  const int saved = errno;
  if (file->held != nullptr && file->held->spool >= 0) close(file->held->spool);
  delete file->held;
  file->held = nullptr;
  if (file->descriptor >= 0) close(file->descriptor);
  file->descriptor = -1;
  errno = saved;
}

}  // namespace

bool output_commit(OutputFile* file) {
  if (file->stream == nullptr) {
    errno = EBADF;
    return false;
  }
  if (file->descriptor >= 0) {
    const bool written = write_held(file);
    const int saved = errno;
    release_held(file);
    errno = saved;
    return written;
  }
  const bool replacement = output_is_replacement(file);
  bool ok = std::fflush(file->stream) == 0;
  // The one sync of the file, before it takes its name.
  if (ok && replacement) ok = fsync(fileno(file->stream)) == 0;
  if (ok && replacement) ok = put_in_place(file);
  if (!ok) {
    output_discard(file);
    return false;
  }
  if (replacement) file->directory = file->folder_path.empty() ? directory_of(file->target) : file->folder_path;
  // A replacement's bytes are synced already; a device's close may still fail.
  const bool closed = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  return closed || replacement;
}

void output_discard(OutputFile* file) {
  const int saved = errno;
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  release_held(file);
  remove_temporary(file);
  errno = saved;
}

bool output_is_open(const OutputFile* file) { return file->stream != nullptr; }

bool output_is_replacement(const OutputFile* file) { return file->unnamed || !file->temporary.empty(); }

void FoldersToSync::add(const OutputFile& committed) {
  if (committed.directory.empty()) return;
  for (const std::string& folder : folders_)
    if (folder == committed.directory) return;
  folders_.push_back(committed.directory);
}

bool FoldersToSync::sync(std::string* failed) {
  for (const std::string& folder : folders_) {
    if (!sync_folder(folder)) {
      *failed = folder;
      return false;
    }
  }
  folders_.clear();
  return true;
}

bool FoldersToSync::sync(OutputFailure* failure) {
  std::string folder;
  if (sync(&folder)) return true;
  *failure = OutputFailure{ERR_FILE, folder, errno, nullptr};
  return false;
}

std::string output_failure_message(const OutputFailure& failure, const std::string& shown) {
  if (failure.reason != nullptr) return error_message(failure.code, shown.c_str(), failure.reason);
  return error_message(failure.code, shown.c_str(), failure.error_number);
}

bool Output::fail(ErrorCode code, int error_number) {
  failure_.code = code;
  failure_.error_number = error_number;
  failure_.reason = nullptr;
  return false;
}

bool Output::open_held(const std::string& path, bool may_replace, const std::string& shown) {
  return open_as(path, may_replace, shown, true);
}

bool Output::open(const std::string& path, bool may_replace, const std::string& shown) {
  return open_as(path, may_replace, shown, false);
}

bool Output::open_in(int folder, const std::string& name, const std::string& folder_path, bool may_replace,
                     const std::string& shown) {
  file_.follow_links = false;
  file_.folder_path = folder_path;
  const bool opened = open_as(descriptor_path(folder) + "/" + name, may_replace, shown, false);
  file_.follow_links = true;
  return opened;
}

bool Output::open_as(const std::string& path, bool may_replace, const std::string& shown, bool held) {
  failure_ = OutputFailure{};
  failure_.path = shown.empty() ? path : shown;
  file_.may_replace = may_replace;
  file_.hold_until_commit = held;
  if (output_open(&file_, path.c_str())) return true;
  // EEXIST: a file has the name, and it may not be replaced.
  if (errno == EEXIST) return fail(ERR_EXISTS, errno);
  fail(ERR_OPEN, errno);
  failure_.reason = file_.refusal;
  return false;
}

bool Output::write(const void* data, size_t size) {
  if (size == 0 || std::fwrite(data, size, 1, file_.stream) == 1) return true;
  return fail(ERR_WRITE, errno);
}

namespace {

// Why the temporary file of a held output could not take its bytes, kept
// for the failure's message; null when it did.
const char* held_failure(const OutputFile& file) {
  thread_local std::string reason;
  if (file.held == nullptr || file.held->failure.empty()) return nullptr;
  reason = file.held->failure;
  return reason.c_str();
}

}  // namespace

bool Output::commit(FoldersToSync& folders) {
  // A write the caller made failed and was not reported, errno still says
  // why; or the last bytes of a held output found no room.
  if (file_.stream != nullptr &&
      (std::ferror(file_.stream) || (file_.held != nullptr && std::fflush(file_.stream) != 0))) {
    const int saved = errno;
    const char* reason = held_failure(file_);
    output_discard(&file_);
    fail(ERR_WRITE, saved);
    failure_.reason = reason;
    return false;
  }
  if (!output_commit(&file_)) return fail(errno == EEXIST ? ERR_EXISTS : ERR_WRITE, errno);
  folders.add(file_);
  return true;
}

bool sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // File systems that cannot sync a directory say so with EINVAL.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int saved = errno;
  close(fd);
  errno = saved;
  return synced;
}

bool names_open_descriptor(const char* path) { return descriptor_named(path) >= 0; }

int descriptor_named(const char* path) {
  Destination destination;
  return resolve_destination(path, &destination) ? destination.descriptor : -1;
}

bool same_file(const char* a, const char* b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace base
