#include "frame/interruption.h"

#include <climits>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/message_text.h"
#include "frame/program.h"

namespace frame {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kNameSize = PATH_MAX + 64;  // a shown name is cut to fit

struct TrackedTemporary {
  volatile sig_atomic_t in_use;
  char path[kNameSize];
  char shown_name[kNameSize];
};

struct TrackedRollback {
  volatile sig_atomic_t in_use;
  int fd;
  const void* head;
  size_t head_size;
  off_t size;
  char shown_name[kNameSize];
};

// Only written with the ending signals held, or before the handlers are in
// place; the rollback, which changes with every later scan, only while its
// in_use is 0, which the handler then ignores.
TrackedTemporary temporaries[4];
TrackedRollback rollback;
char program_name[64];
char subject_name[kNameSize];
const char* subject_activity = "";
int guard_depth = 0;  // guards alive; the outermost one installs the handlers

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

// Puts back what the run changed, and returns the name of the output that was
// being written (empty when none).
const char* undo_unfinished_writes() {
  const char* writing = "";
  if (rollback.in_use) {
    if (pwrite(rollback.fd, rollback.head, rollback.head_size, 0) != static_cast<ssize_t>(rollback.head_size)) {
      // Nothing more can be done here.
    }
    if (ftruncate(rollback.fd, rollback.size) != 0) {
      // As above.
    }
    writing = rollback.shown_name;
  }
  for (TrackedTemporary& t : temporaries) {
    if (!t.in_use) continue;
    unlink(t.path);
    writing = t.shown_name;
  }
  return writing;
}

void on_ending_signal(int signal_number) {
  const char* writing = undo_unfinished_writes();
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

InterruptionGuard::InterruptionGuard(const char* activity, const char* subject) {
  SignalHold hold;
  subject_activity = activity;
  std::snprintf(program_name, sizeof program_name, "%s", current_program().name);
  copy_cut(subject_name, subject != nullptr ? printable_text(subject) : std::string());
  ++guard_depth;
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
  SignalHold hold;
  int i = 0;
  for (int s : kEndingSignals) sigaction(s, &previous_[i++], nullptr);
  for (int s : kIgnoredSignals) sigaction(s, &previous_[i++], nullptr);
  if (--guard_depth == 0) subject_name[0] = '\0';
}

SignalHold::SignalHold() {
  const sigset_t set = ending_signal_set();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int interruption_track_temporary(const char* temporary_path, const char* output_name) {
  SignalHold hold;
  for (int slot = 0; slot < static_cast<int>(sizeof temporaries / sizeof temporaries[0]); ++slot) {
    TrackedTemporary& t = temporaries[slot];
    if (t.in_use) continue;
    if (std::strlen(temporary_path) >= sizeof t.path) return -1;
    std::strcpy(t.path, temporary_path);
    copy_cut(t.shown_name, printable_text(output_name));
    t.in_use = 1;
    return slot;
  }
  return -1;
}

void interruption_forget_temporary(int slot) {
  if (slot < 0) return;
  SignalHold hold;
  temporaries[slot].in_use = 0;
}

// Without holding the signals (two system calls for every scan): the handler
// runs on this thread, so a signal fence orders the fields before in_use.
void interruption_track_rollback(int fd, const void* head, size_t head_size, off_t size, const char* output_name) {
  rollback.in_use = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rollback.fd = fd;
  rollback.head = head;
  rollback.head_size = head_size;
  rollback.size = size;
  copy_cut(rollback.shown_name, printable_text(output_name));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rollback.in_use = 1;
}

void interruption_forget_rollback() { rollback.in_use = 0; }

}  // namespace frame
