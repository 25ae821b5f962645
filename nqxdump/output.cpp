#include "nqxdump/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/output_file.h"
#include "frame/errors.h"

namespace nqxdump {

using namespace base;
using namespace frame;

namespace {

// The folders that this run's files took their names in.
FoldersToSync& written_folders() {
  static FoldersToSync folders;
  return folders;
}

// The input as an absolute path without "." and ".." parts.
std::filesystem::path absolute_path(const std::string& input) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(input, error);
  if (error) path = input;  // no current folder: the path as given
  return path.lexically_normal();
}

}  // namespace

bool sync_output_folders() {
  OutputFailure failure;
  if (written_folders().sync(&failure)) return true;
  report_output_failure(failure);
  return false;
}

std::vector<std::string> output_names(const std::vector<std::string>& inputs) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& input : inputs) paths.push_back(absolute_path(input == "-" ? "stdin" : input));
  // The parts that every input's folder starts with.
  std::vector<std::filesystem::path> common;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::filesystem::path folder = paths[i].parent_path();
    std::vector<std::filesystem::path> parts(folder.begin(), folder.end());
    if (i == 0) {
      common = parts;
      continue;
    }
    size_t shared = 0;
    while (shared < common.size() && shared < parts.size() && common[shared] == parts[shared]) ++shared;
    common.resize(shared);
  }
  std::filesystem::path root;
  for (const std::filesystem::path& part : common) root /= part;
  std::vector<std::string> names;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Standard input has no name of its own.
    names.push_back(inputs[i] == "-" ? "stdin" : paths[i].lexically_relative(root).string());
  }
  return names;
}

bool make_output_folders(const std::string& dir, const std::string& path) {
  const std::filesystem::path inside = std::filesystem::path(path).lexically_relative(dir).parent_path();
  std::filesystem::path folder = dir;
  for (const std::filesystem::path& part : inside) {
    folder /= part;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      report_error(ERR_OPEN, path.c_str());
      return false;
    }
  }
  return true;
}

bool may_write_output(const std::string& path, const std::vector<std::string>& inputs, bool force) {
  for (const std::string& input : inputs) {
    if (same_file(input.c_str(), path.c_str())) {
      report_error(ERR_SAME_NAME);
      return false;
    }
  }
  // /dev/stdout and its like are written through the open descriptor, which
  // replaces nothing.
  if (!force && !names_open_descriptor(path.c_str()) && is_disk_file(path.c_str())) {
    report_error(ERR_EXISTS, path.c_str());
    return false;
  }
  return true;
}

bool write_output_file(const std::string& path, bool force, const std::function<bool(FILE*)>& write) {
  Output file;
  if (!file.open_held(path, force)) {
    report_output_failure(file.failure());
    return false;
  }
  if (!write(file.stream())) return false;
  if (!file.commit(written_folders())) {
    report_output_failure(file.failure());
    return false;
  }
  return true;
}

}  // namespace nqxdump
