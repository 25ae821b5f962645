#include "base/interruption.h"

#include <climits>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/message_text.h"

namespace base {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kNameSize = PATH_MAX + 64;  // a shown name is cut to fit

struct TrackedOutput {
  volatile sig_atomic_t in_use;
  char path[kNameSize];  // the temporary file; empty while it has no name
  char shown_name[kNameSize];
};

// The program's bookkeeping for its handler, one process-wide set. Written
// only by the single-threaded programs, with the ending signals held, and only
// once a guard is installed: a library caller never reaches it.
TrackedOutput outputs[4];
char program_name[64];
char subject_name[kNameSize];
const char* subject_activity = "";
bool guard_installed = false;

void copy_cut(char* out, const std::string& text) {
  const size_t n = text.size() < static_cast<size_t>(kNameSize - 1) ? text.size() : kNameSize - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// --- inside the handler: async-signal-safe only ------------------------------

struct LineBuilder {
  char text[3 * kNameSize];
  size_t length = 0;
  void add(const char* s) {
    while (*s != '\0' && length < sizeof text - 1) text[length++] = *s++;
  }
};

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

// Removes the named temporary files, and returns the name of the output that
// was being written (empty when none).
const char* remove_temporaries() {
  const char* writing = "";
  for (TrackedOutput& t : outputs) {
    if (!t.in_use) continue;
    if (t.path[0] != '\0') unlink(t.path);
    writing = t.shown_name;
  }
  return writing;
}

void on_ending_signal(int signal_number) {
  const char* writing = remove_temporaries();
  LineBuilder line;
  line.add(program_name);
  line.add(": Interrupted by ");
  line.add(signal_name(signal_number));
  if (writing[0] != '\0') {
    line.add(" while writing '");
    line.add(writing);
    line.add("'");
  } else if (subject_name[0] != '\0') {
    line.add(" while ");
    line.add(subject_activity);
    line.add(" '");
    line.add(subject_name);
    line.add("'");
  }
  line.text[line.length++] = '\n';
  if (write(STDERR_FILENO, line.text, line.length) < 0) {
    // The line cannot be shown; the run ends all the same.
  }
  // The default action ends the process as the signal does; the signal is
  // held during the handler and is delivered once it is unblocked.
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// -----------------------------------------------------------------------------

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

InterruptionGuard::InterruptionGuard(const char* name) {
  guard_installed = true;
  SignalHold hold;
  std::snprintf(program_name, sizeof program_name, "%s", name);
  int i = 0;
  for (int s : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    sigaction(s, nullptr, &previous_[i]);
    const bool left_to_default = (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_DFL;
    if (left_to_default) sigaction(s, &action, nullptr);
    ++i;
  }
  for (int s : kIgnoredSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(s, &ignore, &previous_[i++]);
  }
}

InterruptionGuard::~InterruptionGuard() {
  {
    SignalHold hold;
    int i = 0;
    for (int s : kEndingSignals) sigaction(s, &previous_[i++], nullptr);
    for (int s : kIgnoredSignals) sigaction(s, &previous_[i++], nullptr);
    subject_name[0] = '\0';
  }
  guard_installed = false;
}

void interruption_subject(const char* activity, const char* subject) {
  if (!guard_installed) return;
  SignalHold hold;
  subject_activity = activity;
  copy_cut(subject_name, subject != nullptr ? printable_text(subject) : std::string());
}

SignalHold::SignalHold() : held_(guard_installed) {
  if (!held_) return;
  const sigset_t set = ending_signal_set();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() {
  if (held_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int interruption_track_output(const char* temporary_path, const char* output_name) {
  if (!guard_installed) return -1;
  SignalHold hold;
  for (int slot = 0; slot < static_cast<int>(sizeof outputs / sizeof outputs[0]); ++slot) {
    TrackedOutput& t = outputs[slot];
    if (t.in_use) continue;
    if (std::strlen(temporary_path) >= sizeof t.path) return -1;
    std::strcpy(t.path, temporary_path);
    copy_cut(t.shown_name, printable_text(output_name));
    t.in_use = 1;
    return slot;
  }
  return -1;
}

void interruption_name_temporary(int slot, const char* temporary_path) {
  if (slot < 0) return;
  SignalHold hold;
  TrackedOutput& t = outputs[slot];
  if (std::strlen(temporary_path) < sizeof t.path) std::strcpy(t.path, temporary_path);
}

void interruption_forget_output(int slot) {
  if (slot < 0) return;
  SignalHold hold;
  outputs[slot].in_use = 0;
  outputs[slot].path[0] = '\0';
}

}  // namespace base
