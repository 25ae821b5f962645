// What a run leaves behind when a signal ends it. While an InterruptionGuard
// lives, SIGINT, SIGTERM and SIGHUP run a handler that removes the temporary
// files being written, puts a file being extended back as it was, prints one
// error line ("<program>: Interrupted by SIGINT while writing '1.DAT'") and
// then ends the process by the same signal, as a shell expects of a program
// that a signal ends. SIGPIPE and SIGXFSZ are ignored during the run, so that
// writing to a pipe without a reader or past a file size limit fails with EPIPE
// or EFBIG and is reported like any other failed write.
//
// A signal whose handling the caller has changed (ignored, or caught by a
// handler of its own) is left as it is. Everything the handler does is
// async-signal-safe: it works only on what the functions below put in place
// beforehand.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace frame {

class InterruptionGuard {
 public:
  // What the error line names when no output is being written: "converting"
  // and the source's name give "... while converting 'a.trc'".
  InterruptionGuard(const char* activity, const char* subject);
  ~InterruptionGuard();  // the signals' previous handling comes back
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;

 private:
  struct sigaction previous_[5];
};

// Holds back the signals that end a run for its lifetime, so that creating a
// temporary file and tracking it (or renaming it and forgetting it) is one step.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

// A temporary file that an interruption removes, and the name of the output it
// becomes (for the error line). Returns a slot for interruption_forget_temporary;
// -1 when every slot is taken (the file is then not removed).
int interruption_track_temporary(const char* temporary_path, const char* output_name);
void interruption_forget_temporary(int slot);

// A file being extended in place: an interruption writes `head` back at offset
// 0 and cuts the file to `size`. `head` must stay valid until forgotten.
void interruption_track_rollback(int fd, const void* head, size_t head_size, off_t size, const char* output_name);
void interruption_forget_rollback();

}  // namespace frame
