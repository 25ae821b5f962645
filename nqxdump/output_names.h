// The names of the files that nqxdump writes besides its standard output:
// every name of a run is made here, once, from its options.
#pragma once

#include <string>
#include <vector>

#include "nqxdump/options.h"

namespace nqxdump {

// One FILE's outputs: the paths of --svg OUT and --html OUT, or under -o DIR
// the FILE's name in DIR with .svg, .html, .json and .csv added.
struct OutputNames {
  std::string svg, html, json, csv;
};

// The outputs of each FILE, in the order of the FILEs. Under -o DIR a FILE's
// name in DIR is its path relative to the deepest folder that holds every FILE
// ("a/1.DAT" and "b/1.DAT" keep their folders; one FILE keeps its last path
// part). Paths are compared as written, made absolute against the current
// folder ("x/../a" is "a"), with no link followed; standard input ("-") is
// named "stdin".
std::vector<OutputNames> output_names(const DumpOptions& options);

// The files the run asks for, each once, in the order of the FILEs: under
// -o DIR each FILE's SVG, page, JSON and CSV as asked; else the OUT of --svg
// and of --html.
std::vector<std::string> files_to_write(const DumpOptions& options, const std::vector<OutputNames>& names);

}  // namespace nqxdump
