// The command line of 10TONQX: /P settings, the usage screen, option errors,
// and runs in one process that must not see each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include "frame/tests/test_program.h"
#include "register/converter.h"
#include "register/tests/support.h"
#include "version/nqx_version.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

struct PointCase {
  const char* argument;
  ChannelSettings expected;
};

TEST(PointOption, SetsPointAndDirectionAsWritten) {
  const PointCase cases[] = {
      {"1,5,3", {{1, 5}, {0, 3}}},
      {"1,5", {{1, 5}, {0, 0}}},
      {"1", {{1, 2}, {0, 0}}},
      {"2,5,3", {{1, 2}, {0, 0}}},
      {"0,7,12", {{7, 2}, {0, 0}}},
      {"x,7,3", {{7, 2}, {3, 0}}},
      {"0,-4,1", {{-4, 2}, {1, 0}}},
      {"0,7,-1", {{7, 2}, {0, 0}}},
      {" \t1, 9,\t9", {{1, 9}, {0, 9}}},
      {"+1,+6,+2", {{1, 6}, {0, 2}}},
      {"4294967296,5,3", {{1, 2}, {0, 0}}},  // the channel is compared in full
      {"0,32767,4294967299", {{32767, 2}, {0, 0}}},  // the direction in full
      {"1,-32768", {{1, -32768}, {0, 0}}},
      {"00001,00000000000000000000000000032767", {{1, 32767}, {0, 0}}},
      {"4294967296,70000", {{1, 2}, {0, 0}}},  // an ignored option is not read further
      {"", {{1, 2}, {0, 0}}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.argument);
    ChannelSettings settings = kDefaultChannels;
    apply_point_option(&settings, c.argument);
    EXPECT_EQ(settings.point_number[0], c.expected.point_number[0]);
    EXPECT_EQ(settings.point_number[1], c.expected.point_number[1]);
    EXPECT_EQ(settings.direction[0], c.expected.direction[0]);
    EXPECT_EQ(settings.direction[1], c.expected.direction[1]);
  }
}

// A point number that its 16-bit field cannot hold is refused, named as typed.
TEST(PointOption, PointOutsideSixteenBitsIsAUsageError) {
  const ProgramScope scope(program);
  const struct Case {
    const char* argument;
    const char* error;
  } cases[] = {
      {"0,70000", "10TONQX: Point number '70000' in /P:0,70000 is outside -32768 to 32767\n"},
      {"1,32768,3", "10TONQX: Point number '32768' in /P:1,32768,3 is outside -32768 to 32767\n"},
      {"0,-32769", "10TONQX: Point number '-32769' in /P:0,-32769 is outside -32768 to 32767\n"},
      {"0, 00000000000000000000065537", "10TONQX: Point number ' 00000000000000000000065537' in /P:0, "
                                        "00000000000000000000065537 is outside -32768 to 32767\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    ChannelSettings settings = kDefaultChannels;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      apply_point_option(&settings, c.argument);
    } catch (const ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_EQ(status, EXIT_USAGE);
    EXPECT_EQ(settings.point_number[0], 1);
    EXPECT_EQ(settings.point_number[1], 2);
  }
}

TEST(PointOption, LaterOptionOverridesOnlyWhatItSets) {
  ChannelSettings settings = kDefaultChannels;
  apply_point_option(&settings, "1,5,3");
  apply_point_option(&settings, "1,8");
  EXPECT_EQ(settings.point_number[1], 8);
  EXPECT_EQ(settings.direction[1], 3);
}

struct CommandCase {
  std::vector<std::string> args;
  int status;
  const char* out_starts;  // start of standard output
  const char* err;         // standard error, whole
};

TEST(CommandLine, UsageAndOptionErrors) {
  const CommandCase cases[] = {
      {{}, 2, "\n10TONQX <sfile> [/U] [/O] [/H] [/A] [/P:<c,p,d>]\n\n  <sfile>      Input KV 4710D data file\n",
       "10TONQX: a source file name is missing\n"},
      {{"/U"}, 0, "\n10TONQX <sfile>", ""},
      {{"/?"}, 0, "\n10TONQX <sfile>", ""},
      {{"a.dat", "b.dat"}, 2, "\n10TONQX <sfile>", "10TONQX: one file name too many: 'b.dat'\n"},
      {{"/"}, 2, "\n10TONQX <sfile>", "10TONQX: a source file name is missing\n"},
      {{"a.dat", "/x"}, 2, "", "10TONQX: Unknown option 'X'\n"},
      {{"/$"}, 0, "10TONQX revision B.00.01\n", ""},
      {{"/P:0,1", "--version"}, 0, "10TONQX revision B.00.01 (nqx " NQX_PACKAGE_VERSION ")\n", ""},
      {{"a.dat", "--help"}, 0, "\n10TONQX <sfile> [/U] [/O] [/H] [/A] [/P:<c,p,d>]\n", ""},
      {{"a.dat", "/P"}, 2, "", "10TONQX: Option '/P' needs a value: /P:<c,p,d>\n"},
      {{"/P:0,70000", "a.dat"}, 2, "", "10TONQX: Point number '70000' in /P:0,70000 is outside -32768 to 32767\n"},
      {{"/P:2,70000", "--", "/x"}, 1, "", "10TONQX: File open of '/x' failed: No such file or directory\n"},
      {{"/O", "/no/such/dir/a.dat"}, 1, "",
       "10TONQX: File open of '/no/such/dir/a.dat' failed: No such file or directory\n"},
      {{"/x.dat"}, 2, "", "10TONQX: Unknown option 'X' in '/x.dat' (put -- before a file name that begins with / or -)\n"},
      {{"/a.dat"}, 2, "\n10TONQX <sfile>", "10TONQX: a source file name is missing\n"},  // "/A" with the rest of the word ignored, and no name
      {{"missing.dat"}, 1, "", "10TONQX: File open of 'missing.dat' failed: No such file or directory\n"},
      {{""}, 1, "", "10TONQX: File open of '' failed: the file name is empty\n"},
  };
  TempDir dir;
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const ProgramRun result = run_program(c.args, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.substr(0, std::string(c.out_starts).size()), c.out_starts);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CommandLine, UsageScreenEndsWithDirectionsAndBanner) {
  TempDir dir;
  const ProgramRun result = run_program({"/U"}, dir.path());
  EXPECT_NE(result.out.find("<register number>.DAT.  (for example 1.DAT)\n"), std::string::npos);
  EXPECT_NE(result.out.find("\t7 = TX\t\t8 = TY\t\t9 = TZ\n\nB.00.01, Copyright (c) KV 1991."), std::string::npos);
}

// The usage screen names each direction code as the format's table does.
TEST(CommandLine, UsageScreenNamesEveryDirection) {
  TempDir dir;
  const ProgramRun result = run_program({"/U"}, dir.path());
  for (const CodeName& direction : kDirectionNames) {
    const std::string shown = std::to_string(direction.code) + " = " + direction.name;
    const bool named = result.out.find(shown + "\t") != std::string::npos || result.out.find(shown + "\n") != std::string::npos;
    EXPECT_TRUE(named) << shown;
  }
}

TEST(CommandLine, ListingFlagsToggle) {
  TempDir dir;
  RegisterEntryFields fields;
  fields.real = {1, 2, 3};
  ASSERT_TRUE(write_bytes(dir.file("r.dat"), build_register_file({fields})));
  const ProgramRun twice = run_program({"/h", "/H", "r.dat"}, dir.path());
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.out, "");
  const ProgramRun headers = run_program({"-h", "/O", "r.dat"}, dir.path());
  EXPECT_EQ(headers.out.substr(0, 16), "\nFile 'r.dat'\n\nF");
  EXPECT_EQ(headers.out.find("Data Values"), std::string::npos);
  const ProgramRun data = run_program({"/a", "/O", "r.dat"}, dir.path());
  EXPECT_NE(data.out.find("\nData Values\n"), std::string::npos);
}

}  // namespace

namespace {

// Runs the converter in this process with `directory` as the working directory.
int run_in_process(const std::vector<const char*>& words, const std::string& directory) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(directory.c_str()) != 0) return -1;
  std::vector<const char*> argv = {"10TONQX"};
  argv.insert(argv.end(), words.begin(), words.end());
  int status = 0;
  try {
    status = run_command_line(static_cast<int>(argv.size()), argv.data());
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  if (chdir(previous) != 0) return -1;
  return status;
}

TEST(InProcess, EveryRunStartsFromNothing) {
  TempDir dir;
  RegisterEntryFields first;
  first.real = {100, 200, 300};
  RegisterEntryFields second = first;
  second.extension = "W02";
  ASSERT_TRUE(write_bytes(dir.file("w.dat"), build_register_file({first, second})));
  ASSERT_TRUE(write_bytes(dir.file("later.dat"), build_register_file({second})));

  EXPECT_EQ(run_in_process({"/P:0,9,4", "/O", "--", "w.dat"}, dir.path()), 0);
  EXPECT_EQ(be16(read_bytes(dir.file("1.DAT")), 358 + 100), 9);
  // A later scan alone: the first scan of the previous run does not count.
  EXPECT_EQ(run_in_process({"/O", "later.dat"}, dir.path()), 1);
  EXPECT_EQ(run_in_process({"w.dat"}, dir.path()), 1);  // no /O any more: 1.DAT exists
  EXPECT_EQ(run_in_process({"/O", "w.dat"}, dir.path()), 0);
  const std::vector<unsigned char> bytes = read_bytes(dir.file("1.DAT"));
  EXPECT_EQ(be16(bytes, 358 + 100), 1);  // point number back at its default
  EXPECT_EQ(be16(bytes, 358 + 98), 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "later.dat", "w.dat"}));
}

}  // namespace
