// 10TONQX: converts a KV 4710D register file into one NQX file per register.
#include "base/interruption.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "register/converter.h"

int main(int argc, char* argv[]) {
  if (!frame::ensure_standard_streams()) return frame::EXIT_ERROR;
  // Only the program handles signals, for its cleanup; the converter as a
  // library leaves them to its caller.
  const base::InterruptionGuard interruptions(reg::program.name);
  return reg::run_command_line(argc, argv);
}
