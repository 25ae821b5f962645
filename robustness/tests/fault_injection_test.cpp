// The built programs under hostile conditions: a full disk, missing or
// unwritable directories, the source as destination, entry names that try to
// leave the working directory, and every truncation of valid sources. Each run
// ends either with complete output or with one error line, exit status 1, and
// no partial file; an existing destination stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"

using namespace frame;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;
const std::string kDump = DUMP_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

// The paths start with kExamples and the kind's folder; TruncatedSource relies on both, to choose
// the program and to name its tests. Tests that take front() first assert that the list is not
// empty.
std::vector<std::string> examples(const std::string& kind) {
  std::vector<std::string> paths;
  for (const std::string& n : directory_names(kExamples + "/" + kind)) paths.push_back(kExamples + "/" + kind + "/" + n);
  return paths;
}

// rfind with position 0 looks at the start only. A match also proves that the text is not empty,
// which back() needs, so the prefix is tested before the last character.
bool is_single_error_line(const ProcessResult& r, const std::string& program_name) {
  return r.exit_status == 1 && line_count(r.err) == 1 && r.err.rfind(program_name + ": ", 0) == 0 &&
         r.err.back() == '\n';
}

// The dump program runs without a set working directory here, so callers pass paths that begin
// with work_, not names relative to it.
bool passes_check(const std::string& path) {
  const ProcessResult r = run_process(kDump, {"--check", path});
  return r.exit_status == 0;
}

// work_ lies one level below root_. A file that a run writes through "../" therefore lands in
// root_, where a test can look for it, and program copies put in root_ do not show in the listings
// of work_.
class FaultInjection : public testing::Test {
 protected:
  void SetUp() override {
    work_ = root_ + "/work";
    ASSERT_EQ(mkdir(work_.c_str(), 0777), 0);
    // The umask can take bits from the mode given to mkdir, so chmod sets them outright: an
    // unprivileged run has to pass through root_ and create files in work_.
    chmod(root_.c_str(), 0777);
    chmod(work_.c_str(), 0777);
  }

  // Copies a source into the work directory under `name`.
  std::string stage(const std::string& source, const std::string& name) {
    const std::string path = work_ + "/" + name;
    write_file(path, read_file(source));
    // Readable by any user, whatever the umask, so that an unprivileged run fails on a source only
    // where the test locks it afterwards.
    chmod(path.c_str(), 0666);
    return path;
  }

  void clear_work() {
    // unlink removes files and links but no directories; a test that makes directories has to
    // remove them itself before it sets up its next case.
    for (const std::string& n : directory_names(work_)) unlink((work_ + "/" + n).c_str());
  }

  ProcessResult trace(const std::vector<std::string>& args, ProcessOptions options = {}) {
    // The options are a copy, so a caller can use the same ones for several runs; a working
    // directory set by the caller is replaced.
    options.working_directory = work_;
    return run_process(reachable(kTrace, options), args, options);
  }
  ProcessResult registers(const std::vector<std::string>& args, ProcessOptions options = {}) {
    options.working_directory = work_;
    return run_process(reachable(kRegister, options), args, options);
  }

  // An unprivileged run may not reach the build tree (a checkout in a private
  // directory): it runs a copy of the program from the test's own directory.
  std::string reachable(const std::string& program, const ProcessOptions& options) {
    // Only root can hand a run to another user. When the tests already run as an ordinary user,
    // the program is started where it is.
    if (!options.as_unprivileged || geteuid() != 0) return program;
    const std::string copy = root_ + "/" + program.substr(program.find_last_of('/') + 1);
    // The first unprivileged run of a test makes the copy and later ones find it. It needs the
    // chmod because a newly written file is not executable.
    if (access(copy.c_str(), X_OK) != 0) {
      write_file(copy, read_file(program));
      chmod(copy.c_str(), 0755);
    }
    return copy;
  }

  // The .DAT files a clean run of a register source writes, with their contents.
  std::map<std::string, std::string> register_outputs(const std::string& source) {
    // Clears the folder before and after, so a caller must stage its source again before the next
    // run. The result is ordered by name, and begin() is thus the first name in that order, not
    // the first file written.
    clear_work();
    stage(source, "source.bin");
    const ProcessResult r = registers({"source.bin"});
    // EXPECT rather than ASSERT, since a fatal assertion can only return from a function without a
    // value.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, std::string> outputs;
    for (const std::string& n : directory_names(work_))
      if (n != "source.bin") outputs[n] = read_file(work_ + "/" + n);
    clear_work();
    return outputs;
  }

  // Must stay before root_, which is initialized from it: members are initialized in the order
  // they are declared.
  TempDir temp_;
  std::string root_ = temp_.path();
  std::string work_;
};

TEST_F(FaultInjection, TraceDiskFullLeavesTheDestinationAsItWas) {
  for (const std::string& source : examples("trace")) {
    SCOPED_TRACE(source);
    clear_work();
    stage(source, "in.trc");
    // An unlimited run gives the full size from which the limits are derived. Its output stays in
    // the folder and is therefore among the expected names below.
    ASSERT_EQ(trace({"in.trc", "full.nqx"}).exit_status, 0);
    const long size = static_cast<long>(read_file(work_ + "/full.nqx").size());
    // Each limit is meant to fall short of the full file. For 1000 bytes they are 0, 2, 66, 500
    // and 999, the last one leaving out just the final byte.
    for (const long limit : {0L, 2L, 66L, size / 2, size - 1}) {
      SCOPED_TRACE(limit);
      for (const bool existing : {false, true}) {
        // The pass before may have left an "OLD" file, and the case without an existing
        // destination must start with none.
        unlink((work_ + "/out.nqx").c_str());
        if (existing) write_file(work_ + "/out.nqx", "OLD");
        ProcessOptions options;
        options.file_size_limit = limit;
        const ProcessResult r = trace({"in.trc", "out.nqx", "/O"}, options);
        EXPECT_TRUE(is_single_error_line(r, "270TONQX")) << r.err;
        EXPECT_NE(r.err.find("'out.nqx'"), std::string::npos) << r.err;
        // The vectors are compared in order, so the names are listed alphabetically and out.nqx is
        // added at the end.
        std::vector<std::string> expected = {"full.nqx", "in.trc"};
        if (existing) expected.push_back("out.nqx");
        EXPECT_EQ(directory_names(work_), expected) << "no temporary or partial file stays";
        if (existing) {
          EXPECT_EQ(read_file(work_ + "/out.nqx"), "OLD");
        }
      }
    }
  }
}

TEST_F(FaultInjection, TraceOntoAFullDevice) {
  const std::vector<std::string> sources = examples("trace");
  ASSERT_FALSE(sources.empty());
  stage(sources.front(), "in.trc");
  // /dev/full opens normally and fails each write with ENOSPC, so this reaches the write error and
  // not the open error. The "--" sets the path apart from the options, as it starts with a slash
  // like /O.
  const ProcessResult r = trace({"in.trc", "--", "/dev/full"});
  EXPECT_TRUE(is_single_error_line(r, "270TONQX")) << r.err;
  EXPECT_EQ(r.err, "270TONQX: File write of '/dev/full' failed: No space left on device\n");
}

TEST_F(FaultInjection, RegisterDiskFullKeepsOnlyCompleteFiles) {
  for (const std::string& source : examples("register")) {
    SCOPED_TRACE(source);
    const std::map<std::string, std::string> expected = register_outputs(source);
    ASSERT_FALSE(expected.empty());
    // The limits come from the output that is first by name. At size - 1 that one cannot be
    // completed, so at least one file of the run fails.
    const long size = static_cast<long>(expected.begin()->second.size());
    for (const long limit : {0L, 100L, size / 2, size - 1}) {
      SCOPED_TRACE(limit);
      clear_work();
      stage(source, "source.bin");
      ProcessOptions options;
      options.file_size_limit = limit;
      const ProcessResult r = registers({"source.bin"}, options);
      EXPECT_TRUE(is_single_error_line(r, "10TONQX")) << r.err;
      EXPECT_NE(r.err.find(".DAT'"), std::string::npos) << r.err;
      // Another output may be small enough to fit under the limit, so files that remain are
      // allowed, but each must be complete enough to pass the layout check.
      for (const std::string& n : directory_names(work_)) {
        if (n == "source.bin") continue;
        SCOPED_TRACE(n);
        EXPECT_NE(n[0], '.') << "a temporary file stayed behind";
        EXPECT_TRUE(passes_check(work_ + "/" + n));
      }
    }
  }
}

TEST_F(FaultInjection, RegisterOntoAFullDeviceThroughALink) {
  const std::vector<std::string> sources = examples("register");
  ASSERT_FALSE(sources.empty());
  const std::map<std::string, std::string> expected = register_outputs(sources.front());
  ASSERT_FALSE(expected.empty());
  stage(sources.front(), "source.bin");
  const std::string name = expected.begin()->first;
  // A register run takes its output names from the entries, not from the command line. A link
  // under an expected name is how the test leads the output to the full device; /O is given
  // because that name already exists.
  ASSERT_EQ(symlink("/dev/full", (work_ + "/" + name).c_str()), 0);
  const ProcessResult r = registers({"source.bin", "/O"});
  EXPECT_TRUE(is_single_error_line(r, "10TONQX")) << r.err;
  EXPECT_NE(r.err.find("'" + name + "'"), std::string::npos) << r.err;
}

// One command line and the error it must give. The arguments are relative to work_, and the
// message leaves out the program's prefix and the line end, which the test adds.
struct PlaceCase {
  const char* what;
  std::vector<std::string> arguments;
  bool unprivileged;
  const char* message;  // the error line after "270TONQX: "
};

TEST_F(FaultInjection, TraceMissingUnwritableAndWrongKindsOfFiles) {
  const std::vector<std::string> sources = examples("trace");
  ASSERT_FALSE(sources.empty());
  // The two cases with "sub" as destination differ only in /O: without it the existing name is
  // reported, with it the attempt to open a directory. The permission cases run unprivileged
  // because root is not held back by mode bits.
  const PlaceCase cases[] = {
      {"destination directory missing", {"in.trc", "missing/out.nqx"}, false, "File open of 'missing/out.nqx' failed: No such file or directory"},
      {"destination is a directory", {"in.trc", "sub", "/O"}, false, "File open of 'sub' failed: Is a directory"},
      {"destination is a directory, no /O", {"in.trc", "sub"}, false, "File 'sub' exists"},
      {"source is a directory", {"sub", "out.nqx"}, false, "File error on 'sub': Is a directory"},
      {"source missing", {"none.trc", "out.nqx"}, false, "File open of 'none.trc' failed: No such file or directory"},
      {"source unreadable", {"locked.trc", "out.nqx"}, true, "File open of 'locked.trc' failed: Permission denied"},
      {"directory unwritable", {"../work/in.trc", "ro/out.nqx"}, true, "File open of 'ro/out.nqx' failed: Permission denied"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    clear_work();
    // clear_work leaves directories in place, so both are removed here and made anew for each
    // case. In the first case they do not exist yet, and the failing calls have no effect.
    rmdir((work_ + "/sub").c_str());
    chmod((work_ + "/ro").c_str(), 0777);
    rmdir((work_ + "/ro").c_str());
    stage(sources.front(), "in.trc");
    stage(sources.front(), "locked.trc");
    // Has to follow stage, which opens the mode to 0666.
    chmod((work_ + "/locked.trc").c_str(), 0);
    mkdir((work_ + "/sub").c_str(), 0777);
    mkdir((work_ + "/ro").c_str(), 0555);
    chmod((work_ + "/ro").c_str(), 0555);
    ProcessOptions options;
    options.as_unprivileged = c.unprivileged;
    // Taken after the whole setup, so that any difference after the run is the run's own doing.
    const std::vector<std::string> before = directory_names(work_);
    const ProcessResult r = trace(c.arguments, options);
    EXPECT_TRUE(is_single_error_line(r, "270TONQX")) << r.err;
    EXPECT_EQ(r.err, std::string("270TONQX: ") + c.message + "\n");
    EXPECT_EQ(directory_names(work_), before);
    // The listing of work_ names "ro" but not what lies in it, so a file left there needs its own
    // check.
    EXPECT_TRUE(directory_names(work_ + "/ro").empty());
  }
}

TEST_F(FaultInjection, RegisterUnwritableDirectoryAndWrongKindsOfSources) {
  const std::vector<std::string> sources = examples("register");
  ASSERT_FALSE(sources.empty());
  stage(sources.front(), "source.bin");
  stage(sources.front(), "locked.bin");
  chmod((work_ + "/locked.bin").c_str(), 0);
  mkdir((work_ + "/sub").c_str(), 0777);
  const std::vector<std::string> before = directory_names(work_);

  ProcessOptions unprivileged;
  unprivileged.as_unprivileged = true;
  ProcessResult r = registers({"locked.bin"}, unprivileged);
  EXPECT_TRUE(is_single_error_line(r, "10TONQX")) << r.err;
  EXPECT_EQ(r.err, "10TONQX: File open of 'locked.bin' failed: Permission denied\n");

  r = registers({"sub"});
  EXPECT_EQ(r.err, "10TONQX: File error on 'sub': Is a directory\n");

  // Closed only for the one run and reopened before any check, so a failing expectation cannot
  // leave the folder locked. The source itself stays readable, which makes the output the part
  // that fails.
  chmod(work_.c_str(), 0555);
  r = registers({"source.bin"}, unprivileged);
  chmod(work_.c_str(), 0777);
  EXPECT_TRUE(is_single_error_line(r, "10TONQX")) << r.err;
  // The output's name depends on the example chosen, so only the end of the name and the word
  // after it are compared.
  EXPECT_NE(r.err.find(".DAT' failed"), std::string::npos) << r.err;
  EXPECT_EQ(directory_names(work_), before);
}

TEST_F(FaultInjection, TraceNeverOverwritesItsSource) {
  const std::vector<std::string> sources = examples("trace");
  ASSERT_FALSE(sources.empty());
  const std::string original = read_file(sources.front());
  stage(sources.front(), "in.trc");
  ASSERT_EQ(link((work_ + "/in.trc").c_str(), (work_ + "/hard.trc").c_str()), 0);
  ASSERT_EQ(symlink("in.trc", (work_ + "/soft.trc").c_str()), 0);
  // Five ways to reach one file: its plain name, two other spellings of the path, a hard link and
  // a symbolic link. Comparing the names as text would catch only the first, so the program has to
  // recognize the file itself.
  for (const char* destination : {"in.trc", "./in.trc", "../work/in.trc", "hard.trc", "soft.trc"}) {
    SCOPED_TRACE(destination);
    const ProcessResult r = trace({"in.trc", destination, "/O"});
    EXPECT_TRUE(is_single_error_line(r, "270TONQX")) << r.err;
    EXPECT_EQ(r.err, "270TONQX: Input file name same as output file name\n");
    // /O permits overwriting, so the message alone is not enough; the bytes are compared after
    // each attempt.
    EXPECT_EQ(read_file(work_ + "/in.trc"), original);
  }
}

TEST_F(FaultInjection, RegisterNeverOverwritesItsSource) {
  const std::vector<std::string> sources = examples("register");
  ASSERT_FALSE(sources.empty());
  const std::map<std::string, std::string> expected = register_outputs(sources.front());
  ASSERT_FALSE(expected.empty());
  const std::string name = expected.begin()->first;  // the first entry's destination
  const std::string original = read_file(sources.front());
  // The output name cannot be chosen on the command line, so the source is made to meet it: first
  // the source itself bears the output's name, then a hard link to it does.
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link);
    // The first pass leaves a file under the output's name, and link would fail with EEXIST if it
    // were still there.
    clear_work();
    if (through_link) {
      stage(sources.front(), "source.bin");
      ASSERT_EQ(link((work_ + "/source.bin").c_str(), (work_ + "/" + name).c_str()), 0);
    } else {
      stage(sources.front(), name);
    }
    const ProcessResult r = registers({through_link ? "source.bin" : name, "/O"});
    EXPECT_EQ(r.err, "10TONQX: Input file name same as output file name\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(work_ + "/" + name), original);
  }
}

TEST_F(FaultInjection, RegisterEntryNamesStayInTheWorkingDirectory) {
  const std::vector<std::string> sources = examples("register");
  ASSERT_FALSE(sources.empty());
  const std::string original = read_file(sources.front());
  // Each name is exactly 7 bytes, the width of the field it replaces. The literals with \x are
  // split because a hex escape takes in every hex digit after it: "\x01b" would be the single byte
  // 0x1b, not 0x01 and then "b".
  const std::string names[] = {"../x   ", "..\\x   ", "/tmp/x ",
                               "a\x01"
                               "b    ",
                               "a\x7f"
                               "b    ",
                               "a/b    ", "a\nb    ", "a\rb    ",
                               "       "};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    clear_work();
    std::string bytes = original;
    // Both replacements keep the length, bytes 0 to 6 for the name and 7 to 9 for the extension,
    // so everything behind them stays at its offset.
    bytes.replace(0, 7, name);
    bytes.replace(7, 3, "   ");  // extension blank: the entry is a first scan
    write_file(work_ + "/source.bin", bytes);
    // "../x" would come out in root_, one level above the run, so that folder is compared as well;
    // "/tmp/x" is looked for by its full name below.
    const std::vector<std::string> around = directory_names(root_);
    const ProcessResult r = registers({"source.bin", "/O"});
    EXPECT_TRUE(is_single_error_line(r, "10TONQX")) << r.err;
    // The source alone may remain: a bad name in the first entry must also keep any later entries
    // from being written.
    EXPECT_EQ(directory_names(work_), std::vector<std::string>{"source.bin"});
    EXPECT_EQ(directory_names(root_), around);
    EXPECT_NE(access("/tmp/x.DAT", F_OK), 0);
  }
}

// Every prefix of a valid source (every byte through the headers, then a
// stride through the values) converts completely or fails cleanly.
std::vector<size_t> prefix_lengths(size_t size) {
  std::vector<size_t> lengths;
  // A source of 1000 bytes gives the lengths 0 to 599, then 600, 637 and so on to 970, 611 in all.
  // One of 600 bytes or less gives every length below its own. The full length is left out, as it
  // would be no truncation.
  const size_t dense = std::min<size_t>(size, 600);
  for (size_t n = 0; n < dense; ++n) lengths.push_back(n);
  for (size_t n = dense; n < size; n += 37) lengths.push_back(n);
  return lengths;
}

// Takes the path of one example as its parameter and the staging and running helpers from
// FaultInjection.
class TruncatedSource : public FaultInjection, public testing::WithParamInterface<std::string> {};

TEST_P(TruncatedSource, ConvertsCompletelyOrFailsCleanly) {
  const std::string source = GetParam();
  // The folder that examples() puts into the path tells which converter the source belongs to.
  const bool is_trace = source.find("/trace/") != std::string::npos;
  const std::string whole = read_file(source);
  for (const size_t n : prefix_lengths(whole.size())) {
    SCOPED_TRACE(n);
    clear_work();
    write_file(work_ + "/source.bin", whole.substr(0, n));
    const ProcessResult r = is_trace ? trace({"source.bin", "out.nqx"}) : registers({"source.bin"});
    // A crash is ruled out before the exit status is read. The fatal assertions end the test at
    // the first bad length instead of repeating one failure for hundreds of prefixes.
    ASSERT_EQ(r.signal, 0);
    if (r.exit_status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      ASSERT_TRUE(is_single_error_line(r, is_trace ? "270TONQX" : "10TONQX")) << r.err;
    }
    for (const std::string& name : directory_names(work_)) {
      if (name == "source.bin") continue;
      SCOPED_TRACE(name);
      ASSERT_NE(name[0], '.') << "a temporary file stayed behind";
      if (is_trace) {
        // A trace run has a single output, so failure must leave nothing. A register run may have
        // completed some files before it failed, and those only need to pass the check.
        ASSERT_EQ(r.exit_status, 0) << "a failed trace run leaves no output";
      }
      ASSERT_TRUE(passes_check(work_ + "/" + name));
    }
  }
}

std::vector<std::string> all_examples() {
  // The folders are read when the tests are registered, so a new example file gets its own test
  // without a change here.
  std::vector<std::string> all = examples("trace");
  for (const std::string& s : examples("register")) all.push_back(s);
  return all;
}

std::string example_name(const testing::TestParamInfo<std::string>& info) {
  // Cuts off kExamples and the slash, then replaces what googletest does not accept in a test
  // name: "trace/a-1.trc" becomes "trace_a_1_trc". Names must be unique, so two examples may not
  // differ in punctuation alone.
  std::string name = info.param.substr(kExamples.size() + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, TruncatedSource, testing::ValuesIn(all_examples()), example_name);

}  // namespace
