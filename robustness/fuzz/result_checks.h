// What a fuzzed converter run must leave in the scratch directory: every file
// it wrote passes the NQX layout check, after a finished run and after a
// failed one alike (which keeps only complete files), and no temporary file
// stays. An unsound output is a finding as much as a crash is: a violation
// aborts, so libFuzzer keeps the input.
#pragma once

namespace fuzz {

// `exit_status` is the run's, named in the message of a finding.
void check_run_results(int exit_status);

}  // namespace fuzz
