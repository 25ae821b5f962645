// The converters as functions do what the programs do: the same bytes, the
// same listing, the same error texts (without the program name), and one call
// leaves nothing behind that changes the next.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/nqx.h"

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

// Calls from several threads take turns: each gives what it gives alone.
TEST(Convert, ThreadsTakeTurns) {
  TempDir dir;
  const std::string waterfall = kExamples + "/register/waterfall.dat";
  const std::string trace = kExamples + "/trace/complex_spectrum.trc";
  std::filesystem::create_directories(dir.file("alone"));
  const std::string registers_alone = read_file(nqx::convert_registers(waterfall, dir.file("alone"))[0]);
  const std::string trace_alone = read_file(nqx::convert_trace(trace, dir.file("alone/t.nqx")));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    std::filesystem::create_directories(dir.file(std::to_string(i)));
    threads.emplace_back([&, i] {
      const std::string folder = dir.file(std::to_string(i));
      nqx::convert_registers(waterfall, folder);
      nqx::convert_trace(trace, folder + "/t.nqx");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(dir.file(std::to_string(i) + "/5.DAT")), registers_alone);
    EXPECT_EQ(read_file(dir.file(std::to_string(i) + "/t.nqx")), trace_alone);
  }
}

}  // namespace
