// An in-memory file that a program under fuzzing opens by name: the input
// bytes are written to an anonymous memory file, reachable as /proc/self/fd/N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces the memory file's content with the input; returns its path.
const std::string& memory_file_with(const uint8_t* data, size_t size);

// A fresh, empty working directory for programs that write into the current
// one; it is removed when the fuzzer ends.
void enter_scratch_directory();
// Removes every file the last run wrote into the scratch directory.
void clear_scratch_directory();
