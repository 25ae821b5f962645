// nqxdump: lists, checks, exports and plots NQX files.
#include "frame/interruption.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "nqxdump/dump.h"

int main(int argc, char* argv[]) {
  if (!frame::ensure_standard_streams()) return frame::EXIT_ERROR;
  // An interruption removes the temporary file of an output being written.
  const frame::InterruptionGuard interruptions(nqxdump::program);
  return nqxdump::run_dump(argc, argv);
}
