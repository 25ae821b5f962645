// nqxdump: lists, checks, exports and plots NQX files.
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "nqxdump/dump.h"

int main(int argc, char* argv[]) {
  if (!frame::ensure_standard_streams()) return frame::EXIT_ERROR;
  return nqxdump::run_dump(argc, argv);
}
