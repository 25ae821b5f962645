#include "base/output_file.h"
#include "frame/testing/files.h"
#include "frame/testing/temp_dir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace base;
using namespace frame;

namespace {

class OutputFileTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static mode_t mode_of(const std::string& name) {
    struct stat st;
    stat(name.c_str(), &st);
    // Drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so one of these
    // set by mistake fails the comparison as well.
    return st.st_mode & 07777;
  }
  std::set<std::string> entries(const std::string& directory) const {
    std::set<std::string> names;
    DIR* d = opendir(directory.c_str());
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // Only the two standard entries are left out; hidden names stay in, since a temporary file
      // may have one.
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
  }
  static bool write_all(OutputFile* f, const std::string& text) {
    // A full count means only that the stream took the text. It may still sit in the buffer, so a
    // write error can first show at the commit.
    return std::fwrite(text.data(), 1, text.size(), f->stream) == text.size();
  }

  // Must be declared before dir_, which is initialised from it; members are initialised in order
  // of declaration.
  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(OutputFileTest, NewFileAppearsOnlyWhenCommittedWithCreateMode) {
  // The umask belongs to the whole process. It is fixed at 022 so that 0666 gives 0644, and stays
  // so until after the commit, whichever step sets the mode.
  const mode_t mask = umask(022);
  OutputFile f;
  ASSERT_TRUE(output_open(&f, path("new.nqx").c_str()));
  ASSERT_TRUE(write_all(&f, "content"));
  // Asks only about the final name, because a hidden temporary file is allowed at this point.
  EXPECT_EQ(entries(dir_).count("new.nqx"), 0u) << "nothing under the final name before the commit";
  ASSERT_TRUE(output_commit(&f));
  umask(mask);
  EXPECT_EQ(read_file(path("new.nqx")), "content");
  EXPECT_EQ(mode_of(path("new.nqx")), 0644u);
  EXPECT_EQ(entries(dir_), std::set<std::string>{"new.nqx"});
}

TEST_F(OutputFileTest, DiscardLeavesAnExistingFileAndNoTemporary) {
  write_file(path("old.nqx"), "old");
  OutputFile f;
  ASSERT_TRUE(output_open(&f, path("old.nqx").c_str()));
  ASSERT_TRUE(write_all(&f, "half"));
  output_discard(&f);
  EXPECT_FALSE(output_is_open(&f));
  EXPECT_EQ(read_file(path("old.nqx")), "old");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"old.nqx"});
  output_discard(&f);  // a second discard does nothing
}

TEST_F(OutputFileTest, WithoutMayReplaceAnExistingFileIsNeverReplaced) {
  write_file(path("old.nqx"), "old");
  OutputFile refused;
  refused.may_replace = false;
  // Cleared so that EEXIST can only come from the call below; library functions do not reset errno
  // on success.
  errno = 0;
  EXPECT_FALSE(output_open(&refused, path("old.nqx").c_str()));
  EXPECT_EQ(errno, EEXIST);

  // A file that appears under the name while the output is written stays.
  OutputFile late;
  late.may_replace = false;
  ASSERT_TRUE(output_open(&late, path("new.nqx").c_str()));
  ASSERT_TRUE(write_all(&late, "mine"));
  // The name was free at output_open, so only the commit can notice this file. A check made at
  // opening alone would let it be overwritten.
  write_file(path("new.nqx"), "theirs");
  errno = 0;
  EXPECT_FALSE(output_commit(&late));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(path("new.nqx")), "theirs");
  EXPECT_EQ(read_file(path("old.nqx")), "old");
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"new.nqx", "old.nqx"}));

  // A name that stays free must still be committed when replacing is not allowed.
  OutputFile fresh;
  fresh.may_replace = false;
  ASSERT_TRUE(output_open(&fresh, path("fresh.nqx").c_str()));
  ASSERT_TRUE(write_all(&fresh, "fresh"));
  EXPECT_TRUE(output_commit(&fresh));
  EXPECT_EQ(read_file(path("fresh.nqx")), "fresh");
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsPermissionBits) {
  write_file(path("kept.nqx"), "old");
  // chmod ignores the umask, so the mode is exactly 0640, which differs from the 0644 a new file
  // gets under the common umask 022.
  chmod(path("kept.nqx").c_str(), 0640);
  OutputFile f;
  ASSERT_TRUE(output_open(&f, path("kept.nqx").c_str()));
  ASSERT_TRUE(write_all(&f, "new"));
  ASSERT_TRUE(output_commit(&f));
  EXPECT_EQ(read_file(path("kept.nqx")), "new");
  EXPECT_EQ(mode_of(path("kept.nqx")), 0640u);
}

// Root keeps another user's file that user's; the bits follow the owner.
TEST_F(OutputFileTest, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
  write_file(path("theirs.nqx"), "old");
  // The replacement is a new file that root creates, so it would belong to root unless the owner
  // is carried over.
  ASSERT_EQ(chown(path("theirs.nqx").c_str(), 1000, 1000), 0);
  chmod(path("theirs.nqx").c_str(), 0604);
  OutputFile f;
  ASSERT_TRUE(output_open(&f, path("theirs.nqx").c_str()));
  ASSERT_TRUE(write_all(&f, "new"));
  ASSERT_TRUE(output_commit(&f));
  struct stat st;
  ASSERT_EQ(stat(path("theirs.nqx").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 1000u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(OutputFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  mkdir(path("elsewhere").c_str(), 0755);
  write_file(path("elsewhere/target.nqx"), "old");
  // A relative link is resolved from the link's own folder, not the working directory, hence the
  // full path expected in f.target.
  ASSERT_EQ(symlink("elsewhere/target.nqx", path("link.nqx").c_str()), 0);
  OutputFile f;
  ASSERT_TRUE(output_open(&f, path("link.nqx").c_str()));
  EXPECT_EQ(f.target, path("elsewhere/target.nqx"));
  ASSERT_TRUE(write_all(&f, "new"));
  ASSERT_TRUE(output_commit(&f));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show that the link
  // survived.
  ASSERT_EQ(lstat(path("link.nqx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(path("elsewhere/target.nqx")), "new");
  EXPECT_EQ(entries(path("elsewhere")), std::set<std::string>{"target.nqx"});
}

TEST_F(OutputFileTest, DanglingLinkIsRefusedAndNothingIsCreated) {
  // This folder exists, so opening the link with plain "wb" would succeed and create
  // outside/planted. The other two links lead to a missing folder and to another dangling link.
  mkdir(path("outside").c_str(), 0755);
  ASSERT_EQ(symlink("outside/planted", path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("missing-dir/planted", path("no-directory").c_str()), 0);
  ASSERT_EQ(symlink("dangling", path("chain").c_str()), 0);
  for (const char* name : {"dangling", "no-directory", "chain"}) {
    SCOPED_TRACE(name);
    OutputFile f;
    EXPECT_FALSE(output_open(&f, path(name).c_str()));
    ASSERT_NE(f.refusal, nullptr);
    EXPECT_STREQ(f.refusal, "not writing through a dangling symbolic link");
  }
  EXPECT_EQ(entries(path("outside")), std::set<std::string>{});
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"chain", "dangling", "no-directory", "outside"}));
}

TEST_F(OutputFileTest, DescriptorNameIsWrittenThroughTheOpenDescriptor) {
  // Like "270TONQX src /dev/stdout >> log": the log keeps what it had.
  write_file(path("log.txt"), "earlier lines\n");
  // Opened for appending, as a shell does for >>. Opening the file again by name with "wb" would
  // empty it.
  const int fd = open(path("log.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  for (const std::string& name : {"/proc/self/fd/" + n, "/dev/fd/" + n}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(names_open_descriptor(name.c_str()));
    OutputFile f;
    ASSERT_TRUE(output_open(&f, name.c_str()));
    EXPECT_TRUE(f.temporary.empty());
    ASSERT_TRUE(write_all(&f, "new;"));
    // The commit closes its own stream, but the next pass and the check after the loop still need
    // fd, so the caller's descriptor must survive.
    ASSERT_TRUE(output_commit(&f));
  }
  ASSERT_EQ(symlink(("/proc/self/fd/" + n).c_str(), path("link-to-descriptor").c_str()), 0);
  EXPECT_TRUE(names_open_descriptor(path("link-to-descriptor").c_str()));
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor itself stays open";
  close(fd);
  EXPECT_EQ(read_file(path("log.txt")), "earlier lines\nnew;new;");
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"link-to-descriptor", "log.txt"}));
  EXPECT_FALSE(names_open_descriptor(path("log.txt").c_str()));
  // This names a descriptor of process 1, not one of this program.
  EXPECT_FALSE(names_open_descriptor("/proc/1/fd/1"));
}

TEST_F(OutputFileTest, LongestNamesGetATemporaryThatFits) {
  // 255 bytes is the longest file name on common Linux file systems, so a temporary name made by
  // adding to the destination's name would not fit.
  for (const size_t length : {200u, 236u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".nqx";
    // Replacing a file: the unnamed file takes a hidden name first.
    write_file(path(name), "old");
    OutputFile f;
    ASSERT_TRUE(output_open(&f, path(name).c_str())) << std::strerror(errno);
    ASSERT_TRUE(write_all(&f, "long"));
    ASSERT_TRUE(output_commit(&f));
    EXPECT_EQ(read_file(path(name)), "long");
    // Emptying the folder after each pass lets the final listing reveal a temporary file left by
    // any of the lengths.
    unlink(path(name).c_str());
  }
  EXPECT_EQ(entries(dir_), std::set<std::string>{});
}

// Where the file system allows, the content has no name at all until it is
// complete: nothing of it can stay behind. With and without replacing.
TEST_F(OutputFileTest, ContentHasNoNameUntilCommitted) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace);
    if (replace) write_file(path("kept.nqx"), "old");
    OutputFile f;
    f.may_replace = replace;
    ASSERT_TRUE(output_open(&f, path("kept.nqx").c_str()));
    ASSERT_TRUE(f.unnamed) << "this test's folder takes unnamed files";
    ASSERT_TRUE(write_all(&f, "complete"));
    // When replacing, only the old file is listed; otherwise the folder looks empty although the
    // content is already written.
    EXPECT_EQ(entries(dir_), replace ? std::set<std::string>{"kept.nqx"} : std::set<std::string>{});
    ASSERT_TRUE(output_commit(&f));
    EXPECT_EQ(read_file(path("kept.nqx")), "complete");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"kept.nqx"});
    EXPECT_EQ(f.directory, dir_);
    std::string failed;
    FoldersToSync folders;
    // Must follow the commit, which fills in f.directory.
    folders.add(f);
    EXPECT_TRUE(folders.sync(&failed)) << failed;
    // Frees the name for the second pass, which does not allow replacing and would be refused with
    // EEXIST.
    unlink(path("kept.nqx").c_str());
  }
}

TEST_F(OutputFileTest, RefusedWhereWbWouldBeRefused) {
  // One object serves all the attempts, so a refused open must leave it fit for another.
  OutputFile f;
  errno = 0;
  EXPECT_FALSE(output_open(&f, ""));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(output_open(&f, path("missing-dir/x.nqx").c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(output_open(&f, dir_.c_str()));
  EXPECT_EQ(errno, EISDIR);
  // A link to itself never resolves and gives ELOOP, unlike a dangling link, which is reported
  // through refusal.
  ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
  EXPECT_FALSE(output_open(&f, path("loop").c_str()));
  EXPECT_EQ(errno, ELOOP);
  // Root may write despite mode 0444. For others the file's own permission has to be checked,
  // since renaming over a file needs write access only to the folder.
  if (geteuid() != 0) {
    write_file(path("readonly.nqx"), "keep");
    chmod(path("readonly.nqx").c_str(), 0444);
    EXPECT_FALSE(output_open(&f, path("readonly.nqx").c_str()));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_file(path("readonly.nqx")), "keep");
  }
  EXPECT_TRUE(entries(dir_).count("missing-dir") == 0);
}

TEST_F(OutputFileTest, DeviceIsWrittenDirectlyAndAFailedFlushIsReported) {
  OutputFile null_device;
  ASSERT_TRUE(output_open(&null_device, "/dev/null"));
  EXPECT_TRUE(null_device.temporary.empty());
  ASSERT_TRUE(write_all(&null_device, "gone"));
  EXPECT_TRUE(output_commit(&null_device));

  OutputFile full;
  ASSERT_TRUE(output_open(&full, "/dev/full"));
  // Succeeds because the short text stays in the stream's buffer; /dev/full reports ENOSPC only
  // when the commit flushes it.
  ASSERT_TRUE(write_all(&full, "does not fit"));
  errno = 0;
  EXPECT_FALSE(output_commit(&full));
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(OutputFileTest, SameFileSeesThroughSpellingsAndLinks) {
  write_file(path("a"), "a");
  write_file(path("b"), "b");
  // A hard link shares the inode, while the symbolic link has its own and matches only when
  // followed. Comparing the path strings would miss both.
  ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(symlink("a", path("soft").c_str()), 0);
  EXPECT_TRUE(same_file(path("a").c_str(), (dir_ + "/./a").c_str()));
  EXPECT_TRUE(same_file(path("a").c_str(), path("hard").c_str()));
  EXPECT_TRUE(same_file(path("a").c_str(), path("soft").c_str()));
  EXPECT_FALSE(same_file(path("a").c_str(), path("b").c_str()));
  EXPECT_FALSE(same_file(path("a").c_str(), path("none").c_str()));
}

}  // namespace

// The publisher's failures as values, each with the code, the name and the
// cause that a caller's error line gives.
TEST_F(OutputFileTest, OutputFailuresAreValuesWithTheirMessages) {
  write_file(path("old.nqx"), "old");
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling.nqx").c_str()), 0);
  struct Case {
    std::string path;
    bool may_replace;
    std::string message;
  };
  const Case cases[] = {
      {path("old.nqx"), false, "File 'shown' exists"},
      {path("missing/x.nqx"), true, "File open of 'shown' failed: No such file or directory"},
      {path("dangling.nqx"), true, "File open of 'shown' failed: not writing through a dangling symbolic link"},
      {dir_, true, "File open of 'shown' failed: Is a directory"},
  };
  for (const Case& c : cases) {
    Output out;
    EXPECT_FALSE(out.open(c.path, c.may_replace, "shown")) << c.path;
    EXPECT_EQ(out.failure().path, "shown");
    EXPECT_EQ(output_failure_message(out.failure(), out.failure().path), c.message) << c.path;
  }
  EXPECT_EQ(read_file(path("old.nqx")), "old");

  Output full;
  FoldersToSync folders;
  ASSERT_TRUE(full.open("/dev/full", true));
  ASSERT_TRUE(full.write("x", 1));  // buffered
  EXPECT_FALSE(full.commit(folders));
  EXPECT_EQ(full.failure().code, ERR_WRITE);
  EXPECT_EQ(output_failure_message(full.failure(), "/dev/full"), "File write of '/dev/full' failed: No space left on device");

  // A file that takes the name while the output is written stays.
  Output late;
  ASSERT_TRUE(late.open(path("late.nqx"), false));
  ASSERT_TRUE(late.write("new", 3));
  write_file(path("late.nqx"), "theirs");
  EXPECT_FALSE(late.commit(folders));
  EXPECT_EQ(late.failure().code, ERR_EXISTS);
  EXPECT_EQ(read_file(path("late.nqx")), "theirs");
}

TEST_F(OutputFileTest, OutputNotCommittedLeavesNothingAndTheRunSyncsItsFolders) {
  write_file(path("kept.nqx"), "old");
  {
    Output out;
    ASSERT_TRUE(out.open(path("kept.nqx"), true));
    ASSERT_TRUE(out.write("new", 3));
  }  // gone without a commit
  EXPECT_EQ(read_file(path("kept.nqx")), "old");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"kept.nqx"});

  const std::string sub = path("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
  FoldersToSync folders;
  Output out;
  ASSERT_TRUE(out.open(sub + "/a.nqx", false));
  ASSERT_TRUE(out.commit(folders));
  EXPECT_EQ(read_file(sub + "/a.nqx"), "");
  // A folder that went before the sync is the run's failure, named by its path.
  ASSERT_EQ(unlink((sub + "/a.nqx").c_str()), 0);
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  OutputFailure failure;
  EXPECT_FALSE(folders.sync(&failure));
  EXPECT_EQ(output_failure_message(failure, failure.path), "File error on '" + sub + "': No such file or directory");
}

// A writer holds a lock on its hidden temporary while it lives; the next
// output of the same name removes the temporaries whose writer is gone, and
// only those.
TEST_F(OutputFileTest, StaleTemporariesOfTheDestinationGoWhenTheirWriterIsGone) {
  const std::string dead = "999999999";  // above any process id the system gives
  const std::string live = std::to_string(getpid());
  const std::set<std::string> stale = {".o.nqx." + dead + "-0-123.tmp", ".o.nqx." + dead + "-7-0.tmp"};
  const std::set<std::string> kept = {
      ".o.nqx." + live + "-3-5.tmp",        // locked below: its writer lives
      ".o.nqx." + live + "-4-5.tmp",        // empty, of a live process: maybe just created
      ".other.nqx." + dead + "-0-1.tmp",    // another destination's
      ".o.nqx.tmp", ".o.nqx.1-2.tmp", ".o.nqx.x-1-2.tmp", "o.nqx." + dead + "-0-1.tmp",
  };
  for (const std::string& name : stale) write_file(path(name), "complete");
  for (const std::string& name : kept) write_file(path(name), "kept");
  write_file(path(".o.nqx." + live + "-4-5.tmp"), "");
  const int held = open(path(".o.nqx." + live + "-3-5.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  write_file(path(".o.nqx." + dead + "-9-9.tmp"), "");  // empty, its writer gone
  // A run that replaces the destination: where the file system has unnamed
  // files only such a run, killed between its link and its rename, leaves one.
  write_file(path("o.nqx"), "old");
  Output out;
  ASSERT_TRUE(out.open(path("o.nqx"), true));
  std::set<std::string> expected = kept;
  expected.insert("o.nqx");
  EXPECT_EQ(entries(dir_), expected);
  ASSERT_TRUE(out.write("new", 3));
  FoldersToSync folders;
  ASSERT_TRUE(out.commit(folders));
  EXPECT_EQ(read_file(path("o.nqx")), "new");
  close(held);
  EXPECT_EQ(read_file(path(".o.nqx." + live + "-3-5.tmp")), "kept");
}
