// A fresh directory for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

namespace frame {

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> directory_names(const std::string& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

}  // namespace frame
