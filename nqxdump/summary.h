// One line, or one JSON object, per file: what it holds at a glance. Read
// from the records alone, so that a file of any size is summed up at once.
#pragma once

#include <cstdio>
#include <string>

#include "nqx/accessors.h"
#include "nqxdump/json_writer.h"

namespace nqxdump {

// "NAME: N data sets, TIME: "LABEL" KIND, P points, S scans, x LO to HI UNIT,
// y UNIT; ..." (the time as ISO 8601, or "no time"; the x range over the
// points that carry data). `shown` is the name as the line shows it.
void print_summary_line(FILE* out, nqx::NqxImage image, const std::string& shown);

// The same as a file object of the JSON document: name, size, timestamp
// (null when none) and one object per data set.
void write_summary_json(JsonWriter& json, nqx::NqxImage image, const std::string& name);

}  // namespace nqxdump
