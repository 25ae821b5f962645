// What the command line asks of one 10TONQX run, as a value of its own: the
// run's state holds it, the driver makes it from the command line.
#pragma once

#include <cstdint>
#include <string>

#include "frame/converter_options.h"
#include "nqx/codes.h"

namespace reg {

// The point number and direction of each channel, set by /P.
struct ChannelSettings {
  int16_t point_number[2];
  int16_t direction[2];
};

// What the command line asks of one run: /O, /H and /A as every converter
// takes them, and the rest.
struct Options : frame::ConverterSwitches {
  std::string source;     // <sfile>
  std::string directory;  // where the NQX files go; empty: the current one
  // False for a caller that renames the files elsewhere and syncs the folders
  // itself: the folder that took the files is then not synced.
  bool sync_folder = true;
  ChannelSettings channels = {{nqx::default_point_number(0), nqx::default_point_number(1)},
                              {nqx::NQX_DIRECTION_NONE, nqx::NQX_DIRECTION_NONE}};  // /P
  // The name "-" on the command line: the source is standard input. A caller
  // of run() names files only.
  bool source_is_standard_input = false;
};

}  // namespace reg
