// Every file whole or not at all, on real processes stopped at their system
// calls: strace's fault injection stops a run at a chosen write, sync,
// truncation, link or rename, by SIGKILL (as a power cut or a kill would),
// by SIGINT (as Ctrl-C would) or by a full disk (ENOSPC). After each stop
// every destination is absent, as it was, or the new complete file; after
// SIGINT and ENOSPC no temporary file stays; the run never reports success.
// The same with /O over the complete files of another source, as an ordinary
// user, and for the folder's sync: once, after the last name was given. Every
// case runs twice: with unnamed temporary files, and as on a file system
// without them (each O_TMPFILE open fails with EOPNOTSUPP), where the
// temporary has a hidden name from the start. A temporary that a killed run
// leaves is removed by the next run that writes the same destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace frame;
using reg::build_register_file;
using reg::RegisterEntryFields;
using reg::write_bytes;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;
const std::string kDump = DUMP_PROGRAM;
const std::string kStrace = "/usr/bin/strace";

constexpr int kScans = 99;

// Two waterfalls of 99 scans, registers 1 and 2; `offset` changes every value.
std::vector<unsigned char> two_waterfalls(int offset) {
  std::vector<RegisterEntryFields> entries;
  for (const char* name : {"1", "2"}) {
    for (int scan = 1; scan <= kScans; ++scan) {
      RegisterEntryFields e;
      e.name = name;
      e.extension = (scan < 10 ? "W0" : "W") + std::to_string(scan);
      e.real = reg::peak_words(401, 10 * scan + offset, 1000 + scan);
      entries.push_back(e);
    }
  }
  return build_register_file(entries);
}

bool is_temporary(const std::string& name) {
  return name[0] == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// How a run is stopped: at invocation `when` of `call`, by `action`.
struct Stop {
  std::string call;
  int when;
  std::string action;  // "signal=KILL", "signal=INT" or "error=ENOSPC"
  std::string text() const { return call + " #" + std::to_string(when) + " " + action; }
};

// The system calls of one clean run that the stops choose from.
const char* const kCalls[] = {"write", "pwrite64", "ftruncate", "fsync", "linkat", "rename", "renameat2"};

class CrashConsistency : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    // A sanitizer build's leak check cannot run under ptrace; the programs
    // started from here go without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
    work_ = root_ + "/work";
    ASSERT_EQ(mkdir(work_.c_str(), 0777), 0);
    chmod(root_.c_str(), 0777);
    chmod(work_.c_str(), 0777);
  }

  // A copy of the program that an unprivileged run can reach, with its files
  // the unprivileged user's.
  std::string reachable(const std::string& program) {
    const std::string copy = root_ + "/" + program.substr(program.find_last_of('/') + 1);
    if (access(copy.c_str(), X_OK) != 0) {
      write_file(copy, read_file(program));
      chmod(copy.c_str(), 0755);
    }
    return copy;
  }

  ProcessOptions options() const {
    ProcessOptions o;
    o.working_directory = work_;
    o.as_unprivileged = unprivileged_;
    return o;
  }

  // Puts the work folder in the state a run starts from: these files only.
  void lay_out(const std::map<std::string, std::string>& files) {
    for (const std::string& n : directory_names(work_)) unlink((work_ + "/" + n).c_str());
    for (const auto& [name, content] : files) {
      write_file(work_ + "/" + name, content);
      chmod((work_ + "/" + name).c_str(), 0666);
      if (unprivileged_ && chown((work_ + "/" + name).c_str(), unprivileged_uid(), unprivileged_gid()) != 0) {
        ADD_FAILURE() << "chown " << name;
      }
    }
  }

  // The strace words that make every open of an unnamed file fail, as on a
  // file system without them; none when the run has unnamed files.
  std::vector<std::string> without_unnamed_files() const {
    if (unnamed_opens_.empty()) return {};
    return {"-e", "inject=openat:error=EOPNOTSUPP:when=" + unnamed_opens_};
  }

  // The log of a clean run from `start` under strace, tracing `calls`, with
  // the opens of unnamed files failed where unnamed_opens_ says.
  std::string traced_run(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& start, const std::string& calls) {
    lay_out(start);
    const std::string log = root_ + "/calls.log";
    std::vector<std::string> words = {"-f", "-o", log, "-e", "trace=" + calls};
    for (const std::string& w : without_unnamed_files()) words.push_back(w);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const ProcessResult r = run_process(kStrace, words, options());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string text = read_file(log);
    unlink(log.c_str());
    return text;
  }

  // The numbers of the openat calls of a clean run that open an unnamed
  // file, with those of unnamed_opens_ failed (each failure adds the hidden
  // file's open); `injected` gets the numbers of the calls that failed.
  std::vector<int> unnamed_open_numbers(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& start, std::string* injected) {
    std::vector<int> numbers;
    std::istringstream lines(traced_run(program, arguments, start, "openat"));
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("openat(") == std::string::npos || line.find("resumed>") != std::string::npos) continue;
      ++n;
      if (line.find("O_TMPFILE") != std::string::npos) numbers.push_back(n);
      if (line.find("(INJECTED)") != std::string::npos) *injected += std::to_string(n) + " ";
    }
    return numbers;
  }

  // Sets unnamed_opens_ to the series of openat calls that open unnamed
  // files: the first, and every `step` calls after it.
  void fail_unnamed_files(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& start) {
    unnamed_opens_.clear();
    std::string injected;
    const std::vector<int> clean = unnamed_open_numbers(program, arguments, start, &injected);
    ASSERT_FALSE(clean.empty()) << "the run opens no unnamed file";
    unnamed_opens_ = std::to_string(clean[0]);
    if (clean.size() > 1) {
      injected.clear();
      const std::vector<int> next = unnamed_open_numbers(program, arguments, start, &injected);
      ASSERT_GE(next.size(), 2u);
      unnamed_opens_ += "+" + std::to_string(next[1] - next[0]);
    }
    injected.clear();
    const std::vector<int> all = unnamed_open_numbers(program, arguments, start, &injected);
    std::string expected;
    for (int n : all) expected += std::to_string(n) + " ";
    ASSERT_EQ(injected, expected) << "every open of an unnamed file fails, and nothing else";
  }

  // How often each call of kCalls comes in a clean run.
  std::map<std::string, int> count_calls(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& start) {
    // openat too: strace fails only calls that it traces.
    std::map<std::string, int> counts;
    std::istringstream lines(traced_run(program, arguments, start,
                                        "write,pwrite64,ftruncate,fsync,linkat,rename,renameat2,openat"));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find_first_not_of("0123456789 ");
      const size_t paren = line.find('(', at);
      if (at != std::string::npos && paren != std::string::npos) ++counts[line.substr(at, paren - at)];
    }
    return counts;
  }

  // Runs the program stopped as `stop` says and checks what it leaves: each
  // destination as it was in `start` (or absent) or as in `finished`.
  // Returns a short account of the outcome, for the table of stops.
  std::string run_stopped(const std::string& program, const std::vector<std::string>& arguments, const Stop& stop,
                          const std::map<std::string, std::string>& start,
                          const std::map<std::string, std::string>& finished) {
    SCOPED_TRACE(stop.text());
    lay_out(start);
    std::vector<std::string> words = {"-f", "-o", "/dev/null", "-e",
                                      "inject=" + stop.call + ":" + stop.action + ":when=" + std::to_string(stop.when)};
    for (const std::string& w : without_unnamed_files()) words.push_back(w);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const ProcessResult r = run_process(kStrace, words, options());
    const bool killed = stop.action == "signal=KILL";
    // Without a handler an interruption ends the process as a kill does, as
    // the system call it arrives at returns.
    const bool ended_abruptly = killed || (!guarded_ && stop.action == "signal=INT");
    if (killed) {
      EXPECT_EQ(r.signal, SIGKILL) << r.err;
    } else if (stop.action == "signal=INT") {
      EXPECT_EQ(r.signal, SIGINT) << r.err;
      // A program says why it ends; a library caller that installs no
      // handler ends without a word.
      EXPECT_EQ(line_count(r.err), guarded_ ? 1 : 0) << r.err;
      if (guarded_) {
        EXPECT_NE(r.err.find(": Interrupted by SIGINT"), std::string::npos) << r.err;
      }
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_EQ(line_count(r.err), 1) << r.err;
    }
    std::map<std::string, std::string> left;
    for (const std::string& n : directory_names(work_)) left[n] = read_file(work_ + "/" + n);
    std::string account;
    for (const auto& [name, content] : finished) {
      const auto found = left.find(name);
      const auto before = start.find(name);
      std::string state;
      if (found == left.end()) {
        state = "absent";
        EXPECT_EQ(before, start.end()) << name << " was there before the run";
      } else if (found->second == content) {
        state = "new";
      } else if (before != start.end() && found->second == before->second) {
        state = "as it was";
      } else {
        state = "DAMAGED";
        ADD_FAILURE() << name << " is neither as it was nor the new complete file";
      }
      account += (account.empty() ? "" : ", ") + name + " " + state;
      left.erase(name);
    }
    for (const auto& [name, content] : start) left.erase(name);
    for (const auto& [name, content] : left) {
      EXPECT_TRUE(is_temporary(name)) << "a file no run should make: " << name;
      if (!ended_abruptly) {
        ADD_FAILURE() << "a temporary file stays: " << name;
        continue;
      }
      if (!unnamed_opens_.empty()) {
        // Without unnamed files the temporary has its hidden name from the start.
        account += ", a hidden temporary file";
        continue;
      }
      // Ended between giving the file a hidden name and renaming it: it is
      // complete all the same.
      const bool between = stop.call == "rename" || (!killed && stop.call == "linkat");
      EXPECT_TRUE(between) << "a temporary file stays after a stop elsewhere: " << name;
      bool complete = false;
      for (const auto& [finished_name, finished_content] : finished) complete = complete || content == finished_content;
      EXPECT_TRUE(complete) << name << " is not a complete file";
      account += ", a complete hidden temporary file";
    }
    if (!left.empty()) rerun_after_stop(program, finished);
    return account;
  }

  // The next run that writes the same destinations, replacing them, removes
  // the temporaries of the run that was killed and leaves the new files.
  void rerun_after_stop(const std::string& program, const std::map<std::string, std::string>& finished) {
    ASSERT_FALSE(rerun_.empty()) << "no replacing run for this case";
    const ProcessResult r = run_process(program, rerun_, options());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const std::string& n : directory_names(work_)) {
      EXPECT_FALSE(is_temporary(n)) << "the next run leaves the killed run's temporary " << n;
    }
    for (const auto& [name, content] : finished) {
      EXPECT_TRUE(read_file(work_ + "/" + name) == content) << "the next run writes " << name;
    }
  }

  // Every stop of a clean run's calls: all of them, or for a call made more
  // than `spread` times the first two, the last two and some between.
  std::vector<Stop> stops(const std::map<std::string, int>& counts, int spread) {
    std::vector<Stop> all;
    for (const char* call : kCalls) {
      const auto found = counts.find(call);
      if (found == counts.end()) continue;
      const int n = found->second;
      std::set<int> chosen;
      if (n <= spread) {
        for (int i = 1; i <= n; ++i) chosen.insert(i);
      } else {
        for (int i : {1, 2, n / 4, n / 2 - 1, n / 2, n / 2 + 1, n / 2 + 2, 3 * n / 4, n - 1, n}) chosen.insert(i);
      }
      for (int when : chosen) {
        for (const char* action : {"signal=KILL", "signal=INT", "error=ENOSPC"}) all.push_back({call, when, action});
      }
    }
    return all;
  }

  // Runs the program at every stop, with unnamed temporary files and without
  // them, and prints the table of outcomes. `rerun` replaces the destinations
  // (/O, --force) after a kill.
  void run_every_stop(const std::string& title, const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& start,
                      const std::map<std::string, std::string>& finished, int spread,
                      const std::vector<std::string>& rerun) {
    rerun_ = rerun;
    const std::string reached = unprivileged_ ? reachable(program) : program;
    unnamed_opens_.clear();
    run_stops(title, reached, arguments, start, finished, spread);
    if (HasFailure()) return;
    fail_unnamed_files(reached, arguments, start);
    if (HasFailure()) return;
    run_stops(title + " without unnamed files", reached, arguments, start, finished, spread);
    unnamed_opens_.clear();
  }

  void run_stops(const std::string& title, const std::string& reached, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& start, const std::map<std::string, std::string>& finished,
                 int spread) {
    const std::map<std::string, int> counts = count_calls(reached, arguments, start);
    for (const auto& [name, content] : finished) {
      EXPECT_TRUE(read_file(work_ + "/" + name) == content) << "the clean run under strace writes " << name;
    }
    std::map<std::string, int> table;
    for (const Stop& stop : stops(counts, spread)) {
      const std::string account = run_stopped(reached, arguments, stop, start, finished);
      ++table[stop.call + " " + stop.action + ": " + account];
      if (HasFailure()) return;
    }
    std::cout << "stops of " << title << (unprivileged_ ? " (unprivileged)" : "") << ":\n";
    for (const auto& [line, runs] : table) std::cout << "  " << line << " (" << runs << " runs)\n";
  }

  // The files of a clean run from `start`.
  std::map<std::string, std::string> clean_outputs(const std::string& program, const std::vector<std::string>& arguments,
                                                   const std::map<std::string, std::string>& start,
                                                   const std::vector<std::string>& names) {
    lay_out(start);
    ProcessOptions o;
    o.working_directory = work_;
    const ProcessResult r = run_process(program, arguments, o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, std::string> files;
    for (const std::string& n : names) files[n] = read_file(work_ + "/" + n);
    return files;
  }

  TempDir temp_;
  std::string root_ = temp_.path();
  std::string work_;
  bool unprivileged_ = false;
  bool guarded_ = true;  // the program handles SIGINT (a library caller does not)
  std::string unnamed_opens_;        // strace's series of the openat calls that fail; empty: none fail
  std::vector<std::string> rerun_;  // the arguments of the run after a kill
};

std::string bytes_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(CrashConsistency, RegisterWaterfallsIntoAnEmptyFolder) {
  const std::map<std::string, std::string> start = {{"source.bin", bytes_text(two_waterfalls(0))}};
  const auto finished = clean_outputs(kRegister, {"source.bin"}, start, {"1.DAT", "2.DAT"});
  run_every_stop("10TONQX into an empty folder", kRegister, {"source.bin"}, start, finished, 4,
                 {"/O", "source.bin"});
}

TEST_F(CrashConsistency, RegisterWaterfallsOverTheFilesOfAnotherSource) {
  const std::map<std::string, std::string> other = {{"source.bin", bytes_text(two_waterfalls(7))}};
  std::map<std::string, std::string> start = clean_outputs(kRegister, {"source.bin"}, other, {"1.DAT", "2.DAT"});
  start["source.bin"] = bytes_text(two_waterfalls(0));
  const auto finished = clean_outputs(kRegister, {"/O", "source.bin"}, start, {"1.DAT", "2.DAT"});
  ASSERT_TRUE(finished.at("1.DAT") != start.at("1.DAT"));
  for (const bool unprivileged : {false, true}) {
    if (unprivileged && geteuid() != 0) continue;  // already an ordinary user
    unprivileged_ = unprivileged;
    run_every_stop("10TONQX /O over another source's files", kRegister, {"/O", "source.bin"}, start, finished, 4,
                   {"/O", "source.bin"});
  }
}

TEST_F(CrashConsistency, TraceAtEveryWrite) {
  trace::TraceShape shape;
  shape.text_form = true;
  shape.points = 20000;
  shape.complex_values = true;
  const std::string source = trace::trace_file_bytes(trace::make_trace(shape));
  const std::map<std::string, std::string> fresh = {{"t.txt", source}};
  const auto finished = clean_outputs(kTrace, {"t.txt", "o.nqx"}, fresh, {"o.nqx"});
  run_every_stop("270TONQX into an empty folder", kTrace, {"t.txt", "o.nqx"}, fresh, finished, 100,
                 {"/O", "t.txt", "o.nqx"});
  std::map<std::string, std::string> over = fresh;
  over["o.nqx"] = "the old file";
  run_every_stop("270TONQX /O over an old file", kTrace, {"/O", "t.txt", "o.nqx"}, over, finished, 100,
                 {"/O", "t.txt", "o.nqx"});
}

TEST_F(CrashConsistency, DumpChartAtEveryWrite) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through writes of its own to a
  // pipe in nqxdump, which the stops would hit instead of the chart's.
  GTEST_SKIP() << "the sanitizer runtime's own writes take the injected faults";
#endif
  const std::map<std::string, std::string> source = {{"source.bin", bytes_text(two_waterfalls(0))}};
  const std::string file = clean_outputs(kRegister, {"source.bin"}, source, {"1.DAT"}).at("1.DAT");
  std::map<std::string, std::string> start = {{"1.DAT", file}};
  const auto finished = clean_outputs(kDump, {"--svg", "c.svg", "1.DAT"}, start, {"c.svg"});
  run_every_stop("nqxdump --svg into an empty folder", kDump, {"--svg", "c.svg", "1.DAT"}, start, finished, 100,
                 {"--force", "--svg", "c.svg", "1.DAT"});
  start["c.svg"] = "an old chart";
  run_every_stop("nqxdump --svg --force over an old chart", kDump, {"--force", "--svg", "c.svg", "1.DAT"}, start,
                 finished, 100, {"--force", "--svg", "c.svg", "1.DAT"});
}

// The library's writer, saving an edited file and writing a new one, into
// an empty folder and over an old file: whole or not at all.
TEST_F(CrashConsistency, LibraryWriterAtEveryCall) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through writes of its own in this
  // process, which the stops would hit instead of the writer's.
  GTEST_SKIP() << "the sanitizer runtime's own writes take the injected faults";
#endif
  guarded_ = false;
  const std::map<std::string, std::string> source = {{"source.bin", bytes_text(two_waterfalls(0))}};
  const std::string read = clean_outputs(kRegister, {"source.bin"}, source, {"1.DAT"}).at("1.DAT");
  std::map<std::string, std::string> start = {{"in.nqx", read}};
  const auto saved = clean_outputs(SAVE_TOOL, {"save", "in.nqx", "out.nqx"}, start, {"out.nqx"});
  ASSERT_EQ(saved.at("out.nqx").size(), read.size());
  ASSERT_NE(saved.at("out.nqx"), read);
  run_every_stop("a file saved by the library", SAVE_TOOL, {"save", "in.nqx", "out.nqx"}, start, saved, 100,
                 {"save", "in.nqx", "out.nqx", "--overwrite"});
  start["out.nqx"] = "the old file";
  run_every_stop("a file saved by the library over an old file", SAVE_TOOL,
                 {"save", "in.nqx", "out.nqx", "--overwrite"}, start, saved, 100,
                 {"save", "in.nqx", "out.nqx", "--overwrite"});

  const std::map<std::string, std::string> empty;
  const auto written = clean_outputs(SAVE_TOOL, {"write", "new.nqx"}, empty, {"new.nqx"});
  run_every_stop("a new file written by the library", SAVE_TOOL, {"write", "new.nqx"}, empty, written, 100,
                 {"write", "new.nqx", "--overwrite"});
}

// The calls of one run as strace -y shows them, with the file each works on.
std::vector<std::string> traced_calls(const std::string& root, const std::string& program,
                                      const std::vector<std::string>& arguments, const std::string& folder) {
  const std::string log = root + "/sync.log";
  std::vector<std::string> words = {"-f", "-y", "-o", log, "-e", "trace=fsync,fdatasync,syncfs,sync,linkat,rename,renameat,renameat2", program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.working_directory = folder;
  const ProcessResult r = run_process(kStrace, words, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of("0123456789 ");
    if (at != std::string::npos && line.find('(') != std::string::npos) calls.push_back(line.substr(at));
  }
  return calls;
}

// Each output is synced once, before it takes its name; the folder once,
// after the last name was given in it, and before the program ends.
TEST_F(CrashConsistency, FolderIsSyncedOnceAfterTheLastName) {
  write_bytes(work_ + "/source.bin", two_waterfalls(0));
  trace::TraceShape shape;
  ASSERT_TRUE(trace::write_trace_file(work_ + "/t.trc", trace::make_trace(shape)));
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    int files;
  } cases[] = {
      {kRegister, {"source.bin"}, 2},
      {kRegister, {"/O", "source.bin"}, 2},
      {kTrace, {"t.trc", "o.nqx"}, 1},
      {kTrace, {"/O", "t.trc", "o.nqx"}, 1},
      {kDump, {"--force", "--svg", "c.svg", "o.nqx"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const std::vector<std::string> calls = traced_calls(root_, c.program, c.arguments, work_);
    int file_syncs = 0, folder_syncs = 0, names = 0;
    size_t last_name = 0, folder_sync_at = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      if (call.rfind("fsync(", 0) == 0 && call.find("<" + work_ + ">)") != std::string::npos) {
        ++folder_syncs;
        folder_sync_at = i;
      } else if (call.rfind("fsync(", 0) == 0) {
        ++file_syncs;
        EXPECT_NE(call.find("(deleted)"), std::string::npos) << "synced before it has a name: " << call;
      } else if (call.rfind("rename(", 0) == 0 || (call.rfind("linkat(", 0) == 0 && call.find(".tmp\"") == std::string::npos)) {
        ++names;
        last_name = i;
      } else if (call.rfind("linkat(", 0) != 0) {
        ADD_FAILURE() << "another sync: " << call;
      }
    }
    EXPECT_EQ(file_syncs, c.files);
    EXPECT_EQ(names, c.files);
    EXPECT_EQ(folder_syncs, 1);
    EXPECT_GT(folder_sync_at, last_name);
    EXPECT_EQ(folder_sync_at, calls.size() - 1) << "nothing is named after the folder's sync";
  }
}

}  // namespace
