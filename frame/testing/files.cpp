/*
 * Moves whole files between disk and memory in binary mode, the vector forms passing through the
 * string forms.
 */
#include "frame/testing/files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace frame {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty or unopened file gives the stream nothing to insert, so str() is then empty.
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  const std::string bytes = read_file(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

bool file_exists(const std::string& path) {
  struct stat status;
  // lstat examines a link itself, where stat would follow it and fail on a missing target.
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace frame
