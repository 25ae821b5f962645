// nqxdump's in-process tests run as nqxdump: its name heads every error line
// they see.
#include "nqxdump/options.h"

namespace {

const frame::ProgramScope kDumpScope(nqxdump::program);

}  // namespace
