#include "nqxdump/output_names.h"

#include <filesystem>

namespace nqxdump {

namespace {

// The input as an absolute path without "." and ".." parts.
std::filesystem::path absolute_path(const std::string& input) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(input, error);
  if (error) path = input;  // no current folder: the path as given
  return path.lexically_normal();
}

// Each input's name in the output folder (see output_names).
std::vector<std::string> names_in_folder(const std::vector<std::string>& inputs) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& input : inputs) paths.push_back(absolute_path(input == "-" ? "stdin" : input));
  // The parts that every input's folder starts with.
  std::vector<std::filesystem::path> common;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::filesystem::path folder = paths[i].parent_path();
    std::vector<std::filesystem::path> parts(folder.begin(), folder.end());
    if (i == 0) {
      common = parts;
      continue;
    }
    size_t shared = 0;
    while (shared < common.size() && shared < parts.size() && common[shared] == parts[shared]) ++shared;
    common.resize(shared);
  }
  std::filesystem::path root;
  for (const std::filesystem::path& part : common) root /= part;
  std::vector<std::string> names;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Standard input has no name of its own.
    names.push_back(inputs[i] == "-" ? "stdin" : paths[i].lexically_relative(root).string());
  }
  return names;
}

}  // namespace

std::vector<OutputNames> output_names(const DumpOptions& options) {
  std::vector<OutputNames> outputs;
  for (const std::string& name : names_in_folder(options.files)) {
    if (options.output_dir.empty()) {
      outputs.push_back({options.svg_file, options.html_file, "", ""});
    } else {
      const std::string stem = options.output_dir + "/" + name;
      outputs.push_back({stem + ".svg", stem + ".html", stem + ".json", stem + ".csv"});
    }
  }
  return outputs;
}

std::vector<std::string> files_to_write(const DumpOptions& options, const std::vector<OutputNames>& names) {
  std::vector<std::string> outputs;
  for (const OutputNames& n : names) {
    if (options.svg) outputs.push_back(n.svg);
    if (options.html) outputs.push_back(n.html);
    if (options.json && !options.output_dir.empty()) outputs.push_back(n.json);
    if (options.csv && !options.output_dir.empty()) outputs.push_back(n.csv);
    if (options.output_dir.empty()) break;  // --svg OUT and --html OUT are one FILE's
  }
  return outputs;
}

}  // namespace nqxdump
