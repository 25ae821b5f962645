// The converters as functions do what the programs do: the same bytes, the
// same listing, the same error texts (without the program name), and one call
// leaves nothing behind that changes the next.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/convert.h"
#include "trace/fixture/trace_builder.h"

using frame::read_file;
using frame::write_file;

namespace {

using frame::TempDir;

const std::string kExamples = EXAMPLES_DIR;

// Everything a stream received.
std::string contents(FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, n);
  return text;
}

// The program's error line without "NAME: " and the line end.
std::string message_of(const frame::ProcessResult& result, const std::string& program) {
  std::string line = result.err;
  if (line.rfind(program + ": ", 0) == 0) line.erase(0, program.size() + 2);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const nqx::Error& error) {
    return error.what();
  }
  return "";
}

TEST(ConvertTrace, SameBytesAndListingAsTheProgram) {
  for (const char* name : {"power_spectrum.trc", "complex_spectrum.trc", "time_record.txt"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string source = kExamples + "/trace/" + name;
    const frame::ProcessResult program =
        frame::run_process(TRACE_PROGRAM, {"/A", "--", source, dir.file("program.nqx")});
    ASSERT_EQ(program.exit_status, 0) << program.err;

    FILE* listing = std::tmpfile();
    nqx::ConvertOptions options;
    options.listing = listing;
    options.list_values = true;
    EXPECT_EQ(nqx::convert_trace(source, dir.file("function.nqx"), options), dir.file("function.nqx"));
    EXPECT_EQ(read_file(dir.file("function.nqx")), read_file(dir.file("program.nqx")));
    EXPECT_EQ(contents(listing), program.out);
    std::fclose(listing);
  }
}

TEST(ConvertRegisters, SameFilesAsTheProgramInTheGivenDirectory) {
  for (const char* name : {"linear.dat", "autopower.dat", "zoom.dat", "octave.dat", "waterfall.dat"}) {
    SCOPED_TRACE(name);
    TempDir program_dir;
    TempDir function_dir;
    const std::string source = kExamples + "/register/" + name;
    frame::ProcessOptions in_dir;
    in_dir.working_directory = program_dir.path();
    const frame::ProcessResult program =
        frame::run_process(REGISTER_PROGRAM, {"/P:0,7,3", "--", source}, in_dir);
    ASSERT_EQ(program.exit_status, 0) << program.err;

    nqx::RegisterOptions options;
    options.channels[0] = {7, 3};
    const std::vector<std::filesystem::path> written =
        nqx::convert_registers(source, function_dir.path(), options);
    ASSERT_EQ(function_dir.names(), program_dir.names());
    ASSERT_EQ(written.size(), program_dir.names().size());
    for (const std::filesystem::path& path : written) {
      EXPECT_EQ(path.parent_path(), function_dir.path());
      EXPECT_EQ(read_file(path), read_file(program_dir.file(path.filename())));
    }
  }
}

// A directory given with its trailing slash names its files with one slash,
// in the paths returned and in error lines.
TEST(ConvertRegisters, DirectoryWithATrailingSlash) {
  TempDir dir;
  const std::string waterfall = kExamples + "/register/waterfall.dat";
  const std::vector<std::filesystem::path> written = nqx::convert_registers(waterfall, dir.path() + "/");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].string(), dir.path() + "/5.DAT");
  EXPECT_EQ(error_of([&] { nqx::convert_registers(waterfall, dir.path() + "/"); }),
            "File '" + dir.path() + "/5.DAT' exists");
}

TEST(Convert, FailuresRaiseTheProgramsErrorText) {
  TempDir dir;
  write_file(dir.file("taken.nqx"), "keep");
  const std::string trace = kExamples + "/trace/power_spectrum.trc";
  const std::string registers = kExamples + "/register/linear.dat";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // of 270TONQX; the same call follows
    std::string source;
    std::string destination;
  };
  const Case cases[] = {
      {"missing source", {}, dir.file("missing.trc"), dir.file("a.nqx")},
      {"existing destination", {}, trace, dir.file("taken.nqx")},
      {"not a trace file", {}, registers, dir.file("b.nqx")},
      {"same file", {"/O"}, trace, trace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--", c.source, c.destination});
    const frame::ProcessResult program = frame::run_process(TRACE_PROGRAM, arguments);
    ASSERT_EQ(program.exit_status, 1);
    nqx::ConvertOptions options;
    options.overwrite = !c.arguments.empty();
    EXPECT_EQ(error_of([&] { nqx::convert_trace(c.source, c.destination, options); }),
              message_of(program, "270TONQX"));
  }
  EXPECT_EQ(read_file(dir.file("taken.nqx")), "keep");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"taken.nqx"}));

  // 10TONQX: an existing output, named inside the directory given.
  write_file(dir.file("1.DAT"), "keep");
  const std::string message = error_of([&] { nqx::convert_registers(registers, dir.path()); });
  EXPECT_EQ(message, "File '" + dir.file("1.DAT") + "' exists");
  EXPECT_EQ(read_file(dir.file("1.DAT")), "keep");

  nqx::RegisterOptions options;
  options.channels[1].direction = 10;
  EXPECT_EQ(error_of([&] { nqx::convert_registers(registers, dir.path(), options); }),
            "Direction 10 of channel 1 is not one of 0 to 9");
}

// A failed call and calls with other options change nothing of the next one.
TEST(Convert, CallsDoNotShareState) {
  TempDir dir;
  const std::string waterfall = kExamples + "/register/waterfall.dat";
  const std::string trace = kExamples + "/trace/complex_spectrum.trc";
  std::filesystem::create_directories(dir.file("first"));
  std::filesystem::create_directories(dir.file("pointed"));
  std::filesystem::create_directories(dir.file("again"));
  const auto first = nqx::convert_registers(waterfall, dir.file("first"));
  ASSERT_EQ(first.size(), 1u);
  const std::string reference = read_file(first[0]);

  EXPECT_NE(error_of([&] { nqx::convert_registers(waterfall, dir.file("first")); }), "");
  EXPECT_NE(error_of([&] { nqx::convert_trace(dir.file("missing"), dir.file("x.nqx")); }), "");
  nqx::RegisterOptions pointed;
  pointed.channels[0] = {9, 1};
  pointed.channels[1] = {8, 2};
  const auto with_points = nqx::convert_registers(waterfall, dir.file("pointed"), pointed);
  EXPECT_NE(read_file(with_points[0]), reference);
  nqx::convert_trace(trace, dir.file("t.nqx"));

  const auto again = nqx::convert_registers(waterfall, dir.file("again"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(read_file(again[0]), reference);
  // The output reads back as one file with three scans.
  EXPECT_EQ(nqx::File::open(again[0]).data()[0].scans(), 3);
}

// Without a listing, the caller's standard output is none of a conversion's
// business, even when it cannot be written.
TEST(ConvertDeathTest, WithoutAListingStandardOutputIsNotChecked) {
  TempDir dir;
  const std::string trace = kExamples + "/trace/power_spectrum.trc";
  const std::string registers = kExamples + "/register/linear.dat";
  EXPECT_EXIT(
      {
        dup2(open("/dev/full", O_WRONLY), 1);
        std::printf("left in the buffer of a full device");
        try {
          nqx::convert_trace(trace, dir.file("a.nqx"));
          nqx::convert_registers(registers, dir.path());
        } catch (const nqx::Error& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The largest trace of the text form: 32767 complex points, 65534 numbers.
std::string largest_text_trace(const TempDir& dir) {
  trace::TraceShape shape;
  shape.text_form = true;
  shape.channels = 2;
  shape.points = 32767;
  shape.complex_values = true;
  const std::string path = dir.file("largest.txt");
  EXPECT_TRUE(trace::write_trace_file(path, trace::make_trace(shape)));
  return path;
}

// What 270TONQX writes for `source`, and its /A listing.
std::pair<std::string, std::string> program_output(const TempDir& dir, const std::string& source) {
  const frame::ProcessResult r = frame::run_process(TRACE_PROGRAM, {"/A", "/O", source, dir.file("program.nqx")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return {read_file(dir.file("program.nqx")), r.out};
}

// 8 threads converting 16 times each, all at once, with no lock around a
// conversion: every file has the program's bytes, and a failing call's error
// stays its own.
TEST(Convert, ThreadsConvertAtOnceAndGiveTheProgramsBytes) {
  TempDir dir;
  const std::string trace = largest_text_trace(dir);
  const std::string waterfall = kExamples + "/register/waterfall.dat";
  const std::string expected = program_output(dir, trace).first;
  frame::ProcessOptions in_dir;
  in_dir.working_directory = dir.path();
  ASSERT_EQ(frame::run_process(REGISTER_PROGRAM, {waterfall}, in_dir).exit_status, 0);
  const std::string expected_registers = read_file(dir.file("5.DAT"));
  constexpr int kThreads = 8;
  constexpr int kConversions = 16;
  std::atomic<int> different{0}, wrong_errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kConversions; ++k) {
        const std::string name = dir.file(std::to_string(t) + "-" + std::to_string(k));
        if (k % 8 == 7) {
          std::filesystem::create_directories(name);
          const auto written = nqx::convert_registers(waterfall, name);
          if (written.size() != 1 || read_file(written[0]) != expected_registers) ++different;
        } else if (k % 8 == 3) {
          const std::string missing = name + ".missing";
          if (error_of([&] { nqx::convert_trace(missing, name + ".nqx"); }).find(missing) == std::string::npos)
            ++wrong_errors;
        } else if (read_file(nqx::convert_trace(trace, name + ".nqx")) != expected) {
          ++different;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(different.load(), 0);
  EXPECT_EQ(wrong_errors.load(), 0);
}

// A comma-decimal locale for LC_NUMERIC, made from the system's locale
// sources in `dir` where none is installed; null where none can be had.
const char* comma_locale(const TempDir& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      std::setlocale(LC_NUMERIC, "C");
      return name;
    }
  }
  const std::string locales = dir.file("locales");
  std::filesystem::create_directories(locales);
  const frame::ProcessResult made =
      frame::run_process("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
  if (made.exit_status != 0 && made.exit_status != 1) return nullptr;  // 1: made, with warnings
  setenv("LOCPATH", locales.c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) return nullptr;
  std::setlocale(LC_NUMERIC, "C");
  return "de_DE.UTF-8";
}

// A process that writes its numbers with a decimal comma converts as any
// other: the same bytes, the same listing, in both forms of the trace.
TEST(Convert, CommaDecimalLocaleGivesTheSameBytesAndListing) {
  TempDir dir;
  const char* locale = comma_locale(dir);
  if (locale == nullptr) GTEST_SKIP() << "no comma-decimal locale here, and localedef could not make one";
  for (const std::string& source : {largest_text_trace(dir), kExamples + "/trace/complex_spectrum.trc"}) {
    SCOPED_TRACE(source);
    const auto [bytes, listing] = program_output(dir, source);
    ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    FILE* stream = std::tmpfile();
    nqx::ConvertOptions options;
    options.listing = stream;
    options.list_values = true;
    std::string error = error_of([&] { nqx::convert_trace(source, dir.file("comma.nqx"), options); });
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(read_file(dir.file("comma.nqx")) == bytes);
    EXPECT_EQ(contents(stream), listing);
    std::fclose(stream);
    std::filesystem::remove(dir.file("comma.nqx"));
  }
}

// A library call leaves the caller's signal handling as it was: no handler
// installed, no signal held, none ignored.
TEST(Convert, SignalsStayTheCallersOwn) {
  TempDir dir;
  struct sigaction before[4], after[4];
  const int signals[] = {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &before[i]);
  sigset_t mask_before, mask_after;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
  nqx::convert_trace(kExamples + "/trace/complex_spectrum.trc", dir.file("t.nqx"));
  nqx::convert_registers(kExamples + "/register/waterfall.dat", dir.path());
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
  for (int i = 0; i < 4; ++i) {
    sigaction(signals[i], nullptr, &after[i]);
    EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << signals[i];
  }
  for (int s = 1; s < NSIG; ++s) EXPECT_EQ(sigismember(&mask_after, s), sigismember(&mask_before, s)) << s;
}

}  // namespace

// A German locale for every category, made from the system's locale sources
// in `dir` where none is installed; null where none can be had.
const char* german_locale(const TempDir& dir) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return "de_DE.UTF-8";
  const std::string locales = dir.file("german");
  std::filesystem::create_directories(locales);
  const frame::ProcessResult made =
      frame::run_process("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
  if (made.exit_status != 0 && made.exit_status != 1) return nullptr;  // 1: made, with warnings
  setenv("LOCPATH", locales.c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return nullptr;
  return "de_DE.UTF-8";
}

// The system's error texts in the library's errors are the programs' words in
// every locale of the caller: "No such file or directory" also in a German
// process, where the system's own text is German.
TEST(Convert, SystemErrorTextsAreTheSameInEveryLocale) {
  TempDir dir;
  const char* locale = german_locale(dir);
  if (locale == nullptr) GTEST_SKIP() << "no German locale here, and localedef could not make one";
  const std::string german = std::strerror(ENOENT);
  const std::string missing = dir.file("missing.trc");
  const std::string converted = error_of([&] { nqx::convert_trace(missing, dir.file("m.nqx")); });
  const std::string opened = error_of([&] { nqx::File::open(dir.file("missing.nqx")); });
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  if (german == std::strerror(ENOENT)) GTEST_SKIP() << "the system has no German error texts";
  EXPECT_EQ(converted, "File open of '" + missing + "' failed: No such file or directory");
  EXPECT_EQ(opened, "File open of '" + dir.file("missing.nqx") + "' failed: No such file or directory");
}
