// 270TONQX: converts one KV 48270D trace file into one NQX file.
#include "base/interruption.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "trace/converter.h"

int main(int argc, char* argv[]) {
  if (!frame::ensure_standard_streams()) return frame::EXIT_ERROR;
  // Only the program handles signals, for its cleanup; the converter as a
  // library leaves them to its caller.
  const base::InterruptionGuard interruptions(trace::program.name);
  return trace::run_command_line(argc, argv);
}
