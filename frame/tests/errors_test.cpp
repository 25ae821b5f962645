#include "frame/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/testing/temp_dir.h"
#include "frame/tests/test_program.h"

using namespace frame;

namespace {

std::string error_line(int16_t code, const char* text, int error_number = ENOENT) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Starting a capture makes system calls that may change errno, so it is set right before the
  // report.
  errno = error_number;
  report_error(code, text);
  // This capture must be collected on every call, because googletest allows one capture of a
  // stream at a time.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing of an error goes to standard output";
  return testing::internal::GetCapturedStderr();
}

TEST(ReportError, OneLinePerCode) {
  // Only the file, open and write errors in the table end with the system's text. It is taken from
  // strerror, so the test doesn't depend on the library's wording. The numbers 12 and -1 both give
  // the undefined error, with or without a text.
  const std::string no_file = std::string(": ") + std::strerror(ENOENT) + "\n";
  struct Case {
    int16_t code;
    const char* text;
    std::string expected;
  } cases[] = {
      {ERR_TEXT, "Can only convert trace files", "TESTPROG: Can only convert trace files\n"},
      {ERR_FILE, "a.dat", "TESTPROG: File error on 'a.dat'" + no_file},
      {ERR_EXISTS, "b.nqx", "TESTPROG: File 'b.nqx' exists\n"},
      {ERR_OPEN, "A.DAT", "TESTPROG: File open of 'A.DAT' failed" + no_file},
      {ERR_SAME_NAME, nullptr, "TESTPROG: Input file name same as output file name\n"},
      {ERR_WRITE, "b.nqx", "TESTPROG: File write of 'b.nqx' failed" + no_file},
      {ERR_MEMORY, nullptr, "TESTPROG: Memory allocation failed\n"},
      {ERR_OPTION, "Z", "TESTPROG: Unknown option 'Z'\n"},
      {ERR_NOT_NQX, "x.nqx", "TESTPROG: NQX open of x.nqx failed, not an NQX file\n"},
      {ERR_NQX_OPEN, "x.nqx", "TESTPROG: NQX open of x.nqx failed\n"},
      {12, "ignored", "TESTPROG: Undefined error!\n"},
      {-1, nullptr, "TESTPROG: Undefined error!\n"},
  };
  for (const Case& c : cases) {
    // Names the code in a failure, which the line number inside the loop cannot do.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(error_line(c.code, c.text), c.expected);
  }
}

// A long name is never cut: a line cut mid-name names another file.
TEST(ReportError, LongLineIsWhole) {
  const std::string name = std::string(5000, 'n') + "\xc3\xa9";
  EXPECT_EQ(error_line(ERR_OPEN, name.c_str(), EACCES),
            "TESTPROG: File open of '" + name + "' failed: " + std::strerror(EACCES) + "\n");
  EXPECT_EQ(error_line(ERR_TEXT, name.c_str()), "TESTPROG: " + name + "\n");
}

TEST(ReportError, AGivenReasonTakesThePlaceOfTheSystemText) {
  testing::internal::CaptureStderr();
  errno = ENOENT;  // stale: no failing call stands behind it
  report_error(ERR_FILE, "cut.trc", "unexpected end of file in the Vector Record at offset 44");
  report_error(ERR_OPEN, std::string(400, 'n').c_str(), "the file name is empty");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("TESTPROG: File error on 'cut.trc': unexpected end of file in the Vector Record at offset 44\n") +
                "TESTPROG: File open of '" + std::string(400, 'n') + "' failed: the file name is empty\n");
}

// Runs of different programs in one process each head their lines with their
// own name; the program before is current again after a run.
TEST(ReportError, NamesTheProgramWhoseRunIsInProgress) {
  const char* const no_usage[] = {nullptr};
  const Program first = {"FIRST", no_usage, 1991, "FIRST revision"};
  const Program second = {"SECOND", no_usage, 1991, "SECOND revision"};
  {
    const ProgramScope outer(first);
    EXPECT_EQ(error_line(ERR_TEXT, "x"), "FIRST: x\n");
    {
      const ProgramScope inner(second);
      EXPECT_EQ(error_line(ERR_TEXT, "x"), "SECOND: x\n");
    }
    EXPECT_EQ(error_line(ERR_TEXT, "x"), "FIRST: x\n");
  }
  // With both scopes ended, the name is again the one the other tests rely on.
  EXPECT_EQ(error_line(ERR_TEXT, "x"), "TESTPROG: x\n");
}

TEST(FatalError, ReportsThenEndsWithTheErrorStatus) {
  testing::internal::CaptureStderr();
  // Stays -1 if fatal_error returns instead of throwing.
  int status = -1;
  try {
    fatal_error(ERR_OPTION, "Q");
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, EXIT_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TESTPROG: Unknown option 'Q'\n");
}

TEST(FatalMessage, FormatsAFreeMessageWhole) {
  testing::internal::CaptureStderr();
  try {
    fatal_message("%d of %s", 3, std::string(5000, 'x').c_str());
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TESTPROG: 3 of " + std::string(5000, 'x') + "\n");
}

// The library's callers (Python among them) take the message from a capture:
// whole too, so that a reason names the file it is about.
TEST(FatalMessage, ACapturedMessageIsWhole) {
  const std::string name = "/a/staging/folder/" + std::string(300, 'd') + "/1.DAT";
  const ErrorCapture capture;
  try {
    fatal_message("Entry '%s' is not scan %d of '%s'", "2.W03", 2, name.c_str());
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(capture.message(), "Entry '2.W03' is not scan 2 of '" + name + "'");
}

TEST(IsDiskFile, ExistingFilesOnlyAndNoDevices) {
  const TempDir dir;
  // Points into the string dir owns, so it is valid as long as dir lives.
  const char* const directory = dir.path().c_str();
  const std::string file = std::string(directory) + "/plain";
  const std::string unreadable = std::string(directory) + "/unreadable";
  const std::string fifo = std::string(directory) + "/fifo";
  std::fclose(std::fopen(file.c_str(), "w"));
  std::fclose(std::fopen(unreadable.c_str(), "w"));
  // Without any permission the file still exists but an ordinary user cannot open it, which tells
  // a test for existence from a test for access.
  chmod(unreadable.c_str(), 0);
  // The fifo has no writer, so a plain blocking open for reading would hang here; the check must
  // answer without one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_FALSE(is_disk_file((std::string(directory) + "/missing").c_str()));
  EXPECT_FALSE(is_disk_file("/dev/null"));
  EXPECT_TRUE(is_disk_file(file.c_str()));
  EXPECT_TRUE(is_disk_file(directory));
  EXPECT_TRUE(is_disk_file(fifo.c_str()));  // not a character device
  // Root may open anything; for everyone else the entry cannot be opened and still counts.
  EXPECT_TRUE(is_disk_file(unreadable.c_str()));
}

}  // namespace
