// The README's nqxdump samples are the programs' real output: every indented
// "$ command" line of the README runs in a scratch directory beside the shipped
// examples, and what it prints (standard output and error together) must be
// the lines shown under it. A line "..." stands for lines left out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqxdump/tests/json_schema_check.h"

using namespace frame;

namespace {

const std::string kDump = DUMP_PROGRAM;
const std::string kIndent = "    ";
const std::string kPrompt = kIndent + "$ ";

struct Sample {
  int line;  // in the README, from 1
  std::string command;
  std::vector<std::string> shown;  // the lines under the command, indent removed
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool indented(const std::string& line) { return line.rfind(kIndent, 0) == 0; }

// The lines of an indented block that follow a command, up to the next
// command or the end of the block (an empty line inside the block belongs to it).
std::vector<std::string> shown_after(const std::vector<std::string>& readme, size_t* at) {
  std::vector<std::string> shown;
  while (*at < readme.size() && readme[*at].rfind(kPrompt, 0) != 0) {
    const std::string& line = readme[*at];
    if (line.empty()) {
      if (*at + 1 >= readme.size() || !indented(readme[*at + 1])) break;
      shown.emplace_back();
    } else if (indented(line)) {
      shown.push_back(line.substr(kIndent.size()));
    } else {
      break;
    }
    ++*at;
  }
  return shown;
}

std::vector<Sample> readme_samples(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> readme = lines_of(text.str());
  std::vector<Sample> samples;
  for (size_t at = 0; at < readme.size();) {
    if (readme[at].rfind(kPrompt, 0) != 0) {
      ++at;
      continue;
    }
    Sample sample{static_cast<int>(at + 1), readme[at].substr(kPrompt.size()), {}};
    ++at;
    sample.shown = shown_after(readme, &at);
    samples.push_back(sample);
  }
  return samples;
}

bool is_gap(const std::string& line) { return line.find_first_not_of(" \t") != std::string::npos &&
                                              line.substr(line.find_first_not_of(" \t")) == "..."; }

bool matches_at(const std::vector<std::string>& actual, size_t at, const std::vector<std::string>& run) {
  if (at + run.size() > actual.size()) return false;
  for (size_t i = 0; i < run.size(); ++i) {
    if (actual[at + i] != run[i]) return false;
  }
  return true;
}

// True when the shown lines are the actual ones, each "..." standing for any
// number of lines: the runs between gaps appear in order, the first at the
// start and the last at the end unless a gap stands before or after them.
bool shown_matches(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& line : shown) {
    if (is_gap(line)) {
      runs.emplace_back();
    } else {
      runs.back().push_back(line);
    }
  }
  size_t at = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const bool first = r == 0;
    const bool last = r + 1 == runs.size();
    if (last) {
      if (actual.size() < runs[r].size() || actual.size() - runs[r].size() < at) return false;
      const size_t start = first ? 0 : actual.size() - runs[r].size();
      return (first ? actual.size() == runs[r].size() : true) && matches_at(actual, start, runs[r]);
    }
    if (first) {
      if (!matches_at(actual, 0, runs[r])) return false;
      at = runs[r].size();
      continue;
    }
    while (at + runs[r].size() <= actual.size() && !matches_at(actual, at, runs[r])) ++at;
    if (at + runs[r].size() > actual.size()) return false;
    at += runs[r].size();
  }
  return true;
}

TEST(ReadmeSamples, ShowWhatTheProgramsPrint) {
  const std::vector<Sample> samples = readme_samples(SOURCE_DIR "/README.md");
  ASSERT_GE(samples.size(), 5u);
  TempDir dir;
  ASSERT_EQ(std::system(("ln -s '" SOURCE_DIR "/examples' '" + dir.file("examples") + "'").c_str()), 0);
  const std::string program_dir = kDump.substr(0, kDump.rfind('/'));
  for (const Sample& sample : samples) {
    SCOPED_TRACE("README.md:" + std::to_string(sample.line) + ": " + sample.command);
    ProcessOptions options;
    options.working_directory = dir.path();
    const ProcessResult r =
        run_process("/bin/sh", {"-c", "PATH='" + program_dir + "':$PATH; " + sample.command + " 2>&1"}, options);
    ASSERT_NE(r.exit_status, -1);
    const std::vector<std::string> actual = lines_of(r.out);
    EXPECT_TRUE(shown_matches(sample.shown, actual)) << "prints:\n" << r.out;
    // A JSON document the sample prints is one the schema describes.
    if (sample.command.rfind("nqxdump ", 0) == 0 && sample.command.find(" --json") != std::string::npos &&
        sample.command.find_first_of("|>") == std::string::npos) {
      nqxdump_testing::expect_valid_document(r.out);
    }
  }
}

TEST(ReadmeSamples, GapsStandForAnyNumberOfLines) {
  const std::vector<std::string> actual = {"a", "b", "c", "d"};
  const struct Case {
    std::vector<std::string> shown;
    bool matches;
  } cases[] = {
      {{"a", "b", "c", "d"}, true},  {{"a", "..."}, true},         {{"...", "d"}, true},
      {{"a", "...", "d"}, true},     {{"...", "b", "c", "..."}, true}, {{"a", "\t...", "c", "d"}, true},
      {{"a", "b"}, false},           {{"b", "..."}, false},         {{"...", "c"}, false},
      {{"a", "...", "c", "b"}, false}, {{}, false},                  {{"..."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.shown));
    EXPECT_EQ(shown_matches(c.shown, actual), c.matches);
  }
  EXPECT_TRUE(shown_matches({}, {}));
}

}  // namespace
