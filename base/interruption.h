// What a program leaves behind when a signal ends it. A program's main makes
// one InterruptionGuard for the whole process: from then on SIGINT, SIGTERM
// and SIGHUP run a handler that removes the named temporary files being
// written (an unnamed one goes with the process by itself), prints one error
// line ("<program>: Interrupted by SIGINT while writing '1.DAT'") and then
// ends the process by the same signal, as a shell expects of a program that a
// signal ends. SIGPIPE and SIGXFSZ are ignored, so that writing to a pipe
// without a reader or past a file size limit fails with EPIPE or EFBIG and is
// reported like any other failed write.
//
// A signal whose handling the process had changed before (ignored, or caught
// by a handler of its own) is left as it is. Without a guard (a library
// caller) nothing here touches signals: the functions below do nothing, and
// SignalHold changes no signal mask. Everything the handler does is
// async-signal-safe: it works only on what the functions below put in place
// beforehand.
#pragma once

#include <csignal>

namespace base {

class InterruptionGuard {
 public:
  // `program_name` heads the error line; the guard must outlive every run.
  explicit InterruptionGuard(const char* program_name);
  ~InterruptionGuard();  // the signals' previous handling comes back
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;

 private:
  struct sigaction previous_[5];
};

// What the error line names when no output is being written: "converting"
// and the source's name give "... while converting 'a.trc'".
void interruption_subject(const char* activity, const char* subject);

// Holds back the signals that end a run for its lifetime, so that naming a
// temporary file and tracking it (or renaming it and forgetting it) is one
// step. Holds nothing where no InterruptionGuard is installed.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  bool held_;
  sigset_t previous_;
};

// An output being written, named in the error line, and its temporary file,
// which an interruption removes (none while the file has no name: an empty
// path). Returns a slot for the functions below; -1 when every slot is taken
// or no guard is installed.
int interruption_track_output(const char* temporary_path, const char* output_name);
// The temporary file of the slot has been given `temporary_path`.
void interruption_name_temporary(int slot, const char* temporary_path);
void interruption_forget_output(int slot);

}  // namespace base
