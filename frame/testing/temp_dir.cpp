/*
 * Creates a uniquely named directory for a test and deletes it with its contents when the object
 * goes; listings come back sorted, so tests can compare them directly.
 */
#include "frame/testing/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace frame {

TempDir::TempDir() {
  const char* root = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, or the directory would land in the file system's root.
  std::string pattern = std::string(root != nullptr && root[0] != '\0' ? root : "/tmp") + "/nqx-test-XXXXXX";
  // mkdtemp writes the final name over the X's in pattern itself.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Directories a test made unwritable must still be emptied.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left out because permissions() follows them and could change a directory
    // elsewhere. The mode is set before increment() descends into the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> directory_names(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDir::names() const { return directory_names(path_); }

}  // namespace frame
