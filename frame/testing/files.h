// Reading and writing whole files in tests.
#pragma once

#include <string>
#include <vector>

namespace frame {

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
std::vector<unsigned char> read_bytes(const std::string& path);

// Creates or replaces the file with exactly these bytes.
void write_file(const std::string& path, const std::string& bytes);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// True when the path names anything, a dangling symbolic link included.
bool file_exists(const std::string& path);

}  // namespace frame
