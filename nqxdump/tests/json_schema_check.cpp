/*
 * Passes JSON documents to a Python script that validates them against the shipped schema, and
 * turns a nonzero exit into a test failure carrying the script's output. A document held in memory
 * is first written to a temporary file, then goes the same way as files already on disk.
 */
#include "nqxdump/tests/json_schema_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"

namespace nqxdump_testing {

void expect_valid_files(const std::vector<std::string>& paths) {
  std::vector<std::string> args = {NQXDUMP_SOURCE_DIR "/tests/validate_json.py", NQXDUMP_SOURCE_DIR "/nqxdump.schema.json"};
  args.insert(args.end(), paths.begin(), paths.end());
  const frame::ProcessResult r = frame::run_process("/usr/bin/python3", args);
  EXPECT_EQ(r.exit_status, 0) << "the JSON schema check found:\n"
                              << r.out << r.err
                              << (r.err.find("No module named 'jsonschema'") != std::string::npos
                                      ? "(python3-jsonschema is missing: scripts/install-packages installs it)"
                                      : "");
}

void expect_valid_document(const std::string& document) {
  const frame::TempDir dir;
  const std::string path = dir.file("document.json");
  // The unnamed stream closes at the end of this statement, so the document is complete before
  // Python opens it.
  std::ofstream(path, std::ios::binary) << document;
  expect_valid_files({path});
}

}  // namespace nqxdump_testing
