#include "nqxdump/output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "frame/errors.h"
#include "frame/standard_streams.h"

namespace nqxdump {

using namespace base;
using namespace frame;

namespace {

// Ends the run when `path` may not be written.
void check_output(const std::string& path, const std::vector<std::string>& inputs, bool force) {
  for (const std::string& input : inputs) {
    if (same_file(input.c_str(), path.c_str())) fatal_error(ERR_SAME_NAME);
  }
  // /dev/stdout and its like are written through the open descriptor, which
  // replaces nothing.
  if (!force && !names_open_descriptor(path.c_str()) && is_disk_file(path.c_str())) {
    fatal_error(ERR_EXISTS, path.c_str());
  }
}

// An output named /dev/stdout (or the like) is written through standard
// output, and has it to itself.
bool shares_standard_output(const std::string& output, const DumpOptions& options, bool* taken) {
  if (!names_open_descriptor(output.c_str()) || !same_file(output.c_str(), "/dev/stdout")) return false;
  const bool shared = *taken || options.prints_on_standard_output();
  *taken = true;
  return shared;
}

}  // namespace

void check_outputs(const DumpOptions& options, const std::vector<std::string>& outputs) {
  // What this run prints would change a file it reads or writes.
  for (const std::string& file : options.files) {
    if (standard_output_is(file.c_str())) {
      fatal_error(ERR_TEXT, ("Standard output is the input file '" + file + "'").c_str());
    }
  }
  for (const std::string& output : outputs) {
    if (!names_open_descriptor(output.c_str()) && standard_output_is(output.c_str())) {
      fatal_error(ERR_TEXT, ("Standard output is the output file '" + output + "'").c_str());
    }
  }
  bool standard_output_taken = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto before = outputs.begin() + static_cast<ptrdiff_t>(i);
    if (std::find(outputs.begin(), before, outputs[i]) != before) {
      fatal_error(ERR_TEXT, ("two outputs of this run are both named '" + outputs[i] + "'").c_str());
    }
    check_output(outputs[i], options.files, options.force);
    if (shares_standard_output(outputs[i], options, &standard_output_taken)) {
      fatal_error(ERR_TEXT,
                  ("'" + outputs[i] + "' is standard output, which this run writes something else to").c_str());
    }
  }
}

bool make_output_folders(const std::string& dir, const std::string& path) {
  const std::filesystem::path inside = std::filesystem::path(path).lexically_relative(dir).parent_path();
  std::filesystem::path folder = dir;
  for (const std::filesystem::path& part : inside) {
    folder /= part;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      report_error(ERR_OPEN, path.c_str());
      return false;
    }
  }
  return true;
}

bool write_output_file(const std::string& path, bool force, FoldersToSync& folders,
                       const std::function<bool(FILE*)>& write) {
  Output file;
  if (!file.open_held(path, force)) {
    report_output_failure(file.failure());
    return false;
  }
  if (!write(file.stream())) return false;
  if (!file.commit(folders)) {
    report_output_failure(file.failure());
    return false;
  }
  return true;
}

}  // namespace nqxdump
