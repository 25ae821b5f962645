// A page to explore one NQX file: a self-contained HTML file (inline SVG and
// the script of page/page.js, nothing fetched) with the check result, a chart
// per data header with drag zoom, reset, a hover readout of the exact x and y
// values, a linear / log / dB switch (power spectra start in dB), a toggle
// per vector and scan, and the headers as tables. A waterfall of more than
// kMostScansAsLines scans is also a colour map, with the scan under the
// pointer in the chart beneath. Drawing decimates to pixel columns; the
// readout never does.
#pragma once

#include <cstdio>
#include <string>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqxdump/svg.h"

namespace nqxdump {

// `name` is the file as given on the command line; the options give the
// scale the charts start in (decibels, log_y), whether waterfalls start as
// lines, unwrapped phases and one data header. Writes nothing and returns
// false for a file with more vectors than can be collected (see
// collect_series).
bool write_html(FILE* out, const nqx::HeldImage& file, const std::string& name, const nqx::LayoutReport& report,
                const ChartOptions& options = {});

}  // namespace nqxdump
