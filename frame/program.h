// What each program supplies to the command frame, the exit statuses of a run,
// and the one way a run ends early.
#pragma once

#include <cstdint>

namespace frame {

struct OptionTable;

// Exit statuses: a finished run (also after /U, /?, /$, --help and --version),
// a command line refused (a usage screen shown because a name was missing or
// one too many, an unknown option, an option argument that cannot be taken),
// and any other error line.
inline constexpr int EXIT_FINISHED = 0;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_ERROR = 1;

// A program's identity as the frame prints it.
struct Program {
  const char* name;                // "270TONQX", "10TONQX": heads every error line
  const char* const* usage_lines;  // ended by a null entry; null when made from `options`
  int16_t notice_first_year;       // first year named in the banner
  const char* revision_line;       // printed by the hidden /$ option
  const OptionTable* options = nullptr;  // a converter's command line (frame/options.h)
};

// The program whose run is in progress on this thread. Outside every
// ProgramScope it is a program named "nqx" without usage lines.
const Program& current_program();

// Makes `program` the current one of this thread for the lifetime of the scope; the one
// before it is restored at the end, so that runs of different programs can
// follow one another (or nest) in one process.
class ProgramScope {
 public:
  explicit ProgramScope(const Program& program);
  ~ProgramScope();
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;

 private:
  const Program* previous_;
};

// Ends a run early with an exit status: thrown by program_exit and caught by
// the program's run function, which releases what the run holds and returns
// the status. Only a program's main ends the process.
struct ProgramExit {
  int status;
};

// Throws ProgramExit{status}. Never returns.
[[noreturn]] void program_exit(int status);

}  // namespace frame
