#include "frame/program.h"

namespace frame {

namespace {

const char* const kNoUsage[] = {nullptr};
const Program kNoProgram = {"nqx", kNoUsage, 1991, "nqx"};
// Each thread runs its own program, so that conversions on several threads
// name theirs.
thread_local const Program* current = &kNoProgram;

}  // namespace

const Program& current_program() { return *current; }

ProgramScope::ProgramScope(const Program& program) : previous_(current) { current = &program; }

ProgramScope::~ProgramScope() { current = previous_; }

void program_exit(int status) { throw ProgramExit{status}; }

}  // namespace frame
