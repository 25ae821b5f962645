// The files that nqxdump writes besides its standard output (the chart, and
// any later export). Such a file is never one of the files read, under any
// name or link; an existing file is replaced only with --force; the content
// goes to a temporary file beside it, synced once, and appears under its name
// only when complete, so a failure leaves nothing behind and an existing file
// as it was.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace nqxdump {

// Tells whether `path` may be written; reports the refusal as one error line.
bool may_write_output(const std::string& path, const std::vector<std::string>& inputs, bool force);

// The name under -o DIR of each input's outputs: the input's path relative to
// the deepest folder that holds every input ("a/1.DAT" and "b/1.DAT" keep
// their folders; one input keeps its last path part). Paths are compared as
// written, made absolute against the current folder ("x/../a" is "a"), with
// no link followed; standard input ("-") is named "stdin".
std::vector<std::string> output_names(const std::vector<std::string>& inputs);

// Makes the folders between `dir`, which exists, and the file `path` inside
// it; reports a failure as an open error of `path`.
bool make_output_folders(const std::string& dir, const std::string& path);

// Writes `path` through `write`, which returns false after reporting its own
// failure. Reports a failure to open, write or complete the file; returns
// false on any failure, with nothing left behind.
bool write_output_file(const std::string& path, bool force, const std::function<bool(FILE*)>& write);

// Syncs, once each, the folders that the files written took their names in,
// so that the names survive a power cut; reports a failure as one error line.
bool sync_output_folders();

}  // namespace nqxdump
