// The way every converter runs on its command line: the options are scanned
// into a value, then the run takes them, and the exit status is returned.
#pragma once

#include <utility>

#include "frame/program.h"
#include "frame/standard_streams.h"

namespace frame {

// Makes `program` current, turns the command line into options with `parse`
// (which ends early through program_exit after a usage screen, the revision
// line or an option error) and converts with `run`. Returns the exit status,
// standard output flushed.
template <typename Parse, typename Run>
int run_command_line(const Program& program, int argc, const char* const argv[], Parse parse, Run run) {
  const ProgramScope scope(program);
  decltype(parse(argc, argv)) options;
  try {
    options = parse(argc, argv);
  } catch (const ProgramExit& exit) {
    return flush_at_exit(exit.status);
  }
  return flush_at_exit(run(std::move(options)));
}

}  // namespace frame
