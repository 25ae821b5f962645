// The command line of 270TONQX and what a run leaves on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "trace/tests/trace_test.h"
#include "version/nqx_version.h"

using namespace frame;
using namespace nqx;
using namespace trace;

namespace {

// Tests look for this text at position 0 of standard output, so the leading blank line and the
// exact spacing are part of what is checked. It stops after the first argument's line; the tests
// search for the end of the screen separately.
const char kUsageHead[] = "\n270TONQX <sfile> <dfile> [/U] [/O] [/H] [/A]\n\n  <sfile>      Input KV 48270D data file\n";

// One row is one complete run with its expected outcome. A row whose shows_usage is false makes no
// claim about standard output, and a null error skips the comparison, whereas "" demands that
// standard error stay empty.
struct CommandCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  bool shows_usage;
  const char* error;  // the whole standard error, or null when it is the library's text
  bool creates_output;
};

// GoogleTest builds a fresh fixture object for each row, so no row depends on the outcome of an
// earlier one.
class CommandLineTest : public TraceTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, StatusOutputAndFiles) {
  const CommandCase& c = GetParam();
  // The source is written even for rows that should fail on their words, so the expected status
  // comes from the command line and not from an absent src.trc.
  write_source(make_trace());
  const ProgramRun result = run(c.arguments);
  EXPECT_EQ(result.status, c.status);
  if (c.shows_usage) {
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test; anything printed ahead of the usage screen fails it.
    EXPECT_EQ(result.out.rfind(kUsageHead, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("destination NQX file.\n\nB.00.01, Copyright (c) KV 1991."), std::string::npos);
  }
  if (c.error != nullptr) {
    EXPECT_EQ(result.err, c.error);
  }
  // Checked in both directions: a refused or purely informative run must not leave even an empty
  // out.nqx.
  EXPECT_EQ(file_exists(dir.file("out.nqx")), c.creates_output);
}

const CommandCase kCommandCases[] = {
    {"NoWords", {}, 2, true, "270TONQX: the source and destination file names are missing\n", false},
    {"OneName", {"src.trc"}, 2, true, "270TONQX: a destination file name is missing\n", false},
    {"ThreeNames", {"src.trc", "out.nqx", "third"}, 2, true, "270TONQX: one file name too many: 'third'\n", false},
    {"ThirdNameBeforeUnknownOption", {"src.trc", "out.nqx", "x", "/Z"}, 2, true, "270TONQX: one file name too many: 'x'\n", false},
    {"LoneSlashLeavesNameMissing", {"/", "src.trc"}, 2, true, "270TONQX: a destination file name is missing\n", false},
    {"LoneDashAfterBothNames", {"src.trc", "out.nqx", "-"}, 2, true, "270TONQX: one file name too many: '-'\n", false},
    {"UsageAsked", {"/U"}, 0, true, "", false},
    {"QuestionMark", {"src.trc", "out.nqx", "/?"}, 0, true, "", false},
    {"LowerCaseUsage", {"-u"}, 0, true, "", false},
    {"Revision", {"/$"}, 0, false, "", false},
    {"UnknownOption", {"src.trc", "out.nqx", "/Z"}, 2, false, "270TONQX: Unknown option 'Z'\n", false},
    {"UnknownLowerCaseOption", {"/x", "src.trc", "out.nqx"}, 2, false, "270TONQX: Unknown option 'X'\n", false},
    {"UnknownOptionThatMayBeAName",
     {"/tmp.trc", "out.nqx"},
     2,
     false,
     "270TONQX: Unknown option 'T' in '/tmp.trc' (put -- before a file name that begins with / or -)\n",
     false},
    {"UnknownLongOption",
     {"src.trc", "out.nqx", "--verbose"},
     2,
     false,
     "270TONQX: Unknown option '--verbose' (put -- before a file name that begins with / or -)\n",
     false},
    {"Version", {"src.trc", "--version", "/Z"}, 0, false, "", false},
    {"UsageWordBeforeAbsolutePath", {"/U", "/data/run1/a.trc"}, 0, true, "", false},
    {"SameName", {"src.trc", "src.trc"}, 1, false, "270TONQX: Input file name same as output file name\n", false},
    {"SameNameWithOverwrite",
     {"/O", "src.trc", "src.trc"},
     1,
     false,
     "270TONQX: Input file name same as output file name\n",
     false},
    {"EmptyDestinationName", {"src.trc", ""}, 1, false, "270TONQX: File open of '' failed: the file name is empty\n", false},
    {"EmptySourceName", {"", "out.nqx"}, 1, false, "270TONQX: File open of '' failed: the file name is empty\n", false},
    {"Converts", {"src.trc", "out.nqx"}, 0, false, "", true},
    {"OptionsMixedWithNames", {"/o", "src.trc", "-h", "out.nqx", "/H"}, 0, false, "", true},
    {"MissingSource",
     {"none.trc", "out.nqx"},
     1,
     false,
     "270TONQX: File open of 'none.trc' failed: No such file or directory\n",
     false},
};

// The row's name becomes the last part of the test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trace, CommandLineTest, testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceTest, RevisionLineOnly) {
  // No source is written here, so the revision has to be printed without opening src.trc.
  const ProgramRun result = run({"/$", "src.trc"});
  EXPECT_EQ(result.out, "270TONQX revision B.00.01\n");
  // The version is joined by adjacent string literals, which works only while NQX_PACKAGE_VERSION
  // is a macro that expands to a literal.
  EXPECT_EQ(run({"--version"}).out, "270TONQX revision B.00.01 (nqx " NQX_PACKAGE_VERSION ")\n");
}

TEST_F(TraceTest, HelpIsTheUsageScreenWithTheRulesForNames) {
  // --help ends the run before /Z is judged; otherwise the unknown option would give status 2 and
  // an error line.
  const ProgramRun result = run({"/O", "--help", "/Z"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind(kUsageHead, 0), 0u) << result.out;
  EXPECT_NE(result.out.find("destination NQX file.\n\nA word that begins with / and holds a further / is a file name"),
            std::string::npos);
  EXPECT_NE(result.out.find("The name - stands for standard input as <sfile> and for standard output as\n<dfile>.\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("version.\n\nB.00.01, Copyright (c) KV 1991."), std::string::npos);
  EXPECT_EQ(result.err, "");
}

// Absolute and relative names, with and without "--", among the option words:
// "@" stands for the test directory's absolute path.
TEST_F(TraceTest, AbsolutePathsAreNames) {
  write_source(make_trace());
  const struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* error;  // the whole standard error
    bool converts;
  } cases[] = {
      {{"src.trc", "out.nqx"}, 0, "", true},
      {{"@/src.trc", "@/out.nqx"}, 0, "", true},
      {{"/O", "@/src.trc", "@/out.nqx"}, 0, "", true},
      {{"@/src.trc", "-o", "@/out.nqx", "/H", "/H"}, 0, "", true},
      {{"--", "@/src.trc", "@/out.nqx"}, 0, "", true},
      {{"/a", "/A", "@/src.trc", "--", "out.nqx"}, 0, "", true},
      {{"@/src.trc", "@/sub/out.nqx"}, 1, "270TONQX: File open of '@/sub/out.nqx' failed: No such file or directory\n", false},
      {{"@/src.trc", "@/out.nqx", "@/third"}, 2, "270TONQX: one file name too many: '@/third'\n", false},
      {{"--", "/O", "out.nqx"}, 1, "270TONQX: File open of '/O' failed: No such file or directory\n", false},
      {{"/H", "--", "/H", "out.nqx"}, 1, "270TONQX: File open of '/H' failed: No such file or directory\n", false},
  };
  const auto absolute = [&](std::string text) {
    if (text.rfind("@/", 0) == 0) text = dir.path() + text.substr(1);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::string> arguments;
    for (const std::string& word : c.arguments) arguments.push_back(absolute(word));
    std::remove(dir.file("out.nqx").c_str());
    const ProgramRun result = run(arguments);
    EXPECT_EQ(result.status, c.status);
    std::string error = c.error;
    for (size_t at; (at = error.find("'@/")) != std::string::npos;) error.replace(at + 1, 1, dir.path());
    EXPECT_EQ(result.err, error);
    EXPECT_EQ(file_exists(dir.file("out.nqx")), c.converts);
  }
}

// "/O" toggles: an odd count lets an existing destination be replaced.
TEST_F(TraceTest, ExistingDestinationNeedsOddOverwrites) {
  struct Case {
    std::vector<std::string> options;
    bool replaced;
  } cases[] = {{{}, false}, {{"/O"}, true}, {{"/O", "/o"}, false}, {{"-O", "/O", "/O"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // Rewritten for every row, since a row that replaces the file leaves NQX data behind.
    write_file(dir.file("out.nqx"), "OLD");
    const ProgramRun result = convert(make_trace(), c.options);
    if (c.replaced) {
      EXPECT_EQ(result.status, 0) << result.err;
      // The explicit length 2 is needed because the second byte is zero; without it the string
      // would end after one byte.
      EXPECT_EQ(read_file(dir.file("out.nqx")).substr(0, 2), std::string("\x42\x00", 2));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "270TONQX: File 'out.nqx' exists\n");
      EXPECT_EQ(read_file(dir.file("out.nqx")), "OLD");
    }
  }
}

TEST_F(TraceTest, DeviceDestinationNeedsNoOverwrite) {
  write_source(make_trace());
  const ProgramRun result = run({"src.trc", "--", "/dev/null"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The listing also shows that writing to a device leaves no helper file beside the source.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"src.trc"});
}

// The destination is the source under another name: refused with or without
// /O, and the source stays as it was.
TEST_F(TraceTest, DestinationThatIsTheSourceIsRefused) {
  write_source(make_trace());
  const std::string original = read_file(dir.file("src.trc"));
  // A hard link shares no text with the source's name, so only comparing the files themselves can
  // reveal that they are one.
  ASSERT_EQ(link(dir.file("src.trc").c_str(), dir.file("hard.trc").c_str()), 0);
  ASSERT_EQ(symlink("src.trc", dir.file("soft.trc").c_str()), 0);
  // Together with the SameName row this fixes the order of the checks: equal names are refused
  // first, then an existing destination without /O, then a different name for the same file. The
  // rows with /O get past the second check to reach the third.
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"src.trc", "./src.trc", "/O"}, "270TONQX: Input file name same as output file name\n"},
      {{"/O", "--", "src.trc", dir.file("src.trc")}, "270TONQX: Input file name same as output file name\n"},
      {{"src.trc", "hard.trc", "/O"}, "270TONQX: Input file name same as output file name\n"},
      {{"soft.trc", "src.trc", "/O"}, "270TONQX: Input file name same as output file name\n"},
      {{"src.trc", "soft.trc", "/O"}, "270TONQX: Input file name same as output file name\n"},
      // Without /O the existing file is protected first.
      {{"src.trc", "hard.trc"}, "270TONQX: File 'hard.trc' exists\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(read_file(dir.file("src.trc")), original);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.trc", "soft.trc", "src.trc"}));
}

// A run that fails after the destination was opened leaves no file behind and
// an existing destination exactly as it was.
TEST_F(TraceTest, FailedRunLeavesDestinationUntouched) {
  TraceFixture bad = make_trace();
  bad.display.record_type = 0;
  struct Case {
    const char* name;
    bool existing;
  } cases[] = {{"new destination", false}, {"existing destination", true}};
  // The row without a destination must come first, because the other one creates out.nqx and
  // nothing removes it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing) {
      write_file(dir.file("out.nqx"), "OLD CONTENT");
      chmod(dir.file("out.nqx").c_str(), 0640);
    }
    const ProgramRun result = convert(bad, {"/O"});
    EXPECT_EQ(result.status, 1);
    // The offset follows from the fixture's sizes: 16 + 28 + 248 bytes up to the values, then 98
    // for the measurement header and 68 for one channel header make 458, leaving 16 bytes of
    // values to reach 474. Changing the fixture's default points or channels moves this number.
    EXPECT_EQ(result.err, source_error_prefix() +
                              "record type 0x00000000 where the Display Header Record was expected at offset 474\n");
    if (c.existing) {
      EXPECT_EQ(read_file(dir.file("out.nqx")), "OLD CONTENT");
      struct stat status;
      ASSERT_EQ(stat(dir.file("out.nqx").c_str(), &status), 0);
      // The mask drops the file type bits that st_mode also carries.
      EXPECT_EQ(status.st_mode & 0777, 0640u);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.nqx", "src.trc"}));
    } else {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"src.trc"});
    }
  }
}

// A replaced destination keeps its permission bits; through a symbolic link
// the target is replaced and the link stays.
TEST_F(TraceTest, ReplacedDestinationKeepsModeAndLink) {
  write_file(dir.file("target.nqx"), "OLD");
  // An unusual mode, so a newly created file with common default permissions would not pass by
  // chance.
  chmod(dir.file("target.nqx").c_str(), 0604);
  ASSERT_EQ(symlink("target.nqx", dir.file("out.nqx").c_str()), 0);
  const ProgramRun result = convert(make_trace(), {"/O"});
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat link_status, target_status;
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(lstat(dir.file("out.nqx").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
  ASSERT_EQ(stat(dir.file("target.nqx").c_str(), &target_status), 0);
  EXPECT_EQ(target_status.st_mode & 0777, 0604u);
  EXPECT_EQ(read_file(dir.file("target.nqx")).substr(0, 2), std::string("\x42\x00", 2));
}

TEST_F(TraceTest, WriteFailureIsReported) {
  write_source(make_trace({.points = 2000}));
  // /dev/full can be opened but refuses writes for lack of space. Output still in the stream
  // buffer meets that refusal only when it is flushed, so the run must check the flush as well to
  // end with status 1.
  const ProgramRun result = run({"src.trc", "--", "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "270TONQX: File write of '/dev/full' failed: No space left on device\n");
}

}  // namespace
