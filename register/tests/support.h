// Shared helpers of the register tests: temporary directories, running the
// built 10TONQX as a process, reading entries built by the fixture builder,
// converting them in memory, and reading big-endian fields of NQX bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "register/entry.h"
#include "register/fixture/register_builder.h"
#include "register/mapping.h"
#include "register/reader.h"

using namespace frame;
using namespace nqx;
using namespace reg;

// Runs the built 10TONQX with `args` in `directory`. A positive
// `file_size_limit` caps the size of every file the program writes.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& directory,
                       long file_size_limit = 0);

// One entry read by next_entry from the built bytes; frees its arrays at the end.
struct LoadedEntry {
  explicit LoadedEntry(const RegisterEntryFields& fields);
  ~LoadedEntry();
  LoadedEntry(const LoadedEntry&) = delete;
  LoadedEntry& operator=(const LoadedEntry&) = delete;
  RegisterEntry entry{};
  int values = 0;  // values per point
};

inline constexpr ChannelSettings kDefaultChannels = {{1, 2}, {0, 0}};

// The NQX file that the entries make (scan 1, then later scans), written in memory.
std::vector<unsigned char> convert_in_memory(const std::vector<RegisterEntryFields>& entries,
                                             RegisterNqxRecords* records = nullptr);

int16_t be16(const std::vector<unsigned char>& bytes, size_t offset);
int32_t be32(const std::vector<unsigned char>& bytes, size_t offset);
float be_float(const std::vector<unsigned char>& bytes, size_t offset);
double be_double(const std::vector<unsigned char>& bytes, size_t offset);

// The y value number `index` (counting floats from the start of the values).
float y_value(const std::vector<unsigned char>& bytes, size_t index);
