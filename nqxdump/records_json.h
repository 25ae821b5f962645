// An NQX file as JSON, driven by the library's field tables: the file's name
// and size, its directory, every record with its fields by name (text fields
// as strings, units with label, factor and exponents, codes also by name), the
// check result and, on request, every data set's x and y values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqx/timestamp.h"
#include "nqxdump/field_selection.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/slice.h"

namespace nqxdump {

// The version of the documents that --json writes, as the schema
// (nqxdump.schema.json) describes them; it grows when a reader of an earlier
// document would misread a later one.
constexpr int kJsonSchemaVersion = 1;

// A document: {"schema_version": 1, "files": [, then the file objects, then ]}.
void write_document_head(JsonWriter& json);
void write_document_end(JsonWriter& json);

// One file as --check --json describes it: its name, size and check result.
void write_file_check_json(JsonWriter& json, nqx::NqxImage image, const std::string& name,
                           const nqx::LayoutReport& report);

// A file object's "name" (and "name_hex" for a name that is not UTF-8).
void write_name(JsonWriter& json, const std::string& name);

// The "timestamp" of a record or a file object: the time in ISO 8601, null
// when the file records none.
void write_timestamp(JsonWriter& json, const std::optional<nqx::Timestamp>& time);

// A file that could not be read: its name and the error line's message.
void write_file_error_json(JsonWriter& json, const std::string& name, const std::string& error);

// The records as an array, in the order the directory gives them, then the
// records that lie in the file but that no directory entry reaches.
// With a selection, only the records and fields it names, and none of those
// that the directory does not reach.
void write_records_json(JsonWriter& json, nqx::NqxImage image, const FieldSelection* selection = nullptr);

// One file as --show with --json describes it: its name and size, and the
// records and fields that the selection names.
void write_selected_json(JsonWriter& json, nqx::NqxImage image, const std::string& name,
                         const FieldSelection& selection);

// One file as an object. With `values`, the data sets of a sound file with
// their x values and their y values (complex ones as "re" and "im"). Returns
// false, with the object complete but without values, when the file holds
// more vectors than can be collected (see collect_series).
// The values are read from the file a vector at a time; throws nqx::Error
// when it cannot be read.
// With a slice, only its scans and points (each vector then says its
// first_point).
bool write_file_json(JsonWriter& json, const nqx::HeldImage& file, const std::string& name,
                     const nqx::LayoutReport& report, bool values, const Slice& slice = {});

}  // namespace nqxdump
