// Every JSON document that a test has nqxdump write is checked against the
// shipped schema (nqxdump/nqxdump.schema.json) by Python's jsonschema.
#pragma once

#include <string>
#include <vector>

namespace nqxdump_testing {

// Adds a test failure, with the faults, unless `document` is strict JSON
// that the schema describes.
void expect_valid_document(const std::string& document);

// The same for documents already in files.
void expect_valid_files(const std::vector<std::string>& paths);

}  // namespace nqxdump_testing
