// The files that nqxdump writes besides its standard output (the chart, the
// page, and the CSV and JSON under -o DIR). Such a file is never one of the
// files read, under any name or link; an existing file is replaced only with
// --force; the content goes to a temporary file beside it, synced once, and
// appears under its name only when complete, so a failure leaves nothing
// behind and an existing file as it was.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "nqxdump/options.h"

namespace nqxdump {

// Checks, before any is written, that each of `outputs` may be written: never
// a FILE read, never an existing file without --force, never one name twice,
// never standard output when the run prints something else on it, and that
// what the run prints changes no file it reads or writes. A refusal ends the
// run with its error line (frame::fatal_error).
void check_outputs(const DumpOptions& options, const std::vector<std::string>& outputs);

// The file an output name writes: "-" is standard output, as everywhere.
std::string output_path(const std::string& name);

// Makes the folder of -o DIR, and the folders above it, where missing; a
// failure ends the run with one error line.
void make_output_dir(const std::string& dir);

// Writes `path`, a file under `dir`, as write_output_file does, never through
// a symbolic link in or under `dir`: each folder below `dir` is made where
// missing and opened without following a link (a link is refused), and the
// file is opened in the last of them without following one: with `force` a
// link of its name is replaced by the file, never its target.
bool write_output_in_dir(const std::string& dir, const std::string& path, bool force, base::FoldersToSync& folders,
                         const std::function<bool(FILE*)>& write);

// Writes `path` through `write`, which returns false after reporting its own
// failure; the folder that took its name joins `folders`. Reports a failure
// to open, write or complete the file; returns false on any failure, with
// nothing left behind.
bool write_output_file(const std::string& path, bool force, base::FoldersToSync& folders,
                       const std::function<bool(FILE*)>& write);

}  // namespace nqxdump
