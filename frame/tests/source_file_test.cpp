/*
 * Checks how open_source treats its two kinds of input: a pipe is read into memory, up to a limit,
 * so that the stream can be positioned, while a regular file is read in place. FilledPipe offers a
 * pipe under a path name, and content_from() moves a stream and reads on to its end.
 */
#include "frame/source_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "frame/tests/test_program.h"
#include "frame/testing/files.h"
#include "frame/testing/temp_dir.h"

using namespace frame;

namespace {

// The whole content of a source stream, read from a position it was moved to.
std::string content_from(FILE* stream, long position) {
  EXPECT_EQ(std::fseek(stream, position, SEEK_SET), 0);
  std::string text;
  // c is an int so that a byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  return text;
}

// A pipe holding `bytes`, its writer gone, by the name /proc gives it.
struct FilledPipe {
  explicit FilledPipe(const std::string& bytes) {
    EXPECT_EQ(pipe(ends), 0);
    // Nothing reads yet, so the bytes must fit into the pipe's buffer or this write would block.
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the writer gone, a reader meets end of file after the last byte.
    close(ends[1]);
    // The name works only while ends[0] is open, so the object must outlive the call to
    // open_source.
    name = "/proc/self/fd/" + std::to_string(ends[0]);
  }
  ~FilledPipe() { close(ends[0]); }
  int ends[2];
  std::string name;
};

// The text goes into the refusal: "larger than a test file can be (10 bytes)".
const SourceLimit kTenBytes = {10, "a test file"};

TEST(OpenSource, PipeIsReadIntoMemoryThatCanBePositioned) {
  // Both ends of the allowed range: no bytes, and exactly the limit of 10.
  for (const std::string& bytes : {std::string(""), std::string("0123456789")}) {
    SCOPED_TRACE(bytes.size());
    FilledPipe source(bytes);
    FILE* stream = open_source(source.name.c_str(), false, kTenBytes);
    ASSERT_NE(stream, nullptr);
    // Reading from 5 gives "56789"; the return to 0 after it is a move a bare pipe cannot make.
    EXPECT_EQ(content_from(stream, bytes.size() / 2), bytes.substr(bytes.size() / 2));
    EXPECT_EQ(content_from(stream, 0), bytes);
    std::fclose(stream);
  }
}

TEST(OpenSource, PipeLargerThanTheFormatAllowsIsRefused) {
  // Eleven bytes, one more than the limit.
  FilledPipe source("0123456789A");
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    open_source(source.name.c_str(), false, kTenBytes);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, EXIT_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TESTPROG: File error on '" + source.name + "': larger than a test file can be (10 bytes)\n");
}

TEST(OpenSource, RegularFileIsReadWhereItIs) {
  TempDir dir;
  write_file(dir.file("a"), std::string(50, 'x'));  // more than the limit: a file is not copied
  FILE* stream = open_source(dir.file("a").c_str(), false, kTenBytes);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(content_from(stream, 45), "xxxxx");
  std::fclose(stream);
}

}  // namespace
