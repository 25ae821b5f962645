#include "nqxdump/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "frame/errors.h"
#include "frame/standard_streams.h"

namespace nqxdump {

using namespace base;
using namespace frame;

namespace {

// Ends the run when the output `name` may not be written.
void check_output(const std::string& name, const std::vector<std::string>& inputs, bool force) {
  const std::string path = output_path(name);
  for (const std::string& input : inputs) {
    if (same_file(input.c_str(), path.c_str())) fatal_error(ERR_SAME_NAME);
  }
  // /dev/stdout and its like are written through the open descriptor, which
  // replaces nothing.
  if (!force && !names_open_descriptor(path.c_str()) && is_disk_file(path.c_str())) {
    fatal_error(ERR_EXISTS, name.c_str());
  }
}

// An output named /dev/stdout (or the like) is written through standard
// output, and has it to itself.
bool shares_standard_output(const std::string& name, const DumpOptions& options, bool* taken) {
  const std::string output = output_path(name);
  if (!names_open_descriptor(output.c_str()) || !same_file(output.c_str(), "/dev/stdout")) return false;
  const bool shared = *taken || options.prints_on_standard_output();
  *taken = true;
  return shared;
}

}  // namespace

std::string output_path(const std::string& name) { return name == "-" ? "/dev/stdout" : name; }

void check_outputs(const DumpOptions& options, const std::vector<std::string>& outputs) {
  // What this run prints would change a file it reads or writes.
  for (const std::string& file : options.files) {
    if (standard_output_is(file.c_str())) {
      fatal_error(ERR_TEXT, ("Standard output is the input file '" + file + "'").c_str());
    }
  }
  for (const std::string& output : outputs) {
    if (!names_open_descriptor(output_path(output).c_str()) && standard_output_is(output.c_str())) {
      fatal_error(ERR_TEXT, ("Standard output is the output file '" + output + "'").c_str());
    }
  }
  bool standard_output_taken = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto before = outputs.begin() + static_cast<ptrdiff_t>(i);
    if (std::find(outputs.begin(), before, outputs[i]) != before) {
      fatal_error(ERR_TEXT, ("two outputs of this run are both named '" + outputs[i] + "'").c_str());
    }
    check_output(outputs[i], options.files, options.force);
    if (shares_standard_output(outputs[i], options, &standard_output_taken)) {
      fatal_error(ERR_TEXT,
                  ("'" + outputs[i] + "' is standard output, which this run writes something else to").c_str());
    }
  }
}

void make_output_dir(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    errno = error.value();
    fatal_error(ERR_OPEN, dir.c_str());
  }
}

namespace {

// A folder opened on the way down, closed when it goes.
struct OpenFolder {
  int fd = -1;
  ~OpenFolder() {
    if (fd >= 0) close(fd);
  }
};

// Commits `file` and reports a failure; a chart for standard output whose
// reader went ("| head") ends quietly.
bool complete(Output& file, FoldersToSync& folders, const std::function<bool(FILE*)>& write) {
  if (!write(file.stream())) return false;
  if (file.commit(folders)) return true;
  if (file.failure().error_number != EPIPE) report_output_failure(file.failure());
  return false;
}

}  // namespace

bool write_output_in_dir(const std::string& dir, const std::string& path, bool force, FoldersToSync& folders,
                         const std::function<bool(FILE*)>& write) {
  const std::filesystem::path inside = std::filesystem::path(path).lexically_relative(dir);
  const std::vector<std::filesystem::path> parts(inside.begin(), inside.end());
  OpenFolder folder{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0 || parts.empty()) {
    report_error(ERR_OPEN, path.c_str());
    return false;
  }
  std::filesystem::path folder_path = dir;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    folder_path /= parts[i];
    const char* part = parts[i].c_str();
    if (mkdirat(folder.fd, part, 0777) != 0 && errno != EEXIST) {
      report_error(ERR_OPEN, path.c_str());
      return false;
    }
    const int next = openat(folder.fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat status;
      if (fstatat(folder.fd, part, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        report_error(ERR_OPEN, path.c_str(), ("not writing through the symbolic link '" + folder_path.string() + "'").c_str());
      } else {
        report_error(ERR_OPEN, path.c_str());
      }
      return false;
    }
    close(folder.fd);
    folder.fd = next;
  }
  Output file;
  if (!file.open_in(folder.fd, parts.back().string(), folder_path.string(), force, path)) {
    report_output_failure(file.failure());
    return false;
  }
  return complete(file, folders, write);
}

bool write_output_file(const std::string& path, bool force, FoldersToSync& folders,
                       const std::function<bool(FILE*)>& write) {
  Output file;
  if (!file.open_held(output_path(path), force, path)) {
    report_output_failure(file.failure());
    return false;
  }
  return complete(file, folders, write);
}

}  // namespace nqxdump
