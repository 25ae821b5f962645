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
// points that carry data). `shown` is the name as the line shows it. A
// damaged file's line says so after its name, with the reason, and goes on
// with what its records say as far as they can be read: "NAME: damaged
// (REASON): N data sets, ...".
void print_summary_line(FILE* out, nqx::NqxImage image, const std::string& shown, const std::string& damage = {});

// The line of a file that cannot be read at all: "NAME: unreadable (REASON)".
void print_unreadable_line(FILE* out, const std::string& shown, const std::string& reason);

// The same as a file object of the JSON document: name, size, timestamp
// (null when none) and one object per data set; of a damaged file also
// "error", the message of its error line.
void write_summary_json(JsonWriter& json, nqx::NqxImage image, const std::string& name,
                        const std::string& error = {});

}  // namespace nqxdump
