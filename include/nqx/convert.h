// The two converters as functions of the library nqx::nqx: they do what
// 270TONQX and 10TONQX do with the same options, return what they wrote and
// throw nqx::Error with the program's error text (without the program name)
// instead of printing it. A failed call leaves no half-written file and every
// existing file as it was. Calls from several threads convert at the same
// time, each on its own; a call installs no signal handler, changes no signal
// mask and reads and prints numbers the same in every locale.
//
//   for (const auto& path : nqx::convert_registers("run.dat", "out")) {
//     const nqx::File file = nqx::File::open(path);  // <nqx/nqx.h>
//   }
//
// The definitions are the library's (library/convert.cpp, over the programs'
// runs); the format library that reads the files they write knows nothing of
// them.
#pragma once

#include "nqx/export.h"  // first: it says that nqx needs C++20

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "nqx/codes.h"
#include "nqx/nqx.h"

namespace nqx {

struct ConvertOptions {
  bool overwrite = false;        // replace existing output files (/O)
  std::FILE* listing = nullptr;  // where the source's headers are listed (/H); none when null
  bool list_values = false;      // with a listing, also every value written (/A)
  // False for a caller that renames the files it gets elsewhere and syncs
  // the folders they go into itself: each file is synced, its folder is not.
  bool sync_folder = true;
};

// A measurement point and direction (an NqxDirection of nqx/codes.h: 0 NONE
// to 9 TZ) of one channel, as /P sets them.
struct ChannelPoint {
  int16_t point_number;
  int16_t direction;
};

struct RegisterOptions : ConvertOptions {
  // Channel 0 and channel 1; by default points 1 and 2, direction NONE.
  ChannelPoint channels[2] = {{default_point_number(0), NQX_DIRECTION_NONE},
                              {default_point_number(1), NQX_DIRECTION_NONE}};
};

// Converts one KV 48270D trace file into the NQX file `destination`; returns it.
NQX_API std::filesystem::path convert_trace(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            const ConvertOptions& options = {});

// Converts a KV 4710D register file into one NQX file per register,
// "<register number>.DAT" in `directory`; returns the files written, in the
// order they were started (a file extended by later scans once).
NQX_API std::vector<std::filesystem::path> convert_registers(const std::filesystem::path& source,
                                                             const std::filesystem::path& directory = ".",
                                                             const RegisterOptions& options = {});

}  // namespace nqx
