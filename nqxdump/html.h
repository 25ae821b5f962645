// A page to explore one NQX file: a self-contained HTML file (inline SVG and a
// little plain JavaScript, nothing fetched) with the check result, a chart per
// data header with drag zoom, reset, a hover readout of the exact x and y
// values, a dB toggle and a toggle per vector and scan, and the headers as
// tables. Drawing decimates to pixel columns; the readout never does.
#pragma once

#include <cstdio>
#include <string>

#include "nqx/accessors.h"
#include "nqx/layout.h"

namespace nqxdump {

// `name` is the file as given on the command line; `decibels`: the charts
// start in dB. Writes nothing and returns false for a file with more vectors
// than can be collected (see collect_series).
bool write_html(FILE* out, nqx::NqxImage image, const std::string& name, const nqx::LayoutReport& report,
                bool decibels = false);

}  // namespace nqxdump
