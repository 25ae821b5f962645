// The built programs as filters: "-" and /dev/stdin as a source, from a pipe
// or a file; "-" as 270TONQX's destination; FIFOs; closed standard streams.
// What a run reads through a stream it writes as it does from a named file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "register/fixture/register_builder.h"
#include "trace/fixture/trace_builder.h"

using namespace frame;

namespace {

const std::string kTrace = TRACE_PROGRAM;
const std::string kRegister = REGISTER_PROGRAM;
const std::string kDump = DUMP_PROGRAM;

// Where a case's standard input comes from.
enum class Input { NONE, PIPE, FILE, CLOSED };

struct StreamCase {
  const char* name;
  const std::string& program;
  std::vector<std::string> arguments;
  Input input;
  std::string source;  // the bytes standard input holds: "trace", "text", "cut", "short", "empty", "register", "nqx"
  bool close_output;   // standard output closed at the start
  int status;
  std::string err;     // the whole standard error; "=": the error the source gives as a file named "-"
  const char* output;  // what holds the converted bytes: "out.nqx", "1.DAT", "stdout"; null: nothing
};

class StandardStreams : public testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    sources_["trace"] = trace::trace_file_bytes(trace::make_trace({.channels = 2, .points = 64}));
    sources_["text"] = trace::trace_file_bytes(trace::make_trace({.text_form = true, .points = 64}));
    sources_["cut"] = sources_["trace"].substr(0, 100);
    sources_["short"] = sources_["trace"].substr(0, sources_["trace"].size() - 16);  // values cut
    sources_["empty"] = "";
    reg::RegisterEntryFields first, second;
    first.real = reg::peak_words(400, 20, 900);
    second = first;
    second.extension = "W02";
    const std::vector<unsigned char> entries = reg::build_register_file({first, second});
    sources_["register"].assign(entries.begin(), entries.end());
  }

  // What the program writes from the source as a named file, and the error it
  // gives for it (with the name "-").
  ProgramRun reference(const StreamCase& c) {
    // A directory of its own keeps this run's out.nqx or 1.DAT apart from the files the case under
    // test leaves in dir_.
    TempDir scratch;
    write_file(scratch.file("source"), sources_[c.source]);
    std::vector<std::string> arguments = {"source"};
    // The trace program is told its destination; the register program gets just the source, and
    // its result is looked for in 1.DAT.
    if (&c.program == &kTrace) arguments.push_back("out.nqx");
    ProgramRun run = run_program_in(scratch.path(), c.program, arguments);
    // Replaces the 8 characters of 'source', quotes included, until none are left. The replacement
    // does not contain the searched text, so the loop ends.
    for (size_t at; (at = run.err.find("'source'")) != std::string::npos;) run.err.replace(at, 8, "'-'");
    // After a success, out holds the converted file's bytes in place of what the run printed.
    // After a failure it is left as it was, and the caller compares err.
    if (run.status == 0) run.out = read_file(scratch.file(&c.program == &kTrace ? "out.nqx" : "1.DAT"));
    return run;
  }

  TempDir dir_;
  std::map<std::string, std::string> sources_;
};

TEST_P(StandardStreams, ReadAndWrittenAsFiles) {
  const StreamCase& c = GetParam();
  // Both files are written for every case, whether or not it uses them: src.trc for arguments that
  // name it, input for Input::FILE.
  write_file(dir_.file("src.trc"), sources_["trace"]);
  write_file(dir_.file("input"), sources_[c.source]);
  ProcessOptions options;
  options.working_directory = dir_.path();
  // Input::NONE matches none of these conditions and leaves the options' default input in place.
  if (c.input == Input::PIPE) options.input = sources_[c.source];
  if (c.input == Input::FILE) options.input_file = dir_.file("input");
  if (c.input == Input::CLOSED) options.closed_descriptors.push_back(0);
  if (c.close_output) options.closed_descriptors.push_back(1);
  const ProcessResult r = run_process(c.program, c.arguments, options);
  EXPECT_EQ(r.exit_status, c.status);
  // The extra run is made here just for "=". Other cases state their error text in full, so an
  // empty ProgramRun stands in.
  const ProgramRun expected = c.err == "=" ? reference(c) : ProgramRun{};
  EXPECT_EQ(r.err, c.err == "=" ? expected.err : c.err);
  // A refused run must leave neither possible output file behind, and must print nothing where
  // standard output was open to receive it.
  if (c.output == nullptr) {
    EXPECT_FALSE(file_exists(dir_.file("out.nqx")) || file_exists(dir_.file("1.DAT")));
    if (!c.close_output) {
      EXPECT_EQ(r.out, "");
    }
    return;
  }
  const std::string written = std::string(c.output) == "stdout" ? r.out : read_file(dir_.file(c.output));
  EXPECT_EQ(written, reference(c).out);
}

const StreamCase kCases[] = {
    {"TraceFromPipe", kTrace, {"-", "out.nqx"}, Input::PIPE, "trace", false, 0, "", "out.nqx"},
    {"TextTraceFromPipe", kTrace, {"-", "out.nqx"}, Input::PIPE, "text", false, 0, "", "out.nqx"},
    {"TraceFromFileOnStandardInput", kTrace, {"/O", "-", "out.nqx"}, Input::FILE, "trace", false, 0, "", "out.nqx"},
    {"TraceFromDevStdinPipe", kTrace, {"/dev/stdin", "out.nqx"}, Input::PIPE, "trace", false, 0, "", "out.nqx"},
    {"TraceThroughBothStreams", kTrace, {"-", "-"}, Input::PIPE, "trace", false, 0, "", "stdout"},
    {"TraceToStandardOutput", kTrace, {"src.trc", "-"}, Input::NONE, "trace", false, 0, "", "stdout"},
    {"CutTraceFromPipe", kTrace, {"-", "out.nqx"}, Input::PIPE, "cut", false, 1, "=", nullptr},
    // A conversion to standard output that fails has written nothing there:
    // neither the format tag nor the records before the values that are cut.
    {"CutTraceToStandardOutput", kTrace, {"-", "-"}, Input::PIPE, "cut", false, 1, "=", nullptr},
    {"ShortValuesToStandardOutput", kTrace, {"-", "/dev/stdout"}, Input::PIPE, "short", false, 1, "=", nullptr},
    {"EmptyPipe", kTrace, {"-", "out.nqx"}, Input::PIPE, "empty", false, 1, "270TONQX: File error on '-': the file is empty\n",
     nullptr},
    {"ListingAndNqxOnStandardOutput", kTrace, {"/H", "src.trc", "-"}, Input::NONE, "trace", false, 1,
     "270TONQX: The listing and the NQX file cannot both go to standard output\n", nullptr},
    {"DashToClosedStandardOutput", kTrace, {"src.trc", "-"}, Input::NONE, "trace", true, 1,
     "270TONQX: File open of '-' failed: standard output is closed\n", nullptr},
    {"DevStdoutClosed", kTrace, {"src.trc", "/dev/stdout"}, Input::NONE, "trace", true, 1,
     "270TONQX: File open of '/dev/stdout' failed: standard output is closed\n", nullptr},
    {"TraceFromClosedStandardInput", kTrace, {"-", "out.nqx"}, Input::CLOSED, "trace", false, 1,
     "270TONQX: File open of '-' failed: standard input is closed\n", nullptr},
    {"RegisterFromPipe", kRegister, {"-"}, Input::PIPE, "register", false, 0, "", "1.DAT"},
    {"RegisterFromDevStdin", kRegister, {"--", "/dev/stdin"}, Input::PIPE, "register", false, 0, "", "1.DAT"},
    {"RegisterFromFileOnStandardInput", kRegister, {"/O", "-"}, Input::FILE, "register", false, 0, "", "1.DAT"},
    {"RegisterFromClosedStandardInput", kRegister, {"-"}, Input::CLOSED, "register", false, 1,
     "10TONQX: File open of '-' failed: standard input is closed\n", nullptr},
    {"RegisterFromEmptyPipe", kRegister, {"-"}, Input::PIPE, "empty", false, 1,
     "10TONQX: File error on '-': the file is empty\n", nullptr},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Programs, StandardStreams, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO that another process writes is read as a pipe is.
TEST(StandardStreamsFifo, ConvertersReadAFifoWithAWriter) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string trace = trace::trace_file_bytes(trace::make_trace({.points = 300}));
  write_file(dir.file("src.trc"), trace);
  // Opening a FIFO for writing blocks until a reader opens it, and run_program_in returns after
  // the program's run. Writing from this same thread would therefore block before the reader was
  // started.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < trace.size();) {
      // A write to a FIFO may take part of the bytes, so the loop continues from where the last
      // one stopped.
      const ssize_t n = write(fd, trace.data() + at, trace.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Closing the last write end is what gives the reader its end of file.
    close(fd);
  });
  const ProgramRun piped = run_program_in(dir.path(), kTrace, {"fifo", "piped.nqx"});
  // Joined before any assertion can leave the test: destroying a thread that is still joinable
  // ends the whole process.
  writer.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  const ProgramRun named = run_program_in(dir.path(), kTrace, {"src.trc", "named.nqx"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(read_file(dir.file("piped.nqx")), read_file(dir.file("named.nqx")));
}

// nqxdump reads "-" as standard input, from a pipe or a file.
TEST(StandardStreamsDump, DashIsStandardInput) {
  TempDir dir;
  write_file(dir.file("src.trc"), trace::trace_file_bytes(trace::make_trace()));
  // The dump needs a valid NQX file, so the trace converter makes one first; without it the later
  // checks would mean nothing.
  ASSERT_EQ(run_program_in(dir.path(), kTrace, {"src.trc", "a.nqx"}).status, 0);
  const std::string nqx = read_file(dir.file("a.nqx"));
  ProcessOptions piped;
  piped.input = nqx;
  const ProcessResult check = run_process(kDump, {"--check", "-"}, piped);
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_EQ(check.out, "-: sound\n");
  ProcessOptions redirected;
  redirected.input_file = dir.file("a.nqx");
  const ProcessResult listing = run_process(kDump, {"-"}, redirected);
  EXPECT_EQ(listing.exit_status, 0) << listing.err;
  // rfind with position 0 tests for a prefix. The listing must open with the name "-" and the
  // exact byte count, which shows that the whole redirected file was seen.
  EXPECT_EQ(listing.out.rfind("File -: " + std::to_string(nqx.size()) + " bytes\n", 0), 0u) << listing.out;
  ProcessOptions closed;
  closed.closed_descriptors = {0};
  const ProcessResult refused = run_process(kDump, {"--check", "-"}, closed);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "nqxdump: File open of '-' failed: standard input is closed\n");
}

// A listing whose reader goes away ("| head -1") is a write error, and its
// reason is "Broken pipe" wherever the reader stops: after a byte, within
// the first buffer, or well into the values. The converters say so (their
// run was cut short); nqxdump, which only prints, ends quietly with status 1.
TEST(StandardStreamsListing, ReaderGoneIsABrokenPipeWhereverItStops) {
  TempDir dir;
  trace::TraceShape shape;
  shape.points = 20000;
  shape.complex_values = true;
  write_file(dir.file("big.trc"), trace::trace_file_bytes(trace::make_trace(shape)));
  reg::RegisterEntryFields entry;
  entry.real = reg::peak_words(8000, 20, 900);
  const std::vector<unsigned char> registers = reg::build_register_file({entry});
  write_file(dir.file("regs.dat"), std::string(registers.begin(), registers.end()));
  ASSERT_EQ(run_program_in(dir.path(), kTrace, {"big.trc", "big.nqx"}).status, 0);
  const struct {
    const std::string& program;
    std::vector<std::string> arguments;
    const char* name;
  } runs[] = {
      {kTrace, {"/A", "big.trc", "/dev/null"}, "270TONQX"},
      {kRegister, {"/A", "/O", "regs.dat"}, "10TONQX"},
      {kDump, {"--values", "big.nqx"}, "nqxdump"},
  };
  ProcessOptions options;
  options.working_directory = dir.path();
  for (const auto& run : runs) {
    for (const size_t stop : {size_t{1}, size_t{4000}, size_t{70000}}) {
      SCOPED_TRACE(std::string(run.name) + " read to " + std::to_string(stop));
      RunningProcess process(run.program, run.arguments, options);
      ASSERT_TRUE(process.read_output(stop));
      process.close_output();
      const ProcessResult r = process.finish();
      EXPECT_EQ(r.exit_status, 1);
      if (&run.program == &kDump) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.err, std::string(run.name) + ": File write of 'standard output' failed: Broken pipe\n");
      }
    }
  }
}

}  // namespace
