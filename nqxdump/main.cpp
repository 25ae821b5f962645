// nqxdump: lists, checks, exports and plots NQX files.
#include "base/interruption.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "nqxdump/dump.h"

int main(int argc, char* argv[]) {
  if (!frame::ensure_standard_streams()) return frame::EXIT_ERROR;
  // An interruption removes the temporary file of an output being written.
  const base::InterruptionGuard interruptions(nqxdump::program.name);
  return nqxdump::run_dump(argc, argv);
}
