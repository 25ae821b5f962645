// nqxdump as a process: options, exit statuses, error lines, and what each
// use writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqx/layout.h"
#include "nqx/units.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"
#include "version/nqx_version.h"

using namespace frame;
using namespace nqx;
using namespace nqxdump;

namespace {

using Bytes = std::vector<unsigned char>;

// The build passes the path of the program in; the tests of the Dump fixture run it as a separate
// process and judge it by exit status, output and files.
const std::string kDump = DUMP_PROGRAM;

// Links are followed, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Each test gets a fixture object of its own, and with it a directory of its own, so files of the
// same name in two tests do not meet.
class Dump : public testing::Test {
 protected:
  // Some tests write one name several times with other contents, "f.nqx" or "cut.nqx" for example,
  // and rely on the earlier bytes being replaced. The path returned is absolute as far as the
  // directory's is, and is what error lines are expected to repeat.
  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    write_file(path, bytes);
    return path;
  }

  // Must stay declared before dir_: members are initialised in the order of declaration, and dir_
  // asks this one for its path.
  TempDir temp_;
  std::string dir_ = temp_.path();
};

// A line feed at the very end starts no further line, so "a\nb\n" gives two entries; an empty line
// in between is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cells of a CSV, row by row, as a CSV reader takes them: a quoted cell
// without its quotes, a doubled quote in it as one. (Its rows hold no line
// ends: nqxdump shows those of a label as \x0A.)
std::vector<std::vector<std::string>> csv_cells(const std::string& text, char delimiter = ',') {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(text)) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += c;
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == delimiter && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// The whole error output is compared, not searched, so a second line or a missing line feed fails
// as well. By the cases here, status 2 stands for a wrong command line and 1 for trouble with a
// file or with writing.
bool one_error_line(const ProcessResult& r, int status, const std::string& text) {
  return r.exit_status == status && r.err == "nqxdump: " + text + "\n";
}

// Each bad command line must be refused with status 2 before anything reaches standard output. Two
// conflicting options are named in the order given: '--check --csv' and '--csv --check' have
// different messages. Help wins over a file that does not exist, as in '--values --help missing',
// and over a '--version' that comes after it.
TEST_F(Dump, UsageErrorsAndHelp) {
  const std::string sound = file("a.nqx", trace_like_builder(1, 4, false).build());
  const struct Case {
    std::vector<std::string> args;
    const char* error;  // null: --help
  } cases[] = {
      {{}, "no FILE given (try 'nqxdump --help')"},
      {{"--bogus", sound}, "unknown option '--bogus' (try 'nqxdump --help')"},
      {{"-x", sound}, "unknown option '-x' (try 'nqxdump --help')"},
      {{sound, "--svg"}, "option '--svg' needs a FILE (try 'nqxdump --help')"},
      {{"--svg=", sound}, "option '--svg' needs a FILE (try 'nqxdump --help')"},
      {{"--check", "--json", "-o", "out", sound}, "options '--check' and '-o' cannot be combined (try 'nqxdump --help')"},
      {{"--html", "p.html", "--check", sound}, "options '--html' and '--check' cannot be combined (try 'nqxdump --help')"},
      {{"--csv", "--json", sound}, "options '--csv' and '--json' both write to standard output; give -o DIR (try 'nqxdump --help')"},
      {{"-o", "out", sound}, "option '-o' needs '--csv', '--json', '--svg' or '--html' (try 'nqxdump --help')"},
      {{"--json", sound, "-o"}, "option '-o' needs a DIR (try 'nqxdump --help')"},
      {{"--html", "p.html", sound, sound}, "option '--html' takes one FILE; give -o DIR for many (try 'nqxdump --help')"},
      {{"--db", sound}, "option '--db' needs '--svg' or '--html' (try 'nqxdump --help')"},
      {{"--csv", "--size", "640x480", sound}, "option '--size' needs '--svg' (try 'nqxdump --help')"},
      {{"--json", "--data", "0", sound}, "option '--data' needs '--svg', '--html' or '--csv' (try 'nqxdump --help')"},
      {{"--svg", "c.svg", "--log-y", "--db", sound}, "options '--log-y' and '--db' cannot be combined (try 'nqxdump --help')"},
      {{"--size", "800", sound}, "option '--size' takes WxH, each from 100 to 20000 pixels, not '800' (try 'nqxdump --help')"},
      {{"--size=99x500", sound}, "option '--size' takes WxH, each from 100 to 20000 pixels, not '99x500' (try 'nqxdump --help')"},
      {{sound, "--size"}, "option '--size' needs WxH (try 'nqxdump --help')"},
      {{"--data", "-1", sound}, "option '--data' takes a data header number from 0, not '-1' (try 'nqxdump --help')"},
      {{"--data=x", sound}, "option '--data' takes a data header number from 0, not 'x' (try 'nqxdump --help')"},
      {{"--check", "--csv", sound}, "options '--check' and '--csv' cannot be combined (try 'nqxdump --help')"},
      {{"--csv", "--check", sound}, "options '--csv' and '--check' cannot be combined (try 'nqxdump --help')"},
      {{"--check", "--svg", "c.svg", sound}, "options '--check' and '--svg' cannot be combined (try 'nqxdump --help')"},
      {{"--values", "--check", sound}, "options '--values' and '--check' cannot be combined (try 'nqxdump --help')"},
      {{"--svg=c.svg", "--values", "--csv", sound},
       "options '--values' and '--csv' cannot be combined (try 'nqxdump --help')"},
      {{"--svg", "a.svg", "--svg=b.svg", sound}, "option '--svg' given twice (try 'nqxdump --help')"},
      {{"--csv", sound, sound}, "option '--csv' takes one FILE; give -o DIR for many (try 'nqxdump --help')"},
      {{"--svg", "c.svg", sound, sound}, "option '--svg' takes one FILE; give -o DIR for many (try 'nqxdump --help')"},
      {{"--svg=c.svg", "-o", "out", sound}, "option '--svg' takes no FILE with -o DIR, whose files it writes (try 'nqxdump --help')"},
      {{"--help"}, nullptr},
      {{"--values", "--help", "missing"}, nullptr},
      {{"--help", "--version"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = run_process(kDump, c.args);
    if (c.error == nullptr) {
      EXPECT_EQ(r.exit_status, 0);
      // Searching backwards from position 0 can match there only, so this tests for a prefix
      // without scanning the rest of the text.
      EXPECT_EQ(r.out.rfind("Usage: nqxdump [--values] [--check] [--csv] [--json] ", 0), 0u);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(one_error_line(r, 2, c.error)) << r.exit_status << " " << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// Of '--version' and '--help' the one given first decides; the reverse order is among the help
// cases above. The files "a" and "b" do not exist, yet no error comes, so the version is printed
// before any file is opened.
TEST_F(Dump, VersionIsTheRevisionLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "--help"}, {"--csv", "--version", "a", "b"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult r = run_process(kDump, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "nqxdump revision B.00.01 (nqx " NQX_PACKAGE_VERSION ")\n");
    EXPECT_EQ(r.err, "");
  }
}

// A file that cannot be used gives status 1, not the 2 of a usage error. The system's reason is
// passed on where a call failed; a readable file with foreign content has a message of its own.
// Listing and CSV share the wording.
TEST_F(Dump, UnreadableFilesGiveOneErrorLine) {
  const std::string missing = dir_ + "/missing.nqx";
  const std::string text = file("text.nqx", Bytes{'h', 'e', 'l', 'l', 'o'});
  const struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{missing}, "File open of '" + missing + "' failed: No such file or directory"},
      {{"--csv", missing}, "File open of '" + missing + "' failed: No such file or directory"},
      {{dir_}, "File error on '" + dir_ + "': Is a directory"},
      {{text}, "NQX open of " + text + " failed, not an NQX file"},
      {{"--csv", text}, "NQX open of " + text + " failed, not an NQX file"},
      // A device is read only as far as an NQX file can reach: here two bytes.
      {{"/dev/zero"}, "NQX open of /dev/zero failed, not an NQX file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = run_process(kDump, c.args);
    EXPECT_TRUE(one_error_line(r, 1, c.error)) << r.exit_status << " " << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Writes to /dev/full fail with "no space left". Output as short as this can sit in the stream's
// buffer until the end, so the program has to check the final flush too, or it would report
// success for a file that holds nothing.
TEST_F(Dump, AFullStandardOutputIsAnError) {
  const std::string path = file("a.nqx", trace_like_builder(1, 4, false).build());
  for (const char* option : {"--csv", "--values", "--help"}) {
    SCOPED_TRACE(option);
    ProcessOptions options;
    options.output_file = "/dev/full";
    const ProcessResult r = run_process(kDump, {option, path}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "nqxdump: File write of 'standard output' failed: No space left on device\n");
  }
}

TEST_F(Dump, CheckPrintsOneLinePerProblem) {
  const std::string sound = file("sound.nqx", register_like_builder(2, 3, true).build());
  Bytes damaged_bytes = register_like_builder(2, 3, true).build();
  // The file header starts at 2 and the data header at 206; the second change raises the point
  // count from 3 to 4. The values needed become 2 scans * 4 points * 2 parts * 4 bytes = 64, while
  // 2 * 3 * 2 * 4 = 48 are stored, which gives the numbers of the expected problem.
  put_be16(damaged_bytes, 8, 1);         // format revision
  put_be16(damaged_bytes, 206 + 30, 4);  // more points than the y data hold
  const std::string damaged = file("damaged.nqx", damaged_bytes);

  ProcessResult r = run_process(kDump, {"--check", sound});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, sound + ": sound\n");

  // One damaged file decides the status for the whole run, but the sound one before it is still
  // reported. Problems are the result of a check and go to standard output, so the error output
  // stays empty.
  r = run_process(kDump, {"--check", sound, damaged});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, sound + ": sound\n" + damaged + ": file header at 2: format revision 1, expected 2\n" +
                       damaged +
                       ": y data at 1190: 48 bytes of values, the data headers and scans call for 64\n");
  EXPECT_EQ(r.err, "");

  // What is only unusual is a remark: the file is still sound, and lists and
  // exports as any other.
  const std::string unusual = file("unusual.nqx", trace_like_builder(1, 0, false).build());
  r = run_process(kDump, {"--check", unusual, sound});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, unusual + ": remark: data header 0: no points (point count 0)\n" + unusual + ": sound\n" + sound +
                       ": sound\n");
  // With no points there are no rows to print, and that must not count as a failure of either use.
  for (const char* option : {"--values", "--csv"}) {
    r = run_process(kDump, {option, unusual});
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

// A name from the command line is shown as error lines show it: a line feed
// cannot split a line of the check or the listing, an escape byte cannot reach
// the terminal.
TEST_F(Dump, NamesWithControlBytesStayOnOneLine) {
  // The names hold the real control bytes, the second column the backslash text expected in their
  // place. The files are created under the raw names, so the program must open the name as given
  // and change it only for display.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"a\nb.nqx", "a\\x0ab.nqx"}, {"c\x1b[2Jd.nqx", "c\\x1b[2Jd.nqx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string path = file(c.name, register_like_builder(2, 3, true).build());
    const std::string shown = dir_ + "/" + c.shown;
    ProcessResult r = run_process(kDump, {"--check", path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, shown + ": sound\n");
    r = run_process(kDump, {path});
    EXPECT_EQ(r.exit_status, 0);
    // The first line is compared up to its line feed. If the one in the name came through raw, the
    // line would end early and lose the size.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "File " + shown + ": " + std::to_string(read_bytes(path).size()) + " bytes");
  }
}

// A file with records of the older revision is checked and its values read
// in the current layout, as the reader sees it; the listing shows it as stored.
TEST_F(Dump, OlderRevisionIsCheckedInTheCurrentLayout) {
  NqxImageBuilder older = trace_like_builder(1, 3, false);
  // The current data header is 134 bytes long, from 206 to 340 in the layout used by these tests,
  // so 114 leaves out its last 20 bytes.
  older.data_header_size = 114;
  const std::string path = file("older.nqx", older.build());
  ProcessResult r = run_process(kDump, {"--check", path});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, path + ": remark: records of the older revision, read in the current layout\n" + path +
                       ": sound\n");
  const std::string current = file("current.nqx", trace_like_builder(1, 3, false).build());
  r = run_process(kDump, {"--csv", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The two files differ in the length of the data header, so equal output shows that x, units and
  // values all survive the step to the current layout, even the x start, a field the shorter
  // record does not hold.
  EXPECT_EQ(r.out, run_process(kDump, {"--csv", current}).out);
  r = run_process(kDump, {path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Data header 0 at 206 (type 12, 114 bytes)"), std::string::npos) << r.out;
}

// Whatever the cut, each use must end with status 1 and a single error line that names the file.
// The CSV must leave standard output empty, because a reader further down a pipe could not tell
// half a table from a whole one, and no chart file may appear. A listing may still print the part
// it could read.
TEST_F(Dump, DamagedFilesAreListedButNotExported) {
  const Bytes sound = register_like_builder(2, 3, true).build();
  // Truncated at every record boundary of the file.
  for (int32_t length : {0, 1, 2, 66, 206, 340, 358, 550, 742, 758, 1190, 1196, 1243}) {
    SCOPED_TRACE(length);
    const std::string path = file("cut.nqx", Bytes(sound.begin(), sound.begin() + length));
    const std::string svg = dir_ + "/chart.svg";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, {"--values", path}, {"--csv", path}, {"--svg", svg, path}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const ProcessResult r = run_process(kDump, args);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(line_count(r.err), 1);
      EXPECT_EQ(r.err.rfind("nqxdump: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
      if (args[0] == "--csv") {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_FALSE(exists(svg));
    }
    // The check differs from the other uses in that its findings are its output, so at least one
    // line is expected there for every cut, the empty file included.
    const ProcessResult check = run_process(kDump, {"--check", path});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_GE(line_count(check.out), 1);
  }
}

TEST_F(Dump, CsvHoldsEveryValueOfEveryScan) {
  const std::string path = file("w.nqx", register_like_builder(2, 3, true).build());
  const ProcessResult r = run_process(kDump, {"--csv", path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // sample_value(i) for the 12 values: 2 scans of 3 complex points.
  EXPECT_EQ(r.out,
            "x,d0.v0.s0.re,d0.v0.s0.im,d0.v0.s1.re,d0.v0.s1.im\n"
            "Hz,V,V,V,V\n"
            "frequency,\"Channel 1, scan 0 (number 1), real\",\"Channel 1, scan 0 (number 1), imaginary\","
            "\"Channel 1, scan 1 (number 2), real\",\"Channel 1, scan 1 (number 2), imaginary\"\n"
            "0,-1,-0.75,0.5,0.75\n"
            "25,-0.5,-0.25,1,1.25\n"
            "50,0,0.25,1.5,1.75\n");
}

// A spectrum of 6 points of which points 1 to 3 carry data: the CSV and the
// --values listing give those, --all-points every point; the JSON gives every
// value and states the range.
TEST_F(Dump, ValidRangeInCsvAndValuesUnlessAllPoints) {
  NqxImageBuilder b = trace_like_builder(1, 6, false);
  b.meas.start_index = 1;
  b.meas.stop_index = 3;
  const std::string path = file("s.nqx", b.build());
  const ProcessResult valid = run_process(kDump, {"--csv", path});
  ASSERT_EQ(valid.exit_status, 0) << valid.err;
  EXPECT_EQ(valid.out, "x,d0.v0.s0\nHz,V\nfrequency,Channel 1\n25,-0.75\n50,-0.5\n75,-0.25\n");
  const ProcessResult all = run_process(kDump, {"--csv", "--all-points", path});
  EXPECT_EQ(all.out, "x,d0.v0.s0\nHz,V\nfrequency,Channel 1\n0,-1\n25,-0.75\n50,-0.5\n75,-0.25\n100,0\n125,0.25\n");

  const std::string listed = run_process(kDump, {"--values", path}).out;
  const std::string values = listed.substr(listed.find("Values of data header 0"));
  EXPECT_NE(values.find("\t(points 1 to 3 of 6 carry data; --all-points lists all)\n\t     1 "), std::string::npos)
      << values;
  EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 5) << values;
  const std::string every = run_process(kDump, {"--values", "--all-points", path}).out;
  EXPECT_EQ(every.find("carry data"), std::string::npos);
  EXPECT_NE(every.find("\t     5 "), std::string::npos);

  const std::string json = run_process(kDump, {"--json", "--values", path}).out;
  EXPECT_NE(json.find("\"valid\": {\n            \"first\": 1,\n            \"count\": 3\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\"y\": [-1, -0.75, -0.5, -0.25, 0, 0.25]"), std::string::npos) << json;
  // --all-points shapes only the CSV and the listing of values.
  EXPECT_TRUE(one_error_line(run_process(kDump, {"--all-points", path}), 2,
                             "option '--all-points' needs '--csv' or '--values' (try 'nqxdump --help')"));
}

// The listing shows the measurement's time beside the three fields.
TEST_F(Dump, ListingShowsTheTimestamp) {
  NqxImageBuilder b = trace_like_builder(1, 2, false);
  b.file.year = 1991;
  // Two decimal numbers are packed into one field: 1224 is month 12 and day 24, and 905 is 9 hours
  // 5 minutes. The hour needs its leading zero restored in the timestamp.
  b.file.month_day = 1224;
  b.file.hour_minute = 905;
  const std::string listed = run_process(kDump, {file("t.nqx", b.build())}).out;
  EXPECT_NE(listed.find("\thour_minute: 905\n\ttimestamp: 1991-12-24T09:05\n\tversion_label:"), std::string::npos)
      << listed;
}

// A file of 2000 MB is checked and listed from its head, within an address
// space of 1 GB (ulimit -v 1000000).
TEST_F(Dump, HugeFilesAreCheckedFromTheirHeadInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow memory";
#endif
  int64_t size = 0;
  const std::string huge = file("huge.nqx", waterfall_head(32000, 8192, &size));
  ASSERT_EQ(::truncate(huge.c_str(), size), 0);
  Bytes waterfall = register_like_builder(3, 401, true).build();
  const int64_t end = static_cast<int64_t>(waterfall.size());
  const std::string padded = file("padded.nqx", waterfall);
  ASSERT_EQ(::truncate(padded.c_str(), 2000L << 20), 0);
  ProcessOptions limited;
  limited.address_space_limit = 1000000L * 1024;

  EXPECT_EQ(run_process(kDump, {"--check", huge}, limited).out, huge + ": sound\n");
  const ProcessResult cut = run_process(kDump, {"--check", padded}, limited);
  EXPECT_EQ(cut.exit_status, 1);
  EXPECT_EQ(cut.out, padded + ": y data at 1190: " + std::to_string((2000L << 20) - end) +
                         " bytes follow the last record\n");
  const ProcessResult listing = run_process(kDump, {huge}, limited);
  EXPECT_EQ(listing.exit_status, 0);
  EXPECT_EQ(listing.err, "");
  EXPECT_NE(listing.out.find("32000 scans, complex"), std::string::npos);
  // A damaged file is listed as far as it can be, and its problem reported.
  const ProcessResult damaged = run_process(kDump, {padded}, limited);
  EXPECT_NE(damaged.out.find("3 scans, complex"), std::string::npos);
  EXPECT_TRUE(one_error_line(damaged, 1, padded + ": y data at 1190: " + std::to_string((2000L << 20) - end) +
                                              " bytes follow the last record"));
}

// Every output of a file whose values are larger than the address space the
// program may take (32 MiB, ulimit -v 32768) is written: the values are read
// from the file as they are written.
TEST_F(Dump, EveryOutputOfAFileLargerThanItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow memory";
#endif
  int64_t size = 0;
  const std::string big = file("big.nqx", waterfall_head(600, 8192, &size));
  ASSERT_EQ(::truncate(big.c_str(), size), 0);
  ASSERT_GT(size, 36L << 20);
  ProcessOptions limited;
  limited.address_space_limit = 32L << 20;
  limited.output_file = "/dev/null";
  const std::vector<std::vector<std::string>> forms = {
      {}, {"--json"}, {"--values"}, {"--json", "--values"}, {"--csv"},
      {"--svg", dir_ + "/big.svg"}, {"--html", dir_ + "/big.html"}, {"--svg", dir_ + "/lines.svg", "--lines"},
  };
  for (std::vector<std::string> arguments : forms) {
    const std::string form = arguments.empty() ? "listing" : arguments[0];
    SCOPED_TRACE(form);
    arguments.push_back(big);
    const ProcessResult run = run_process(kDump, arguments, limited);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
  }
  const std::string chart = read_file(dir_ + "/big.svg");
  EXPECT_NE(chart.find("class=\"colour-map\""), std::string::npos);
  EXPECT_NE(read_file(dir_ + "/big.html").find("</html>"), std::string::npos);
}

// A chart or page for standard output is held until it is whole, in a few
// MiB of memory and beyond that in a temporary file without a name in
// TMPDIR: under the same 32 MiB of address space its bytes are those of the
// file the same options write. Where the temporary file cannot be made the
// run fails with one error line and writes nothing there; a reader that
// goes ("| head") ends it quietly.
TEST_F(Dump, AChartForStandardOutputIsHeldInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow memory";
#endif
  int64_t size = 0;
  const std::string big = file("big.nqx", waterfall_head(6000, 1024, &size));
  ASSERT_EQ(::truncate(big.c_str(), size), 0);
  ProcessOptions limited;
  limited.address_space_limit = 32L << 20;
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{{"--svg", "--lines"}, {"--html"}}) {
    SCOPED_TRACE(form[0]);
    const std::string written = dir_ + "/written", printed = dir_ + "/printed";
    std::vector<std::string> to_file = {form[0], written}, to_output = {form[0], "-"};
    to_file.insert(to_file.end(), form.begin() + 1, form.end());
    to_output.insert(to_output.end(), form.begin() + 1, form.end());
    to_file.push_back(big);
    to_output.push_back(big);
    ASSERT_EQ(run_process(kDump, to_file, limited).exit_status, 0);
    std::remove(printed.c_str());
    ProcessOptions printing = limited;
    printing.output_file = printed;
    const ProcessResult run = run_process(kDump, to_output, printing);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const std::string chart = read_file(printed);
    EXPECT_TRUE(chart == read_file(written));  // too long to show
    // The lines of 6,000 scans: more than the program's whole address space.
    if (form[0] == "--svg") {
      EXPECT_GT(chart.size(), 32u << 20);
    }
    std::remove(written.c_str());
  }
  ASSERT_GT(read_file(dir_ + "/printed").size(), 4u << 20);  // the page: more than memory holds, the temporary file took it

  // No temporary file to be had: one error line, nothing printed; a small
  // chart is held in memory and needs none.
  ProcessOptions printing;
  printing.output_file = dir_ + "/failed";
  const ProcessResult failed =
      run_process("/usr/bin/env", {"TMPDIR=" + dir_ + "/none", kDump, "--html", "-", big}, printing);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, "nqxdump: File write of '-' failed: the temporary file in " + dir_ +
                            "/none that holds it until it is whole: No such file or directory\n");
  EXPECT_EQ(read_file(dir_ + "/failed").size(), 0u);
  const std::string small = file("small.nqx", register_like_builder(3, 8, true).build());
  const ProcessResult held = run_process("/usr/bin/env", {"TMPDIR=" + dir_ + "/none", kDump, "--svg", "-", small});
  EXPECT_EQ(held.exit_status, 0);
  EXPECT_NE(held.out.find("</svg>"), std::string::npos);

  RunningProcess head(kDump, {"--html", "-", big});
  ASSERT_TRUE(head.read_output(100));
  head.close_output();
  const ProcessResult gone = head.finish();
  EXPECT_EQ(gone.err, "");
  EXPECT_EQ(gone.signal, 0);
}

// Guards a limit on the number of vectors. 2000 scans of 2 rows are 4000 columns, and a bound that
// assumed four bytes per vector would cut the table short for this file.
TEST_F(Dump, CsvOfTwoByteVectorsInManyScansIsComplete) {
  // 2000 scans of two vectors of one 16-bit point: more vectors than a
  // quarter of the file's bytes, each taking two bytes of the y data.
  NqxImageBuilder b = register_like_builder(2000, 1, false);
  b.data[0].y_data_format = NQX_FORMAT_INT16;
  b.data[0].row_count = 2;
  b.vectors.push_back(b.vectors[0]);
  b.scan.scan_var_format = NQX_FORMAT_INT16;
  // The builder holds floats of four bytes, so 1000 of them fill the room of 2000 two-byte slots;
  // zero has the same bytes in both formats. The same halving applies to the y values below.
  b.scan_values.assign(1000, 0.0f);  // 2000 two-byte slots
  b.y_values.assign(2000, 0.0f);     // 4000 two-byte values
  const Bytes bytes = b.build();
  // Confirms the premise of the test: should the builder's files grow, a quarter of their bytes
  // could exceed the number of vectors, and the test would no longer reach the case it is made
  // for.
  ASSERT_LT(bytes.size() / 4, 4000u);
  const ProcessResult r = run_process(kDump, {"--csv", file("many.nqx", bytes)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string header = r.out.substr(0, r.out.find('\n'));
  // The x column stands before the 4000 value columns, so the commas equal the number of value
  // columns. The last column checked is the second vector in the last scan, counted from 0.
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 4000);
  EXPECT_NE(header.find(",d0.v1.s1999"), std::string::npos);
}

TEST_F(Dump, CsvForSpreadsheets) {
  // A unit label from the file that a spreadsheet would run as a formula.
  NqxImageBuilder b = trace_like_builder(1, 2, false);
  b.data[0].x_increment = 12.5;
  std::memcpy(b.channels[0].eu_unit.label, "=1+2\0", 5);
  b.y_values = {-0.5f, 1.25f};
  const std::string path = file("f.nqx", b.build());
  const struct Case {
    std::vector<std::string> options;
    const char* csv;
  } cases[] = {
      {{}, "x,d0.v0.s0\nHz,'=1+2\nfrequency,Channel 1\n0,-0.5\n12.5,1.25\n"},
      {{"--decimal-comma"}, "x;d0.v0.s0\nHz;'=1+2\nfrequency;Channel 1\n0;-0,5\n12,5;1,25\n"},
      {{"--decimal-comma", "--delimiter", "tab"},
       "x\td0.v0.s0\nHz\t'=1+2\nfrequency\tChannel 1\n0\t-0,5\n12,5\t1,25\n"},
      {{"--delimiter=|"}, "x|d0.v0.s0\nHz|'=1+2\nfrequency|Channel 1\n0|-0.5\n12.5|1.25\n"},
      // A cell that holds the delimiter is quoted.
      {{"--delimiter", "="}, "x=d0.v0.s0\nHz=\"'=1+2\"\nfrequency=Channel 1\n0=-0.5\n12.5=1.25\n"},
      {{"--bom"}, "\xEF\xBB\xBFx,d0.v0.s0\nHz,'=1+2\nfrequency,Channel 1\n0,-0.5\n12.5,1.25\n"},
      // Scripts that read two rows of headings get them with --plain.
      {{"--plain"}, "x,d0.v0.s0\nHz,'=1+2\n0,-0.5\n12.5,1.25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--csv", path});
    const ProcessResult r = run_process(kDump, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.csv);
  }
  for (const char* label : {"+x", "-dB", "@g"}) {
    std::memset(b.channels[0].eu_unit.label, 0, sizeof b.channels[0].eu_unit.label);
    std::memcpy(b.channels[0].eu_unit.label, label, std::strlen(label));
    const ProcessResult r = run_process(kDump, {"--csv", file("f.nqx", b.build())});
    EXPECT_EQ(lines_of(r.out).at(1), std::string("Hz,'") + label) << label;
  }
  const struct Refusal {
    std::vector<std::string> options;
    std::string error;
  } refusals[] = {
      {{"--delimiter", ".", "--csv", path}, "option '--delimiter' takes one character such as ',', ';', '|' or 'tab', not '.'"},
      {{"--delimiter", ";;", "--csv", path}, "option '--delimiter' takes one character such as ',', ';', '|' or 'tab', not ';;'"},
      {{"--delimiter", "-", "--csv", path}, "option '--delimiter' takes one character such as ',', ';', '|' or 'tab', not '-'"},
      {{"--delimiter", "+", "--csv", path}, "option '--delimiter' takes one character such as ',', ';', '|' or 'tab', not '+'"},
      {{"--decimal-comma", "--delimiter", ",", "--csv", path},
       "options '--decimal-comma' and '--delimiter ,' cannot be combined: a comma cannot mark both"},
      {{"--bom", "--json", path}, "option '--bom' needs '--csv'"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    EXPECT_TRUE(one_error_line(run_process(kDump, c.options), 2, c.error + " (try 'nqxdump --help')"));
  }
}

// The third row labels each column for a person: the vector's channels (a
// label from the file with its odd bytes shown as \xNN, neutralised as a
// formula and quoted as CSV), the vector, the scan with its value and the
// part; every delimiter form reads back as the same labels.
TEST_F(Dump, CsvLabelsNameChannelVectorScanAndPart) {
  NqxImageBuilder b = register_like_builder(3, 2, true);
  std::memset(b.channels[0].channel_label, 0, sizeof b.channels[0].channel_label);
  std::memcpy(b.channels[0].channel_label, "=SUM(A1)\"q\"|;\x01\xff  ", 18);
  set_unit(&b.scan.scan_var_unit, UNIT_S);
  b.scan_values[0] = 0.0f, b.scan_values[1] = 12.5f, b.scan_values[2] = 25.0f;
  // A second vector: the ratio of channel 2 (blank, so named by its number) over channel 1.
  std::memcpy(b.channels[1].channel_label, "   \0", 4);
  b.data[0].row_count = 2;
  NqxVectorHeader ratio = b.vectors[0];
  ratio.row_channel = 1;
  ratio.column_channel = 0;
  ratio.column_power = -NQX_POWER_SCALE;
  b.vectors.push_back(ratio);
  b.y_values.resize(b.y_values.size() * 2, 0.5f);
  const std::string path = file("labels.nqx", b.build());
  const std::string odd = "=SUM(A1)\"q\"|;\\x01\\xff";
  std::vector<std::string> labels = {"frequency"};
  for (const char* scan : {"scan 0 at 0 s", "scan 1 at 12.5 s", "scan 2 at 25 s"}) {
    for (const std::string& vector : {odd + ", vector 0, ", "channel 2 / " + odd + ", vector 1, "}) {
      for (const char* part : {"real", "imaginary"}) labels.push_back(vector + scan + ", " + part);
    }
  }
  // The first character of a label is what a spreadsheet looks at.
  for (std::string& label : labels) {
    if (label[0] == '=') label = "'" + label;
  }
  const struct Case {
    std::vector<std::string> options;
    char delimiter;
  } cases[] = {{{}, ','}, {{"--decimal-comma"}, ';'}, {{"--delimiter", "tab"}, '\t'}, {{"--delimiter=|", "--bom"}, '|'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--csv", path});
    const ProcessResult r = run_process(kDump, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto rows = csv_cells(r.out, c.delimiter);
    ASSERT_EQ(rows.size(), 5u);  // ids, units, labels, two points
    EXPECT_EQ(rows[0].at(3), "d0.v1.s0.re");
    std::vector<std::string> expected = labels;
    if (c.delimiter == ';') {
      for (std::string& label : expected) std::replace(label.begin(), label.end(), '.', ',');
    }
    EXPECT_EQ(rows[2], expected);
    EXPECT_EQ(rows[3].size(), labels.size());
  }
  // The row as it lies in the file: cells with the delimiter or a quote quoted.
  const std::string csv = run_process(kDump, {"--csv", path}).out;
  EXPECT_EQ(lines_of(csv).at(2).rfind("frequency,\"'=SUM(A1)\"\"q\"\"|;\\x01\\xff, vector 0, scan 0 at 0 s, real\","
                                      "\"'=SUM(A1)\"\"q\"\"|;\\x01\\xff, vector 0, scan 0 at 0 s, imaginary\","
                                      "\"channel 2 / =SUM(A1)\"\"q\"\"|;\\x01\\xff, vector 1, scan 0 at 0 s, real\",",
                                      0),
            0u)
      << csv;
  // A vector that names no channel is named by its ordinal alone.
  b.vectors[1].row_channel = -1;
  const auto rows = csv_cells(run_process(kDump, {"--csv", file("labels.nqx", b.build())}).out);
  EXPECT_EQ(rows.at(2).at(3), "vector 1, scan 0 at 0 s, real");
}

TEST_F(Dump, ShowPrintsOnlyTheFieldsNamed) {
  NqxImageBuilder b = register_like_builder(2, 3, false);
  b.meas.span = 5000;
  b.channels[0].point_number = 7;
  b.channels[1].point_number = -2;
  b.data[0].x_start_f = std::numeric_limits<float>::quiet_NaN();
  const std::string a = file("a.nqx", b.build());
  b.channels.pop_back();
  const std::string one = file("one.nqx", b.build());
  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--show", "measurement.span,channel.point_number", a}, 0,
       "measurement.span=5000\nchannel.0.point_number=7\nchannel.1.point_number=-2\n"},
      {{"--show=channel.1.point_number", "--plain", a}, 0, "-2\n"},
      {{"--show", "data.x_start_f,data.x_unit.label,scan.scan_var_unit", a}, 0,
       "data.0.x_start_f=nan\ndata.0.x_unit.label=Hz\nscan.scan_var_unit.label=count\n"
       "scan.scan_var_unit.factor=1\nscan.scan_var_unit.exponents=0 0 0 0 0 0 0 0\n"},
      {{"--show", "vector", a}, 0,
       "vector.0.record_type=13 (vector header)\nvector.0.record_size=18\nvector.0.attached_record_offset=-1\n"
       "vector.0.row_channel=0\nvector.0.column_channel=-1\nvector.0.row_power=48\nvector.0.column_power=0\n"},
      // With many files each line names its file; a field a file lacks is its error.
      {{"--show", "channel.1.point_number", a, one}, 1, a + ": channel.1.point_number=-2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = run_process(kDump, c.args);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    const std::string error = "nqxdump: " + one + ": --show 'channel.1.point_number': no such field in this file\n";
    EXPECT_EQ(r.err, c.status == 0 ? "" : error);
  }
  const struct Refusal {
    std::string list;
    std::string error;
  } refusals[] = {
      {"chan.point_number", "option '--show' takes records (file, measurement, data, vector, channel, extra, scan, "
                            "x_data, y_data) and their fields, not 'chan.point_number'"},
      {"channel.pointnumber", "option '--show': the channel header has no field 'pointnumber'"},
      {"data.x_unit.name", "option '--show': 'x_unit' of the data header has no part 'name'"},
      {"data.point_count.label", "option '--show': 'point_count' of the data header has no part 'label'"},
      {"data.0.x_unit.label.x", "option '--show' takes record.field or record.index.field, not 'data.0.x_unit.label.x'"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.list);
    EXPECT_TRUE(one_error_line(run_process(kDump, {"--show", c.list, a}), 2, c.error + " (try 'nqxdump --help')"));
  }
  EXPECT_TRUE(one_error_line(run_process(kDump, {"--plain", a}), 2,
                             "option '--plain' needs '--show' or '--csv' (try 'nqxdump --help')"));
  EXPECT_TRUE(one_error_line(run_process(kDump, {"--show", "file", "--csv", a}), 2,
                             "options '--show' and '--csv' cannot be combined (try 'nqxdump --help')"));
}

TEST_F(Dump, CsvColumnsForStoredAndLogarithmicX) {
  NqxImageBuilder stored = trace_like_builder(1, 3, false);
  stored.data[0].x_spacing = 3;
  stored.has_x_data = true;
  stored.x_values = {1.5f, 3e-7f, 1e20f};
  NqxImageBuilder octave = trace_like_builder(1, 3, false);
  octave.data[0].x_spacing = 1;
  octave.data[0].x_start = 10;
  octave.data[0].x_increment = 2;
  // Octave band centres from 10^0.7 Hz: the second is 10, not 10.000000000000002.
  NqxImageBuilder decades = octave;
  decades.data[0].x_start = std::pow(10.0, 0.7);
  decades.data[0].x_increment = std::pow(10.0, 0.3);
  // Time steps of 0.1 s: the third is 0.3, not 0.30000000000000004.
  NqxImageBuilder tenths = trace_like_builder(1, 3, false);
  tenths.data[0].x_start = 0.1;
  tenths.data[0].x_increment = 0.1;
  set_unit(&tenths.data[0].x_unit, UNIT_S);
  tenths.data[0].x_domain = NQX_DOMAIN_TIME;
  const struct Case {
    const char* what;
    Bytes bytes;
    const char* csv;
  } cases[] = {
      {"stored", stored.build(), "x,d0.v0.s0\nHz,V\nfrequency,Channel 1\n1.5,-1\n3e-07,-0.75\n1e+20,-0.5\n"},
      {"logarithmic", octave.build(), "x,d0.v0.s0\nHz,V\nfrequency,Channel 1\n10,-1\n20,-0.75\n40,-0.5\n"},
      {"decades", decades.build(),
       "x,d0.v0.s0\nHz,V\nfrequency,Channel 1\n5.011872336272722,-1\n10,-0.75\n19.95262314968879,-0.5\n"},
      {"tenths", tenths.build(), "x,d0.v0.s0\ns,V\ntime,Channel 1\n0.1,-1\n0.2,-0.75\n0.3,-0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = run_process(kDump, {"--csv", file("x.nqx", c.bytes)});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.csv);
  }
}

// Two data headers of 2 points over the same x, the second a power spectrum
// "Power" of channel 2 in g, or over other x when `same_x` is false.
NqxImageBuilder two_data_headers(bool same_x, int16_t second_x_unit = UNIT_HZ) {
  NqxImageBuilder b = trace_like_builder(2, 2, false);
  NqxDataHeader second = b.data[0];
  std::memset(second.data_label, 0, sizeof second.data_label);
  std::strcpy(second.data_label, "Power");
  set_unit(&second.x_unit, second_x_unit);
  second.first_vector_index = 1;
  second.y_is_power = 1;
  if (!same_x) second.x_start = 1000;
  b.data.push_back(second);
  NqxVectorHeader vector = b.vectors[0];
  vector.row_channel = 1;
  b.vectors.push_back(vector);
  set_unit(&b.channels[1].eu_unit, UNIT_G);
  b.y_values = {1, 2, 3, 4};
  return b;
}

TEST_F(Dump, CsvDataHeadersSideBySideOrOneOfThem) {
  const struct Case {
    std::vector<std::string> options;
    bool same_x;
    const char* csv;
    int16_t second_x_unit = UNIT_HZ;
  } cases[] = {
      // Each label names its data set where the file has more than one.
      {{}, true,
       "x,d0.v0.s0,d1.v0.s0\nHz,V,g\u00b2\nfrequency,Linear Spectral: Channel 1,Power: Channel 2\n0,1,3\n25,2,4\n"},
      {{}, false,
       "d0.x,d0.v0.s0,d1.x,d1.v0.s0\nHz,V,Hz,g\u00b2\n"
       "Linear Spectral: frequency,Linear Spectral: Channel 1,Power: frequency,Power: Channel 2\n"
       "0,1,1000,3\n25,2,1025,4\n"},
      {{"--data", "1"}, false, "x,d1.v0.s0\nHz,g\u00b2\nfrequency,Power: Channel 2\n1000,3\n1025,4\n"},
      {{"--data=0"}, false, "x,d0.v0.s0\nHz,V\nfrequency,Linear Spectral: Channel 1\n0,1\n25,2\n"},
      // The same numbers in another unit are another x.
      {{}, true,
       "d0.x,d0.v0.s0,d1.x,d1.v0.s0\nHz,V,s,g\u00b2\n"
       "Linear Spectral: frequency,Linear Spectral: Channel 1,Power: x,Power: Channel 2\n0,1,0,3\n25,2,25,4\n",
       UNIT_S},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--csv");
    args.push_back(file("two.nqx", two_data_headers(c.same_x, c.second_x_unit).build()));
    const ProcessResult r = run_process(kDump, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.csv);
  }
  const std::string path = file("two.nqx", two_data_headers(true).build());
  EXPECT_TRUE(one_error_line(run_process(kDump, {"--csv", "--data", "2", path}), 1,
                             path + ": no data header 2 (--data counts from 0)"));
}

// Beginning and end of the file are both checked, since a chart cut short would still begin
// correctly. Three scans of complex data make three lines in each of two panels, and no other path
// elements may be present. A chart written to a file leaves standard output empty.
TEST_F(Dump, SvgChartIsWrittenWholeAndNeverOverTheInput) {
  const Bytes bytes = register_like_builder(3, 64, true).build();
  const std::string path = file("w.nqx", bytes);
  const std::string svg = dir_ + "/chart.svg";
  ProcessResult r = run_process(kDump, {"--svg", svg, path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string chart = read_file(svg);
  EXPECT_EQ(chart.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(chart.substr(chart.size() - 7), "</svg>\n");
  size_t lines = 0;
  for (size_t at = chart.find("<path"); at != std::string::npos; at = chart.find("<path", at + 1)) ++lines;
  EXPECT_EQ(lines, 6u);  // one per scan, in the magnitude and the phase panel
  EXPECT_NE(chart.find(">Frequency (Hz)</text>"), std::string::npos);
  EXPECT_NE(chart.find(">Magnitude (V)</text>"), std::string::npos);
  EXPECT_NE(chart.find(">Phase (degrees)</text>"), std::string::npos);

  r = run_process(kDump, {"--svg", dir_ + "/no/such/dir/chart.svg", path});
  EXPECT_TRUE(one_error_line(
      r, 1, "File open of '" + dir_ + "/no/such/dir/chart.svg' failed: No such file or directory"))
      << r.err;
}

// Input and output are the same file when they lead to the same place, not when the names are
// equal: "./in.nqx", the hard link and the symbolic link all must be refused, even with '--force'.
// Without it, an existing other file is refused too. After each refusal both files are read again
// to show that no byte changed.
TEST_F(Dump, ChartReplacesAFileOnlyWithForceAndNeverAnInput) {
  const Bytes input = register_like_builder(1, 4, false).build();
  const Bytes other = trace_like_builder(1, 4, false).build();
  const std::string path = file("in.nqx", input);
  const std::string kept = file("octave.nqx", other);  // the output name forgotten
  ASSERT_EQ(link(path.c_str(), (dir_ + "/hard.nqx").c_str()), 0);
  ASSERT_EQ(symlink("in.nqx", (dir_ + "/soft.nqx").c_str()), 0);
  const struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--svg", kept, path}, "File '" + kept + "' exists"},
      {{"--values", "--svg", kept, path}, "File '" + kept + "' exists"},
      {{"--svg=" + path, path}, "Input file name same as output file name"},
      {{"--force", "--svg", path, path}, "Input file name same as output file name"},
      {{"--force", "--svg", dir_ + "/./in.nqx", path}, "Input file name same as output file name"},
      {{"--force", "--svg", dir_ + "/hard.nqx", path}, "Input file name same as output file name"},
      {{"--svg", dir_ + "/soft.nqx", "--force", path}, "Input file name same as output file name"},
      {{"--force", "--svg", path, dir_ + "/soft.nqx"}, "Input file name same as output file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = run_process(kDump, c.args);
    EXPECT_TRUE(one_error_line(r, 1, c.error)) << r.exit_status << " " << r.err;
    EXPECT_EQ(r.out, "");  // refused before anything is done
    EXPECT_EQ(read_file(path), std::string(input.begin(), input.end()));
    EXPECT_EQ(read_file(kept), std::string(other.begin(), other.end()));
  }
  // The option may stand after the output name. Only the file named may change, so the input is
  // compared once more.
  const ProcessResult forced = run_process(kDump, {"--svg", kept, "--force", path});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(read_file(kept).rfind("<svg ", 0), 0u);
  EXPECT_EQ(read_file(path), std::string(input.begin(), input.end()));
  // The exact list of names shows that no temporary file of the writer stays behind and that the
  // links survive.
  EXPECT_EQ(directory_names(dir_), (std::vector<std::string>{"hard.nqx", "in.nqx", "octave.nqx", "soft.nqx"}));
}

TEST_F(Dump, SvgRendersWhereARendererIsInstalled) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert is not installed";
  }
  NqxImageBuilder octave = register_like_builder(1, 12, false);
  octave.data[0].x_spacing = 1;
  octave.data[0].x_start = 20;
  octave.data[0].x_increment = 1.2589254;
  // The title holds characters that are markup in XML. Copied raw into the SVG they would break
  // the document, and the renderer would then reject it.
  std::snprintf(octave.meas.meas_title, sizeof octave.meas.meas_title, "A <&> \"title\"");
  const std::string svg = dir_ + "/chart.svg";
  ASSERT_EQ(run_process(kDump, {"--svg", svg, file("o.nqx", octave.build())}).exit_status, 0);
  const std::string png = dir_ + "/chart.png";
  EXPECT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
  EXPECT_GT(read_file(png).size(), 1000u);
}

// The offsets follow from the record sizes: 206 + 134 = 340, + 18 = 358, + 2 * 192 = 742, + 16 =
// 758, + 432 = 1190. The scan header at 758 is absent from the directory, where its count is 0 and
// its offset -1, yet the listing must find it between its neighbours.
TEST_F(Dump, ListingShowsRecordsUnannouncedRecordsAndValues) {
  const std::string path = file("r.nqx", register_like_builder(1, 2, false).build());
  const ProcessResult r = run_process(kDump, {"--values", path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* expected : {
           "\tlist              count      offset\n"
           "\tdata headers          1         206\n"
           "\tvector headers        1         340\n"
           "\tchannel headers       2         358\n"
           "\textra records         1         742\n"
           "\tscan header           0          -1\n"
           "\tx data                0          -1\n"
           "\ty data                -        1190\n",
           "\nExtra record 0 at 742 (type 1012, 16 bytes)\n\tcontents: 00 01 00 02 00 00 00 00 00 00\n",
           "\nRecord at 758 (type 15 scan header, 432 bytes), not in the directory\n",
           "\tx_unit: \"Hz\" factor 6.28319 exponents 0 0 -2 0 0 0 0 2\n",
           "\tdata header 0 \"Linear Spectral\": 2 points, 1 value per point, 1 vector (1 x 1), 1 scan, "
           "real, format 3 (float32)\n",
           "\nValues of data header 0, row 0, column 0, scan 0\n"
           "\t     0  0.000000e+000 -1.000000e+000\n"
           "\t     1  2.500000e+001 -7.500000e-001\n",
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
  }
}

// The golden listing is the reviewed output of "nqxdump --values small.nqx"
// for this file; rewrite it the same way when the listing format changes.
TEST_F(Dump, GoldenListing) {
  file("small.nqx", trace_like_builder(1, 2, true).build());
  ProcessOptions options;
  // Run inside the directory, the program sees the bare name, so the listing does not contain the
  // temporary path, which would differ from the golden text.
  options.working_directory = dir_;
  const ProcessResult r = run_process(kDump, {"--values", "small.nqx"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(GOLDEN_DIR "/small_trace_values.txt"));
}

// The shipped files are made anew and compared byte for byte, so a change in the builders or in
// the example tool shows up here until the shipped copies are written again.
TEST_F(Dump, ShippedExamplesAndSeedsMatchTheExampleTool) {
  const struct Case {
    const char* option;  // of the example tool
    std::string shipped;
    std::vector<std::string> names;
  } cases[] = {
      {"", SOURCE_DIR "/examples/nqx", {"octave.nqx", "run_up.nqx", "spectrum.nqx", "waterfall.nqx"}},
      {"--seeds", SOURCE_DIR "/robustness/fuzz/corpus/fuzz_nqxdump", {"bands", "older_data_header", "register", "stored_x", "trace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shipped);
    const TempDir made_dir;
    const std::string made = made_dir.path();
    std::vector<std::string> args;
    // An empty string would still be passed as an argument and taken for a name; leaving it out is
    // what running without an option means.
    if (c.option[0] != '\0') args.push_back(c.option);
    args.push_back(made);
    ASSERT_EQ(run_process(EXAMPLES_TOOL, args).exit_status, 0);
    for (const std::string& name : c.names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(read_file(c.shipped + "/" + name), read_file(made + "/" + name));
      // Two empty files would compare equal above, so emptiness is ruled out separately.
      EXPECT_FALSE(read_file(made + "/" + name).empty());
    }
  }
  for (const char* name : {"octave.nqx", "run_up.nqx", "spectrum.nqx", "waterfall.nqx"}) {
    EXPECT_EQ(run_process(kDump, {"--check", std::string(SOURCE_DIR "/examples/nqx/") + name}).exit_status, 0);
  }
}

// The pictures must equal today's output byte for byte, so any change to the charts also means
// refreshing them. The README has to show the very command that makes each picture and link to it.
TEST_F(Dump, ReadmeChartsAreTheChartsOfTheExamples) {
  const struct {
    const char* picture;
    std::vector<std::string> options;
    const char* command;  // as the README shows it
  } cases[] = {
      {"waterfall.svg", {"--svg"}, "nqxdump --svg waterfall.svg examples/nqx/waterfall.nqx"},
      {"octave-db.svg", {"--db", "--size", "800x400", "--svg"}, "nqxdump --db --size 800x400 --svg octave-db.svg examples/nqx/octave.nqx"},
      {"run_up.svg", {"--size", "800x400", "--svg"}, "nqxdump --size 800x400 --svg run_up.svg examples/nqx/run_up.nqx"},
  };
  const std::string readme = read_file(SOURCE_DIR "/README.md");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // The options end with '--svg', so the path appended next becomes its argument and the example
    // file comes last.
    std::vector<std::string> args = c.options;
    args.push_back(dir_ + "/" + c.picture);
    const std::string name = c.picture;
    // The example's name is the picture's up to the first '-' or '.': "octave-db.svg" comes from
    // octave.nqx, while the underscore in "run_up.svg" is kept.
    args.push_back(SOURCE_DIR "/examples/nqx/" + name.substr(0, name.find_first_of("-.")) + ".nqx");
    ASSERT_EQ(run_process(kDump, args).exit_status, 0);
    EXPECT_EQ(read_file(dir_ + "/" + c.picture), read_file(SOURCE_DIR "/examples/charts/" + name))
        << "refresh it: build/release/nqxdump/" << c.command << " (into examples/charts/, --force)";
    EXPECT_NE(readme.find(c.command), std::string::npos);
    EXPECT_NE(readme.find("(examples/charts/" + name + ")"), std::string::npos);
  }
}

// The fields behind byte 114 lie, in memory, where the next record begins. Read there they would
// give plausible but foreign numbers, so the listing has to say that the record does not hold
// them.
TEST(Listing, OlderLayoutFieldsAreNotTakenFromTheNextRecord) {
  NqxImageBuilder b = trace_like_builder(1, 2, false);
  b.data_header_size = 114;
  const Bytes bytes = b.build();
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print_records(out, {bytes.data(), static_cast<int32_t>(bytes.size())}, "old.nqx");
  std::fclose(out);
  const std::string listing(text, size);
  free(text);
  EXPECT_NE(listing.find("\nData header 0 at 206 (type 12, 114 bytes)\n"), std::string::npos);
  EXPECT_NE(listing.find("\tx_start: (not in this 114-byte record)\n"), std::string::npos);
  EXPECT_NE(listing.find("\tfreq_domain_flag: (not in this 114-byte record)\n"), std::string::npos);
}

TEST(Listing, ARecordSizeOfZeroDoesNotRepeatTheList) {
  // 32767 data headers of size 0 all lie at 206, each with 32767 points and
  // no value per point: the listing names the place once instead.
  Bytes bytes = register_like_builder(2, 3, true).build();
  put_be16(bytes, 2 + 24, 32767);
  put_be32(bytes, 206 + 2, 0);
  put_be16(bytes, 206 + 30, 32767);
  put_be16(bytes, 206 + 50, 0);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  const NqxImage image{bytes.data(), static_cast<int32_t>(bytes.size())};
  print_records(out, image, "zero.nqx");
  print_values(out, held_as_is(bytes));
  std::fclose(out);
  const std::string listing(text, size);
  free(text);
  EXPECT_LT(listing.size(), 64u * 1024);
  EXPECT_NE(listing.find("\nData header 1 and later: not listed, the list's record size is 0\n"),
            std::string::npos);
  EXPECT_NE(listing.find("\t(no values per point)\n"), std::string::npos);
  EXPECT_EQ(listing.find("Values of data header 1,"), std::string::npos);
  // The check names the list's record size and looks at its first record only.
  EXPECT_LT(check_layout(image).findings.size(), 10u);
}

TEST(Listing, VectorsAreListedUpToWhatTheYDataCanHold) {
  // 30000 rows announced, y data for one vector of two points.
  Bytes bytes = trace_like_builder(1, 2, false).build();
  put_be16(bytes, 206 + static_cast<int32_t>(offsetof(NqxDataHeader, row_count)), 30000);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print_values(out, held_as_is(bytes));
  std::fclose(out);
  const std::string listing(text, size);
  free(text);
  size_t listed = 0;
  for (size_t at = listing.find("\nValues of"); at != std::string::npos; at = listing.find("\nValues of", at + 1)) {
    ++listed;
  }
  EXPECT_GE(listed, 2u);
  EXPECT_LT(listed, 32u);
  EXPECT_NE(listing.find("\n(further vectors not listed: more than the file can hold)\n"), std::string::npos);
}

TEST(Chart, LogarithmicAxisOverTheSmallestDoublesIsDrawn) {
  // x from the smallest subnormal double up: its decade's power of ten is 0.
  const struct Case {
    double x_start, x_increment;
  } cases[] = {{std::numeric_limits<double>::denorm_min(), 2.0}, {1e-320, 1e10}, {1e300, 1e4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x_start);
    NqxImageBuilder b = trace_like_builder(1, 4, false);
    b.data[0].x_spacing = 1;
    b.data[0].x_start = c.x_start;
    b.data[0].x_increment = c.x_increment;
    const Bytes bytes = b.build();
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_TRUE(write_svg(out, held_as_is(bytes)));
    std::fclose(out);
    const std::string chart(text, size);
    free(text);
    ASSERT_GE(chart.size(), 7u);
    EXPECT_EQ(chart.substr(chart.size() - 7), "</svg>\n");
    EXPECT_EQ(chart.find("nan"), std::string::npos);
  }
}

TEST(Listing, TextFieldsAreBoundedAndPrintable) {
  const char field[6] = {'A', '\x1b', 'B', '\xfe', 'C', 'D'};  // no NUL
  // Six characters and the NUL that the function adds; the field itself has none, so it must be
  // read by its length and not as a string.
  char text[7];
  printable_text(text, field, sizeof field);
  EXPECT_STREQ(text, "A?B?CD");
  // A NUL inside the field ends the text early, and the two letters behind it are leftovers that
  // must not be shown.
  printable_text(text, "ab\0cd", 5);
  EXPECT_STREQ(text, "ab");
}

}  // namespace

namespace {

// The blocks of a --values listing: the heading line of each vector and
// scan, and its value lines.
std::vector<std::vector<std::string>> value_blocks(const std::string& listing) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : lines_of(listing)) {
    if (line.rfind("Values of data header", 0) == 0) blocks.push_back({line});
    else if (!blocks.empty() && !line.empty() && line[0] == '\t') blocks.back().push_back(line);
  }
  return blocks;
}

}  // namespace

// --scans, --points and --x-range give the part of the whole output: the
// blocks of those scans of --values with the lines of those points, the CSV's
// columns of those scans in the rows of those points; x values pick points
// as their indices do. A slice needs an output of values, and a range that
// is not one is refused.
TEST_F(Dump, SlicesAreThePartsOfTheWholeOutput) {
  NqxImageBuilder b = register_like_builder(12, 20, false);
  b.data[0].x_start = 0;
  b.data[0].x_increment = 2.5;
  const std::string waterfall = file("w.nqx", b.build());
  const ProgramRun whole = run_program_in(dir_, kDump, {"--values", "w.nqx"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto whole_blocks = value_blocks(whole.out);
  ASSERT_EQ(whole_blocks.size(), 12u);
  const struct Case {
    std::vector<std::string> slice;
    int first_scan, last_scan, first_point, last_point;
  } cases[] = {
      {{"--scans", "3:5"}, 3, 5, 0, 19},
      {{"--scans", "7"}, 7, 7, 0, 19},
      {{"--scans=10:"}, 10, 11, 0, 19},
      {{"--points", ":4"}, 0, 11, 0, 4},
      {{"--scans", "2:3", "--points", "6:9"}, 2, 3, 6, 9},
      {{"--x-range", "15:22.5"}, 0, 11, 6, 9},
      {{"--x-range=47:", "--scans", "0"}, 0, 0, 19, 19},
  };
  const auto whole_csv = csv_cells(run_program_in(dir_, kDump, {"--csv", "w.nqx"}).out);
  ASSERT_EQ(whole_csv.at(2).at(4), "Channel 1, scan 3 (number 4)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slice[0] + " " + (c.slice.size() > 1 ? c.slice[1] : ""));
    std::vector<std::string> arguments = {"--values"};
    arguments.insert(arguments.end(), c.slice.begin(), c.slice.end());
    arguments.push_back("w.nqx");
    const ProgramRun sliced = run_program_in(dir_, kDump, arguments);
    ASSERT_EQ(sliced.status, 0) << sliced.err;
    std::vector<std::vector<std::string>> expected;
    for (int s = c.first_scan; s <= c.last_scan; ++s) {
      const auto& block = whole_blocks[static_cast<size_t>(s)];
      expected.push_back({block[0]});
      for (int p = c.first_point; p <= c.last_point; ++p) expected.back().push_back(block[static_cast<size_t>(p) + 1]);
    }
    EXPECT_EQ(value_blocks(sliced.out), expected);
    // The records are listed whole.
    EXPECT_EQ(sliced.out.substr(0, sliced.out.find("Values of")), whole.out.substr(0, whole.out.find("Values of")));

    arguments[0] = "--csv";
    const auto csv = csv_cells(run_program_in(dir_, kDump, arguments).out);
    std::vector<std::vector<std::string>> expected_csv;
    for (size_t row = 0; row < whole_csv.size(); ++row) {
      const bool heading = row < 3;  // ids, units and labels
      const int point = static_cast<int>(row) - 3;
      if (!heading && (point < c.first_point || point > c.last_point)) continue;
      std::vector<std::string> cells = {whole_csv[row][0]};
      for (int s = c.first_scan; s <= c.last_scan; ++s) cells.push_back(whole_csv[row][static_cast<size_t>(s) + 1]);
      expected_csv.push_back(cells);
    }
    EXPECT_EQ(csv, expected_csv);
  }
  // A chart of a few scans of a waterfall draws them as lines.
  const ProgramRun chart = run_program_in(dir_, kDump, {"--svg", "/dev/stdout", "--scans", "4:6", "w.nqx"});
  ASSERT_EQ(chart.status, 0) << chart.err;
  size_t lines = 0;
  for (size_t at = chart.out.find("class=\"line\""); at != std::string::npos; at = chart.out.find("class=\"line\"", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(chart.out.find(">scan 5</text>"), std::string::npos);
  EXPECT_NE(run_program_in(dir_, kDump, {"--svg", "/dev/stdout", "w.nqx"}).out.find("class=\"colour-map\""),
            std::string::npos);

  const struct Refused {
    std::vector<std::string> arguments;
    std::string error;
  } refused[] = {
      {{"--values", "--scans", "5:2"}, "option '--scans' takes A:B, A:, :B or N, counting from 0 (A not above B), not '5:2'"},
      {{"--csv", "--points", "a"}, "option '--points' takes A:B, A:, :B or N, counting from 0 (A not above B), not 'a'"},
      {{"--values", "--x-range", "3"}, "option '--x-range' takes LO:HI in the x unit (LO: or :HI, LO not above HI), not '3'"},
      {{"--json", "--scans", "1"}, "option '--scans' needs '--values', '--csv', '--svg' or '--html'"},
      {{"--summary", "--values"}, "options '--summary' and '--values' cannot be combined"},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> arguments = r.arguments;
    arguments.push_back("w.nqx");
    const ProgramRun run = run_program_in(dir_, kDump, arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "nqxdump: " + r.error + " (try 'nqxdump --help')\n");
  }
}

// --summary: one line per file from its records, in the order given; a
// damaged file's line says so with its first problem and goes on with what
// its records say, one that cannot be read says why, and each of them also
// has its error line (the run ends with status 1); the same of a file far
// larger than the memory the program may take.
TEST_F(Dump, SummaryIsOneLinePerFile) {
  NqxImageBuilder b = register_like_builder(3, 8, true);
  b.data[0].x_increment = 12.5;
  b.file.year = 1991;
  b.file.month_day = 1224;
  b.file.hour_minute = 905;
  file("w.nqx", b.build());
  Bytes cut = trace_like_builder(1, 4, false).build();
  cut.resize(cut.size() - 4);
  file("cut.nqx", cut);
  file("text.nqx", Bytes{'n', 'o', 't', '\n'});
  const ProgramRun run = run_program_in(dir_, kDump, {"--summary", "w.nqx", "cut.nqx", "gone.nqx", "text.nqx", "w.nqx"});
  EXPECT_EQ(run.status, 1);
  const std::string sound = "w.nqx: 1 data set, 1991-12-24T09:05: \"Linear Spectral\" linear spectrum (complex), 8 points, "
                            "3 scans, x 0 to 87.5 Hz, y V\n";
  const std::vector<std::string> errors = lines_of(run.err);
  ASSERT_EQ(errors.size(), 3u) << run.err;
  EXPECT_EQ(errors[0].rfind("nqxdump: cut.nqx: ", 0), 0u) << run.err;
  const std::string problem = errors[0].substr(std::string("nqxdump: cut.nqx: ").size());
  EXPECT_EQ(errors[1], "nqxdump: File open of 'gone.nqx' failed: No such file or directory");
  EXPECT_EQ(errors[2], "nqxdump: NQX open of text.nqx failed, not an NQX file");
  EXPECT_EQ(run.out, sound + "cut.nqx: damaged (" + problem + "): 1 data set, no time: \"Linear Spectral\" linear "
                     "spectrum, 4 points, 1 scan, x 0 to 75 Hz, y V\n"
                     "gone.nqx: unreadable (File open of 'gone.nqx' failed: No such file or directory)\n"
                     "text.nqx: unreadable (NQX open of text.nqx failed, not an NQX file)\n" + sound);

  int64_t size = 0;
  const std::string huge = file("huge.nqx", waterfall_head(32000, 8192, &size));
  ASSERT_EQ(::truncate(huge.c_str(), size), 0);
  ProcessOptions limited;
  limited.address_space_limit = 32L << 20;
#if !defined(__SANITIZE_ADDRESS__)
  const ProcessResult summed = run_process(kDump, {"--summary", huge}, limited);
  EXPECT_EQ(summed.exit_status, 0);
  EXPECT_NE(summed.out.find(", 8192 points, 32000 scans, "), std::string::npos) << summed.out;
#endif
}
