// The built programs in hostile surroundings: signals in the middle of a
// large waterfall, a file swapped for a link between scans, planted dangling
// links, closed standard streams, a listing nobody can receive, the standard
// output as destination, the longest file names, names with control bytes.
// Whatever happens, every NQX file left behind is one that a clean run of the
// first scans would write, and no temporary file stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace frame;
using reg::build_register_file;
using reg::peak_words;
using reg::RegisterEntryFields;
using reg::write_bytes;
using trace::make_trace;
using trace::trace_file_bytes;
using trace::TraceShape;
using trace::write_trace_file;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;
const std::string kDump = DUMP_PROGRAM;

constexpr int kScans = 6;
constexpr int kWords = 3201;  // 4096 complex points per scan: 124 KB of listing each

// The first `scans` scans of register 1, complex values.
std::vector<unsigned char> waterfall(int scans) {
  std::vector<RegisterEntryFields> entries;
  for (int scan = 1; scan <= scans; ++scan) {
    RegisterEntryFields e;
    e.name = "1";
    e.extension = "W0" + std::to_string(scan);
    e.block_length = 4;
    e.real = peak_words(kWords, 100 * scan, 1000 + scan);
    e.imag = peak_words(kWords, 50 * scan, -500 - scan);
    entries.push_back(e);
  }
  return build_register_file(entries);
}

// What a clean run writes as 1.DAT after each number of scans (index 0: none).
const std::vector<std::string>& clean_outputs() {
  static const std::vector<std::string> outputs = [] {
    std::vector<std::string> all(1);
    for (int scans = 1; scans <= kScans; ++scans) {
      TempDir dir;
      write_bytes(dir.file("source.bin"), waterfall(scans));
      ProcessOptions options;
      options.working_directory = dir.path();
      const ProcessResult r = run_process(kRegister, {"source.bin"}, options);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      all.push_back(read_file(dir.file("1.DAT")));
    }
    return all;
  }();
  return outputs;
}

// The number of scans whose clean output `bytes` is, or -1.
int scans_in(const std::string& bytes) {
  const std::vector<std::string>& clean = clean_outputs();
  for (size_t k = 1; k < clean.size(); ++k)
    if (clean[k] == bytes) return static_cast<int>(k);
  return -1;
}

class Surroundings : public testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.file("work");
    outside_ = dir_.file("outside");
    mkdir(work_.c_str(), 0777);
    mkdir(outside_.c_str(), 0777);
    write_bytes(work_ + "/source.bin", waterfall(kScans));
  }

  ProcessOptions in_work(ProcessOptions options = {}) const {
    options.working_directory = work_;
    return options;
  }

  // Names in the work directory other than the source.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const std::string& n : directory_names(work_))
      if (n != "source.bin") names.push_back(n);
    return names;
  }

  // Runs 10TONQX /A and holds it inside the values of scan `scan`: the pipe
  // and the program's buffer hold a few kilobytes, a scan's listing 124.
  std::unique_ptr<RunningProcess> held_in_scan(int scan) {
    auto process = std::make_unique<RunningProcess>(kRegister, std::vector<std::string>{"/A", "source.bin"}, in_work());
    size_t at = 0;
    for (int i = 0; i < scan; ++i) {
      while (process->output().find("Data Values", at) == std::string::npos) {
        if (!process->read_output(process->output().size() + 1)) break;
      }
      at = process->output().find("Data Values", at);
      EXPECT_NE(at, std::string::npos) << "scan " << i + 1;
      EXPECT_TRUE(process->read_output(at + 40000));
      at += 1;
    }
    EXPECT_EQ(process->output().find("Data Values", at), std::string::npos) << "held in scan " << scan;
    return process;
  }

  TempDir dir_;
  std::string work_, outside_;
};

// --- signals ---------------------------------------------------------------

TEST_F(Surroundings, SignalInAWaterfallLeavesNoFile) {
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& s : signals) {
    for (const int scan : {1, 2, 4, kScans}) {
      SCOPED_TRACE(std::string(s.name) + " in scan " + std::to_string(scan));
      unlink((work_ + "/1.DAT").c_str());
      auto process = held_in_scan(scan);
      process->send(s.signal);
      const ProcessResult r = process->finish();
      EXPECT_EQ(r.signal, s.signal) << "ended by the signal, as the shell expects";
      EXPECT_EQ(r.err, std::string("10TONQX: Interrupted by ") + s.name + " while writing '1.DAT'\n");
      EXPECT_EQ(outputs(), std::vector<std::string>{}) << "nothing of the waterfall in progress is put in place";
    }
  }
}

TEST_F(Surroundings, SignalAtAnyMomentLeavesOnlyCleanFiles) {
  // Without a listing the run is quick; signals fall wherever they fall,
  // also between a scan's values and its headers.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_process(kRegister, {"/O", "source.bin"}, in_work()).exit_status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  std::map<int, int> seen;  // scans left behind -> runs
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    RunningProcess process(kRegister, {"/O", "source.bin"}, in_work());
    std::this_thread::sleep_for(whole * i / 20);
    process.send(SIGTERM);
    const ProcessResult r = process.finish();
    if (r.signal == SIGTERM && !r.err.empty()) {
      EXPECT_EQ(line_count(r.err), 1) << r.err;
      // Before the run has its source (the options still being read) the line names nothing.
      EXPECT_TRUE(r.err.rfind("10TONQX: Interrupted by SIGTERM while ", 0) == 0 ||
                  r.err == "10TONQX: Interrupted by SIGTERM\n")
          << r.err;
    } else if (r.signal != SIGTERM) {  // else ended before its run began
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    for (const std::string& n : outputs()) {
      EXPECT_EQ(n, "1.DAT") << "no temporary file stays";
    }
    // With /O the file of the run before is replaced only by the complete waterfall.
    const int scans = scans_in(read_file(work_ + "/1.DAT"));
    EXPECT_EQ(scans, kScans);
    ++seen[scans];
  }
  EXPECT_GE(seen.size(), 1u);
}

TEST_F(Surroundings, TraceInterruptedLeavesTheOldDestination) {
  TraceShape shape;
  shape.points = 30000;
  shape.complex_values = true;
  ASSERT_TRUE(write_trace_file(work_ + "/big.trc", make_trace(shape)));
  write_file(work_ + "/out.nqx", "OLD");
  RunningProcess process(kTrace, {"/A", "/O", "big.trc", "out.nqx"}, in_work());
  ASSERT_TRUE(process.read_output(200000));
  process.send(SIGINT);
  const ProcessResult r = process.finish();
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.err, "270TONQX: Interrupted by SIGINT while writing 'out.nqx'\n");
  EXPECT_EQ(read_file(work_ + "/out.nqx"), "OLD");
  EXPECT_EQ(outputs(), (std::vector<std::string>{"big.trc", "out.nqx"}));
}

TEST_F(Surroundings, ListingReaderGoneIsAWriteError) {
  // 10TONQX /A source.bin | head
  auto process = held_in_scan(3);
  process->close_output();
  const ProcessResult r = process->finish();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, std::string("10TONQX: File write of 'standard output' failed: ") + std::strerror(EPIPE) + "\n");
  ASSERT_EQ(outputs(), std::vector<std::string>{"1.DAT"});
  EXPECT_EQ(scans_in(read_file(work_ + "/1.DAT")), 2) << "the scans complete before stay";
}

// --- the file of a waterfall ------------------------------------------------

// While its scans are written the waterfall's file has no name: nothing can
// reach it through one. A link planted under its name meanwhile leads nowhere
// (without /O the name is taken and stays so; with /O the link is replaced).
TEST_F(Surroundings, WaterfallFileHasNoNameUntilItEnds) {
  write_file(outside_ + "/victim", "keep");
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    unlink((work_ + "/1.DAT").c_str());
    const std::vector<std::string> arguments =
        overwrite ? std::vector<std::string>{"/A", "/O", "source.bin"} : std::vector<std::string>{"/A", "source.bin"};
    RunningProcess process(kRegister, arguments, in_work());
    ASSERT_TRUE(process.read_output_until("Data Values"));
    ASSERT_TRUE(process.read_output(process.output().size() + 200000)) << "inside scan 2";
    EXPECT_EQ(outputs(), std::vector<std::string>{});
    ASSERT_EQ(symlink("../outside/victim", (work_ + "/1.DAT").c_str()), 0);
    const ProcessResult r = process.finish();
    EXPECT_EQ(read_file(outside_ + "/victim"), "keep");
    if (overwrite) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(scans_in(read_file(work_ + "/1.DAT")), kScans);
    } else {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "10TONQX: File '1.DAT' exists\n");
    }
  }
}

// --- a destination that appears while the run is held -----------------------

// Without /O an existing destination is refused when the run starts; one that
// another program creates while the run is held in its listing is not
// replaced either when the new file takes its name, and no temporary stays.
TEST_F(Surroundings, DestinationThatAppearsDuringTheRunIsNotReplaced) {
  TraceShape shape;
  shape.points = 30000;
  shape.complex_values = true;
  ASSERT_TRUE(write_trace_file(work_ + "/big.trc", make_trace(shape)));
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::string destination;
    std::string error;
  } cases[] = {
      {"trace", kTrace, {"/A", "big.trc", "out.nqx"}, "out.nqx", "270TONQX: File 'out.nqx' exists\n"},
      {"register", kRegister, {"/A", "source.bin"}, "1.DAT", "10TONQX: File '1.DAT' exists\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningProcess process(c.program, c.arguments, in_work());
    ASSERT_TRUE(process.read_output_until("Data Values"));
    write_file(work_ + "/" + c.destination, "another program's file");
    const ProcessResult r = process.finish();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(read_file(work_ + "/" + c.destination), "another program's file");
    for (const std::string& name : outputs()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    unlink((work_ + "/" + c.destination).c_str());
  }
}

// --- links, descriptors and names -----------------------------------------

TEST_F(Surroundings, DanglingLinkIsNotWrittenThrough) {
  ASSERT_EQ(symlink("../outside/planted", (work_ + "/1.DAT").c_str()), 0);
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(symlink("../outside/planted", (work_ + "/out.nqx").c_str()), 0);
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {kRegister, {"source.bin"}, "10TONQX: File open of '1.DAT' failed: not writing through a dangling symbolic link\n"},
      {kRegister, {"/O", "source.bin"}, "10TONQX: File open of '1.DAT' failed: not writing through a dangling symbolic link\n"},
      {kTrace, {"in.trc", "out.nqx"}, "270TONQX: File open of 'out.nqx' failed: not writing through a dangling symbolic link\n"},
      {kTrace, {"/O", "in.trc", "out.nqx"}, "270TONQX: File open of 'out.nqx' failed: not writing through a dangling symbolic link\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = run_process(c.program, c.arguments, in_work());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(directory_names(outside_), std::vector<std::string>{});
    EXPECT_EQ(outputs(), (std::vector<std::string>{"1.DAT", "in.trc", "out.nqx"}));
  }
}

TEST_F(Surroundings, ClosedStandardStreamsTakeNoFile) {
  // 10TONQX /A source.bin <&- >&-, and the same with 2 closed as well.
  for (const std::vector<int>& closed : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(closed.size());
    unlink((work_ + "/1.DAT").c_str());
    ProcessOptions options = in_work();
    options.closed_descriptors = closed;
    const ProcessResult r = run_process(kRegister, {"/A", "source.bin"}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(scans_in(read_file(work_ + "/1.DAT")), kScans);
  }
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(run_process(kTrace, {"in.trc", "plain.nqx"}, in_work()).exit_status, 0);
  ProcessOptions options = in_work();
  options.closed_descriptors = {0, 1};
  const ProcessResult r = run_process(kTrace, {"/A", "in.trc", "closed.nqx"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(work_ + "/closed.nqx"), read_file(work_ + "/plain.nqx"));
}

TEST_F(Surroundings, ListingOnAFullDeviceIsAnError) {
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {kRegister, {"/A", "source.bin"}, "10TONQX"},
      {kRegister, {"/H", "source.bin"}, "10TONQX"},
      {kTrace, {"/H", "in.trc", "out.nqx"}, "270TONQX"},
      {kTrace, {"/U"}, "270TONQX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ProcessOptions options = in_work();
    options.output_file = "/dev/full";
    const ProcessResult r = run_process(c.program, c.arguments, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err + ": File write of 'standard output' failed: " + std::strerror(ENOSPC) + "\n");
    for (const std::string& n : outputs()) {
      if (n == "in.trc") continue;
      SCOPED_TRACE(n);
      ASSERT_EQ(n, "1.DAT") << "no temporary file or half-written output stays";
      EXPECT_GE(scans_in(read_file(work_ + "/1.DAT")), 1);
    }
  }
}

TEST_F(Surroundings, StandardOutputAsDestinationIsWrittenThrough) {
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(run_process(kTrace, {"in.trc", "plain.nqx"}, in_work()).exit_status, 0);
  const std::string nqx = read_file(work_ + "/plain.nqx");
  // 270TONQX in.trc /dev/stdout | ...
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    const ProcessResult r = run_process(kTrace, {"in.trc", "--", name}, in_work());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, nqx);
  }
  // 270TONQX in.trc /dev/stdout > log.txt: the redirection chose the file, and
  // it is written, not replaced: no /O needed, the file stays the same file.
  write_file(work_ + "/log.txt", "");
  struct stat before;
  stat((work_ + "/log.txt").c_str(), &before);
  ProcessOptions options = in_work();
  options.output_file = work_ + "/log.txt";
  ProcessResult r = run_process(kTrace, {"in.trc", "--", "/dev/stdout"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  struct stat after;
  stat((work_ + "/log.txt").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(work_ + "/log.txt"), nqx);
  // nqxdump --svg /dev/stdout >> log.txt: the log keeps what it had.
  write_file(work_ + "/log.txt", "earlier\n");
  ASSERT_EQ(run_process(kDump, {"--svg", "chart.svg", "plain.nqx"}, in_work()).exit_status, 0);
  r = run_process(kDump, {"--svg", "/dev/stdout", "plain.nqx"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(work_ + "/log.txt"), "earlier\n" + read_file(work_ + "/chart.svg"));
  // "-" is standard output for a chart as everywhere else: no file named "-".
  for (const char* option : {"--svg", "--html"}) {
    SCOPED_TRACE(option);
    r = run_process(kDump, {option, "-", "plain.nqx"}, in_work());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(option == std::string("--svg") ? "<svg" : "<!DOCTYPE html>", 0), 0u) << r.out.substr(0, 80);
    EXPECT_FALSE(file_exists(work_ + "/-"));
    r = run_process(kDump, {option, "-", "--values", "plain.nqx"}, in_work());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "nqxdump: '-' is standard output, which this run writes something else to\n");
  }
  // A listing on the same stream would be mixed into the file.
  r = run_process(kTrace, {"/H", "in.trc", "--", "/dev/stdout"}, in_work());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "270TONQX: The listing and the NQX file cannot both go to standard output\n");
  EXPECT_EQ(r.out, "");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--svg", "/dev/stdout", "--values", "plain.nqx"},
        std::vector<std::string>{"--svg", "/dev/stdout", "--html", "/proc/self/fd/1", "plain.nqx"}}) {
    SCOPED_TRACE(arguments[3]);
    r = run_process(kDump, arguments, in_work());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("is standard output, which this run writes something else to"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Surroundings, LongestDestinationNames) {
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(run_process(kTrace, {"in.trc", "plain.nqx"}, in_work()).exit_status, 0);
  for (const size_t length : {236u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const ProcessResult r = run_process(kTrace, {"in.trc", name}, in_work());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(work_ + "/" + name), read_file(work_ + "/plain.nqx"));
    unlink((work_ + "/" + name).c_str());
  }
  EXPECT_EQ(outputs(), (std::vector<std::string>{"in.trc", "plain.nqx"}));
}

TEST_F(Surroundings, NamesWithControlBytesKeepTheErrorOnOneLine) {
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {kRegister, {"no\nsuch\x1b[2J"}, "10TONQX: File open of 'no\\x0asuch\\x1b[2J' failed: "},
      {kTrace, {"no\rsuch", "out.nqx"}, "270TONQX: File open of 'no\\x0dsuch' failed: "},
      {kTrace, {"source.bin", "dir\n/out.nqx"}, "270TONQX: File open of 'dir\\x0a/out.nqx' failed: "},
      {kTrace, {"Me\xc3\x9f"
                "datei\xff",
                "out.nqx"},
       "270TONQX: File open of 'Me\xc3\x9f"
       "datei\\xff' failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = run_process(c.program, c.arguments, in_work());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err + std::strerror(ENOENT) + "\n");
  }
}

}  // namespace

namespace {

// A listing appended to a file that the run reads or writes would be read back
// as entries or damage the file: refused before anything is written.
TEST_F(Surroundings, StandardOutputThatIsAFileOfTheRunIsRefused) {
  write_file(work_ + "/t.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(run_process(kRegister, {"source.bin"}, in_work()).exit_status, 0);
  ASSERT_EQ(run_process(kTrace, {"t.trc", "o.nqx"}, in_work()).exit_status, 0);
  write_file(work_ + "/c.svg", "an old chart");
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string output;
    std::string err;
  } cases[] = {
      {kRegister, {"/A", "source.bin"}, "source.bin", "10TONQX: Standard output is the source file 'source.bin'\n"},
      {kRegister, {"/A", "/O", "source.bin"}, "1.DAT", "10TONQX: Standard output is the output file '1.DAT'\n"},
      {kTrace, {"/A", "t.trc", "x.nqx"}, "t.trc", "270TONQX: Standard output is the source file 't.trc'\n"},
      {kTrace, {"/A", "/O", "t.trc", "o.nqx"}, "o.nqx", "270TONQX: Standard output is the output file 'o.nqx'\n"},
      {kDump, {"o.nqx"}, "o.nqx", "nqxdump: Standard output is the input file 'o.nqx'\n"},
      {kDump, {"--force", "--svg", "c.svg", "o.nqx"}, "c.svg", "nqxdump: Standard output is the output file 'c.svg'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::map<std::string, std::string> before;
    for (const std::string& n : directory_names(work_)) before[n] = read_file(work_ + "/" + n);
    ProcessOptions options = in_work();
    options.output_file = work_ + "/" + c.output;
    const ProcessResult r = run_process(c.program, c.arguments, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    std::map<std::string, std::string> after;
    for (const std::string& n : directory_names(work_)) after[n] = read_file(work_ + "/" + n);
    EXPECT_TRUE(after == before) << "a file of the run changed";
  }
}

}  // namespace

namespace {

// nqxdump -o DIR writes nothing through a symbolic link in or under DIR: a
// folder link is refused for the files under it, and a file link is
// replaced (with --force), never written through to its target.
TEST_F(Surroundings, DumpOutputsUnderADirNeverPassThroughALink) {
  write_file(work_ + "/in.trc", trace_file_bytes(make_trace()));
  ASSERT_EQ(mkdir((work_ + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(run_process(kTrace, {"in.trc", "a.nqx"}, in_work()).exit_status, 0);
  ASSERT_EQ(run_process(kTrace, {"in.trc", "sub/q.nqx"}, in_work()).exit_status, 0);
  ASSERT_EQ(run_process(kDump, {"--csv", "-o", "plain", "a.nqx", "sub/q.nqx"}, in_work()).exit_status, 0);
  const std::string csv = read_file(work_ + "/plain/a.nqx.csv");
  ASSERT_EQ(mkdir((work_ + "/D").c_str(), 0777), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (work_ + "/D/sub").c_str()), 0);
  ProcessResult r = run_process(kDump, {"--csv", "--force", "-o", "D", "a.nqx", "sub/q.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: File open of 'D/sub/q.nqx.csv' failed: not writing through the symbolic link 'D/sub'\n");
  EXPECT_EQ(read_file(work_ + "/D/a.nqx.csv"), csv);
  EXPECT_TRUE(directory_names(outside_).empty());

  // A link with an output's name: refused without --force, replaced with it.
  write_file(outside_ + "/target", "theirs");
  ASSERT_EQ(unlink((work_ + "/D/a.nqx.csv").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/target").c_str(), (work_ + "/D/a.nqx.csv").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/none").c_str(), (work_ + "/D/b.nqx.csv").c_str()), 0);
  ASSERT_EQ(link((work_ + "/a.nqx").c_str(), (work_ + "/b.nqx").c_str()), 0);
  r = run_process(kDump, {"--csv", "-o", "D", "a.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: File 'D/a.nqx.csv' exists\n");
  r = run_process(kDump, {"--csv", "--force", "-o", "D", "a.nqx", "b.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  for (const char* name : {"/D/a.nqx.csv", "/D/b.nqx.csv"}) {
    struct stat status;
    ASSERT_EQ(lstat((work_ + name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name << " is the new file, not the link";
    EXPECT_EQ(read_file(work_ + name), csv);
  }
  EXPECT_EQ(read_file(outside_ + "/target"), "theirs");
  EXPECT_EQ(directory_names(outside_), std::vector<std::string>{"target"});

  // DIR itself is the user's to name: a link as DIR is followed, and a DIR
  // that is missing is made, with the folders above it.
  ASSERT_EQ(symlink((work_ + "/plain").c_str(), (work_ + "/via").c_str()), 0);
  r = run_process(kDump, {"--csv", "--force", "-o", "via", "a.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  r = run_process(kDump, {"--csv", "-o", "new/deeper", "a.nqx", "sub/q.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(work_ + "/new/deeper/a.nqx.csv"), csv);
  // A DIR that cannot be made is said once, not once per file.
  write_file(work_ + "/afile", "");
  r = run_process(kDump, {"--csv", "-o", "afile/d", "a.nqx", "sub/q.nqx"}, in_work());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: File open of 'afile/d' failed: Not a directory\n");
}

}  // namespace
