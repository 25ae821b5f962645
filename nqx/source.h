// Reading the bytes of a file that may be an NQX file, within the largest size
// the format can have.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nqx {

// The whole file. A regular file is read by its size; any other source (a
// pipe, a device) until its end, but not beyond the two bytes of the format
// tag when they are not the tag, and not beyond the largest size of an NQX
// file. Throws Error with the reason.
std::vector<unsigned char> read_source(const std::filesystem::path& path);

// The same for a descriptor that is open already (standard input), from where
// it stands; `name` is the name that an error shows.
std::vector<unsigned char> read_source(int fd, const std::string& name);

// Throws Error: the source `name` is larger than any NQX file.
[[noreturn]] void too_large(const std::string& name);

}  // namespace nqx
