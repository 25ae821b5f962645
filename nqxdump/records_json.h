// An NQX file as JSON, driven by the library's field tables: the file's name
// and size, its directory, every record with its fields by name (text fields
// as strings, units with label, factor and exponents, codes also by name), the
// check result and, on request, every data set's x and y values.
#pragma once

#include <string>

#include "nqx/accessors.h"
#include "nqx/layout.h"
#include "nqxdump/json_writer.h"

namespace nqxdump {

// The records as an array, in the order the directory gives them, then the
// records that lie in the file but that no directory entry reaches.
void write_records_json(JsonWriter& json, nqx::NqxImage image);

// One file as an object. With `values`, the data sets of a sound file with
// their x values and their y values (complex ones as "re" and "im"). Returns
// false, with the object complete but without values, when the file holds
// more vectors than can be collected (see collect_series).
bool write_file_json(JsonWriter& json, nqx::NqxImage image, const std::string& name,
                     const nqx::LayoutReport& report, bool values);

}  // namespace nqxdump
