// Files that the converters write from the shipped examples, read back by
// nqxdump: each passes --check, and the values that --csv prints are the
// values the converter listed (/A) as it wrote them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"

using namespace frame;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;
const std::string kDump = DUMP_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

// The numbers of a line when it holds numbers only.
bool numbers_of(const std::string& line, std::vector<double>* numbers) {
  std::istringstream words(line);
  std::string word;
  numbers->clear();
  while (words >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') return false;
    numbers->push_back(value);
  }
  return !numbers->empty();
}

// Every value of the listing's "Data Values" sections, in order.
std::vector<double> listed_values(const std::string& listing) {
  std::vector<double> values, line_values;
  std::istringstream lines(listing);
  std::string line;
  bool in_values = false;
  while (std::getline(lines, line)) {
    if (line == "Data Values") {
      in_values = true;
    } else if (in_values && numbers_of(line, &line_values)) {
      values.insert(values.end(), line_values.begin(), line_values.end());
    } else {
      in_values = false;
    }
  }
  return values;
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// The y values of the CSV, series by series (scan by scan), point by point.
std::vector<double> csv_values(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> header = cells_of(line);
  std::getline(lines, line);  // the units
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) rows.push_back(cells_of(line));
  // A series is a run of columns whose names differ only in ".re" / ".im".
  auto series_of = [](const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string last = dot == std::string::npos ? "" : name.substr(dot);
    return (last == ".re" || last == ".im") ? name.substr(0, dot) : name;
  };
  std::vector<double> values;
  for (size_t first = 0; first < header.size();) {
    size_t end = first + 1;
    while (end < header.size() && series_of(header[end]) == series_of(header[first])) ++end;
    const bool is_x = header[first] == "x" || header[first].ends_with(".x");
    for (const std::vector<std::string>& row : rows) {
      for (size_t k = first; k < end && !is_x; ++k) {
        if (k < row.size() && !row[k].empty()) values.push_back(std::strtod(row[k].c_str(), nullptr));
      }
    }
    first = end;
  }
  return values;
}

class RoundTrip : public testing::Test {
 protected:
  // Checks the file and compares its CSV values with the listed ones.
  void expect_read_back(const std::string& path, const std::vector<double>& listed) {
    const ProcessResult check = run_process(kDump, {"--check", path});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    const ProcessResult csv = run_process(kDump, {"--csv", "--plain", "--all-points", path});
    ASSERT_EQ(csv.exit_status, 0) << csv.err;
    const std::vector<double> values = csv_values(csv.out);
    ASSERT_EQ(values.size(), listed.size());
    ASSERT_FALSE(values.empty());
    for (size_t i = 0; i < values.size(); ++i) {
      // The listing prints seven significant digits.
      EXPECT_NEAR(values[i], listed[i], 1e-6 * std::fabs(values[i]) + 1e-30) << "value " << i;
    }
  }

  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(RoundTrip, TraceConverterOutput) {
  const std::vector<std::string> sources = directory_names(kExamples + "/trace");
  ASSERT_FALSE(sources.empty());
  for (const std::string& name : sources) {
    SCOPED_TRACE(name);
    const std::string out = dir_ + "/" + name + ".nqx";
    const ProcessResult r = run_process(kTrace, {"/A", "--", kExamples + "/trace/" + name, out});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    expect_read_back(out, listed_values(r.out));
  }
}

TEST_F(RoundTrip, RegisterConverterOutput) {
  const std::vector<std::string> sources = directory_names(kExamples + "/register");
  ASSERT_FALSE(sources.empty());
  for (const std::string& name : sources) {
    SCOPED_TRACE(name);
    const std::string work = dir_ + "/" + name;
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    ProcessOptions options;
    options.working_directory = work;
    const ProcessResult r =
        run_process(kRegister, {"/A", "--", kExamples + "/register/" + name}, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> outputs = directory_names(work);
    ASSERT_FALSE(outputs.empty());
    if (outputs.size() == 1) {
      // The scans of one file follow each other in the listing.
      expect_read_back(work + "/" + outputs[0], listed_values(r.out));
    } else {
      for (const std::string& output : outputs) {
        EXPECT_EQ(run_process(kDump, {"--check", work + "/" + output}).exit_status, 0) << output;
      }
    }
  }
}

}  // namespace
