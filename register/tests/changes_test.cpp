// What a run does to the files around it, run as the program: output names,
// existing files, the source itself, later scans that do not continue their
// file, and failures that must leave every file complete.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

// Builds small register files in a temporary directory, runs the program on them and checks the
// exit status, the error text and the files left behind. Entries made here get a real part of the
// given number of words, and tests change further fields before packing them into a source.
// Expected contents come either from a separate conversion of the same entries or from size
// arithmetic: 1196 bytes ahead of the values, then 4 bytes per real value. The default 401 words
// give (401 - 1) * 1.28 = 512 points, hence the recurring 3244 bytes.
RegisterEntryFields entry(const std::string& name, const std::string& extension, int words = 401) {
  RegisterEntryFields fields;
  fields.name = name;
  fields.extension = extension;
  fields.real = peak_words(words, words / 4, 1800);
  return fields;
}

// The file that the entries give on their own, for comparison.
std::vector<unsigned char> converted(const std::vector<RegisterEntryFields>& entries) {
  // The reference run gets a directory of its own, so it can't disturb the files under test. A
  // failed step returns an empty vector instead of ending the test. The output is looked up by the
  // first entry's name, so `entries` must not be empty and must start with a first scan.
  TempDir dir;
  if (!write_bytes(dir.file("ref.dat"), build_register_file(entries))) return {};
  if (run_program({"ref.dat"}, dir.path()).status != 0) return {};
  return read_bytes(dir.file(entries.front().name + ".DAT"));
}

// A good entry comes before the bad one, so the run has already finished 1.DAT when it refuses the
// name. That file must stay whole, and nothing may appear under the refused name.
TEST(OutputNames, NamesThatLeaveTheDirectoryAreRefused) {
  const struct {
    std::string name;
    const char* shown;  // control bytes are shown escaped, so the error stays one line
  } cases[] = {{"../x", "../x.W01"}, {"a/b", "a/b.W01"}, {"a\\b", "a\\b.W01"}, {"\x01", "\\x01.W01"}, {"1\x7f", "1\\x7f.W01"}, {"1\n", "1\\x0a.W01"}, {"", ".W01"}, {"/tmp", "/tmp.W01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0700), 0);
    // With work/a present, a/b.DAT could really be created if the name were let through, so its
    // absence further down proves the refusal and not just a missing folder.
    ASSERT_EQ(mkdir(dir.file("work/a").c_str(), 0700), 0);
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file({entry("1", "W01"), entry(c.name, "W01")})));
    // Running one level down makes "../x" point into the temporary directory, where the listing of
    // names below would show a stray x.DAT.
    const ProgramRun result = run_program({"../src.dat"}, dir.file("work"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "10TONQX: Entry '" + std::string(c.shown) + "' gives no plain file name for its output\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"src.dat", "work"}));
    EXPECT_EQ(read_bytes(dir.file("work/1.DAT")).size(), 3244u);
    EXPECT_FALSE(file_exists(dir.file("work/a/b.DAT")));
    EXPECT_FALSE(file_exists("/tmp.DAT"));
  }
}

// An extension that is blank or is no scan number starts a file of its own, just as W01 does. The
// extension plays no part in the output name: 4.ABC becomes 4.DAT.
TEST(OutputNames, RegistersGiveTheirFiles) {
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("src.dat"),
                          build_register_file({entry("1", "W01"), entry("12", "  "), entry("4", "ABC")})));
  const ProgramRun result = run_program({"src.dat"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "12.DAT", "4.DAT", "src.dat"}));
}

// The existing file belongs to the middle register, which shows both sides of the stop: the output
// before it is kept and the one after it is not begun. The middle entry has 100 words, so its
// result can't be mistaken for that of its neighbours.
TEST(ExistingFiles, StopWithoutOverwriteAndAreReplacedWithIt) {
  TempDir dir;
  const std::vector<RegisterEntryFields> entries = {entry("1", "W01"), entry("2", "W01", 100), entry("3", "W01")};
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(entries)));
  ASSERT_TRUE(write_bytes(dir.file("2.DAT"), {'o', 'l', 'd'}));
  const ProgramRun stopped = run_program({"src.dat"}, dir.path());
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "10TONQX: File '2.DAT' exists\n");
  EXPECT_EQ(read_bytes(dir.file("1.DAT")), converted({entries[0]}));
  EXPECT_EQ(read_bytes(dir.file("2.DAT")), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_FALSE(file_exists(dir.file("3.DAT")));

  // 1.DAT is left over from the stopped run, so this run replaces two files and creates only
  // 3.DAT.
  const ProgramRun replaced = run_program({"/O", "src.dat"}, dir.path());
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(read_bytes(dir.file("2.DAT")), converted({entries[1]}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "2.DAT", "3.DAT", "src.dat"}));
}

// A file that the same run has just written counts as existing too. Without /O the first entry's
// data stays; with /O the second entry replaces it.
TEST(ExistingFiles, SameRegisterTwiceNeedsOverwrite) {
  TempDir dir;
  const std::vector<RegisterEntryFields> entries = {entry("1", "W01"), entry("1", "DAT", 100)};
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(entries)));
  const ProgramRun stopped = run_program({"src.dat"}, dir.path());
  EXPECT_EQ(stopped.err, "10TONQX: File '1.DAT' exists\n");
  EXPECT_EQ(read_bytes(dir.file("1.DAT")), converted({entries[0]}));
  EXPECT_EQ(run_program({"/O", "src.dat"}, dir.path()).status, 0);
  // The size tells which entry won: 100 words give (100 - 1) * 1.28 = 126.72, cut to 126 points,
  // against 512 for the first entry.
  EXPECT_EQ(read_bytes(dir.file("1.DAT")).size(), 1196u + 4 * 126);
}

// Replacing through a symbolic link must change the file it points to, not turn the link into a
// regular file.
TEST(ExistingFiles, LinkStaysAndPermissionBitsAreKept) {
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file({entry("1", "W01")})));
  ASSERT_TRUE(write_bytes(dir.file("target.nqx"), {'o', 'l', 'd'}));
  ASSERT_EQ(chmod(dir.file("target.nqx").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.nqx", dir.file("1.DAT").c_str()), 0);
  EXPECT_EQ(run_program({"/O", "src.dat"}, dir.path()).status, 0);
  struct stat status;
  // lstat looks at the link itself, while the stat below follows it to the target.
  ASSERT_EQ(lstat(dir.file("1.DAT").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(dir.file("target.nqx").c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permission bits, which must still be the 0640
  // set above.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(read_bytes(dir.file("target.nqx")).size(), 3244u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "src.dat", "target.nqx"}));
}

// The source is opened through a link with another name, so comparing the two names as text would
// not reveal that they are one file. /H stands for a run without /O: it gives no leave to
// overwrite, and there the plain "exists" error is expected.
TEST(ExistingFiles, TheSourceIsNeverTheDestination) {
  for (const char* overwrite : {"/O", "/H"}) {
    SCOPED_TRACE(overwrite);
    TempDir dir;
    const std::vector<unsigned char> source = build_register_file({entry("1", "W01")});
    ASSERT_TRUE(write_bytes(dir.file("1.DAT"), source));
    ASSERT_EQ(symlink("1.DAT", dir.file("src.dat").c_str()), 0);
    const ProgramRun result = run_program({overwrite, "src.dat"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(overwrite) == "/O" ? "10TONQX: Input file name same as output file name\n"
                                                         : "10TONQX: File '1.DAT' exists\n");
    EXPECT_EQ(read_bytes(dir.file("1.DAT")), source);
  }
}

// One source that is refused at a later scan. The first `accepted` entries are the ones whose data
// must remain in 1.DAT; 0 means that no output may appear at all. `err` is the complete error
// output.
struct LaterCase {
  const char* what;
  std::vector<RegisterEntryFields> entries;
  size_t accepted;  // entries that convert before the refusal
  const char* err;
};

// A later scan must have the next number and the same points and values per point as the first
// scan. A refusal must still leave the scans accepted before it in place. In "other length", 400
// words give 399 * 1.28 = 510 points against 512.
TEST(LaterScans, MustContinueTheirFile) {
  RegisterEntryFields complex_scan = entry("1", "W02");
  complex_scan.imag.assign(401, 5);
  // More scans than one write gathers (2 KiB each), then one that does not continue them.
  std::vector<RegisterEntryFields> long_waterfall;
  // The extension has room for two digits after the W, so scans below 10 need the leading zero.
  for (int scan = 1; scan <= 40; ++scan) long_waterfall.push_back(entry("1", "W" + std::string(scan < 10 ? "0" : "") + std::to_string(scan)));
  // Scan 40 comes again where 41 is due.
  long_waterfall.push_back(entry("1", "W40"));
  const LaterCase cases[] = {
      {"repeated after 40 scans", long_waterfall, 40, "10TONQX: Entry '1.W40' is not scan 41 of '1.DAT'\n"},
      {"no first scan", {entry("1", "W02")}, 0, "10TONQX: Entry '1.W02' is a later scan without a first scan before it\n"},
      {"gap", {entry("1", "W01"), entry("1", "W03")}, 1, "10TONQX: Entry '1.W03' is not scan 2 of '1.DAT'\n"},
      {"repeated", {entry("1", "W01"), entry("1", "W02"), entry("1", "W02")}, 2, "10TONQX: Entry '1.W02' is not scan 3 of '1.DAT'\n"},
      {"scan 0", {entry("1", "W01"), entry("1", "W00")}, 1, "10TONQX: Entry '1.W00' is not scan 2 of '1.DAT'\n"},
      {"letters", {entry("1", "W01"), entry("1", "WAB")}, 1, "10TONQX: Entry '1.WAB' is not scan 2 of '1.DAT'\n"},
      {"other length", {entry("1", "W01"), entry("1", "W02", 400)}, 1, "10TONQX: Entry '1.W02' does not match the points of '1.DAT'\n"},
      {"other values per point", {entry("1", "W01"), complex_scan}, 1, "10TONQX: Entry '1.W02' does not match the points of '1.DAT'\n"},
  };
  for (const LaterCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(c.entries)));
    const ProgramRun result = run_program({"src.dat"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    if (c.accepted == 0) {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"src.dat"});
    } else {
      // The expected file is what the accepted entries give when they are the whole source.
      const std::vector<RegisterEntryFields> before(c.entries.begin(), c.entries.begin() + c.accepted);
      EXPECT_EQ(read_bytes(dir.file("1.DAT")), converted(before));
    }
  }
}

// The name of a later scan is not compared with the open file: 9.W02 is added to 2.DAT, because
// 2.W01 was the last first scan. No 9.DAT appears, and 1.DAT keeps its single scan.
TEST(LaterScans, GoToTheFileOfTheLastFirstScan) {
  TempDir dir;
  const std::vector<RegisterEntryFields> entries = {entry("1", "W01"), entry("2", "W01"), entry("9", "W02")};
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(entries)));
  EXPECT_EQ(run_program({"src.dat"}, dir.path()).status, 0);
  EXPECT_EQ(read_bytes(dir.file("1.DAT")).size(), 3244u);
  EXPECT_EQ(read_bytes(dir.file("2.DAT")).size(), 3244u + 4 * 512);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "2.DAT", "src.dat"}));
}

// The last argument of run_program limits how large a file may grow, which makes a write fail at a
// chosen point.
TEST(Failures, LeaveEveryFileComplete) {
  const std::vector<RegisterEntryFields> waterfall = {entry("1", "W01"), entry("1", "W02"), entry("1", "W03")};
  const std::vector<unsigned char> two_scans = converted({waterfall[0], waterfall[1]});
  // The limit below is derived from this size, so an empty result from a failed reference
  // conversion has to stop the test here.
  ASSERT_EQ(two_scans.size(), 1196u + 2 * 2048);
  for (const bool overwrite : {false, true}) {
    // A write that fails puts nothing of the waterfall in place: the old file
    // stays, or none.
    SCOPED_TRACE(overwrite ? "third scan does not fit, over an old file" : "third scan does not fit");
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(waterfall)));
    if (overwrite) {
      ASSERT_TRUE(write_bytes(dir.file("1.DAT"), {'o', 'l', 'd'}));
    }
    // The limit is 5292 + 1000 = 6292 bytes: two scans fit, but three need 1196 + 3 * 2048 = 7340,
    // so the failure falls within the third.
    const ProgramRun result = run_program(overwrite ? std::vector<std::string>{"/O", "src.dat"} : std::vector<std::string>{"src.dat"},
                                          dir.path(), static_cast<long>(two_scans.size()) + 1000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "10TONQX: File error on '1.DAT': File too large\n");
    if (overwrite) {
      EXPECT_EQ(read_bytes(dir.file("1.DAT")), (std::vector<unsigned char>{'o', 'l', 'd'}));
      // The full listing also shows that no temporary file is left behind.
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "src.dat"}));
    } else {
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"src.dat"}));
    }
  }
  {
    SCOPED_TRACE("second register does not fit");
    TempDir dir;
    const std::vector<RegisterEntryFields> entries = {entry("1", "W01", 100), entry("2", "W01", 1000)};
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(entries)));
    ASSERT_TRUE(write_bytes(dir.file("2.DAT"), {'o', 'l', 'd'}));
    // 1.DAT needs 1196 + 4 * 126 = 1700 bytes and fits under 4000. 2.DAT has 999 * 1.28 = 1278
    // points and needs 6308, so only the second register fails and the first stays converted.
    const ProgramRun result = run_program({"/O", "src.dat"}, dir.path(), 4000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "10TONQX: File error on '2.DAT': File too large\n");
    EXPECT_EQ(read_bytes(dir.file("1.DAT")), converted({entries[0]}));
    EXPECT_EQ(read_bytes(dir.file("2.DAT")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"1.DAT", "2.DAT", "src.dat"}));
  }
}

// Writes to /dev/full fail with "No space left on device". The run has no /O, so the link to the
// device must get past the check for existing files for this error to appear.
TEST(Failures, FailedFlushIsAWriteError) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file({entry("1", "W01")})));
  ASSERT_EQ(symlink("/dev/full", dir.file("1.DAT").c_str()), 0);
  const ProgramRun result = run_program({"src.dat"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "10TONQX: File error on '1.DAT': No space left on device\n");
}

// Checks both ends of the accepted point counts. With process 0 the points are (words - 1) * 1.28,
// cut to a whole number; with process 8 each word is one point.
TEST(PointCounts, NegativeRefusedAndLongEntriesAccepted) {
  TempDir dir;
  RegisterEntryFields empty = entry("1", "W01", 0);  // (0 - 1) * 1.28 points
  ASSERT_TRUE(write_bytes(dir.file("empty.dat"), build_register_file({empty})));
  const ProgramRun refused = run_program({"empty.dat"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "10TONQX: Entry '1.W01' has a point count that an NQX file cannot hold\n");
  EXPECT_FALSE(file_exists(dir.file("1.DAT")));

  RegisterEntryFields time = entry("2", "W01", 20000);
  time.process = 8;
  ASSERT_TRUE(write_bytes(dir.file("long.dat"), build_register_file({time})));
  EXPECT_EQ(run_program({"long.dat"}, dir.path()).status, 0);
  EXPECT_EQ(read_bytes(dir.file("2.DAT")).size(), 1196u + 4 * 20000);

  // Counts beyond the 16-bit field: 40000 words, and (51201 - 1) * 1.28 = 65536
  // points, which the field would hold as 0.
  const struct {
    uint8_t process;
    int words;
  } too_long[] = {{8, 40000}, {0, 51201}, {0, 25601}};
  // The last case is the nearest miss: (25601 - 1) * 1.28 = 32768, one more than a signed 16-bit
  // number holds.
  for (const auto& c : too_long) {
    SCOPED_TRACE(c.words);
    RegisterEntryFields fields = entry("3", "W01", c.words);
    fields.process = c.process;
    ASSERT_TRUE(write_bytes(dir.file("too_long.dat"), build_register_file({fields})));
    EXPECT_EQ(run_program({"too_long.dat"}, dir.path()).err,
              "10TONQX: Entry '3.W01' has a point count that an NQX file cannot hold\n");
    EXPECT_FALSE(file_exists(dir.file("3.DAT")));
  }
  // One word fewer than the nearest miss is accepted: 25599 * 1.28 = 32766.72, cut to 32766.
  RegisterEntryFields largest = entry("4", "W01", 25600);  // 32766 points
  ASSERT_TRUE(write_bytes(dir.file("largest.dat"), build_register_file({largest})));
  EXPECT_EQ(run_program({"largest.dat"}, dir.path()).status, 0);
  EXPECT_EQ(read_bytes(dir.file("4.DAT")).size(), 1196u + 4 * 32766);
}

}  // namespace
