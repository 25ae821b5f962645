#include "nqx/fixture/fixture_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/testing/files.h"
#include "frame/testing/temp_dir.h"

namespace {

fixture::Tool tool_on(std::vector<const char*> words) {
  words.insert(words.begin(), "t");
  return fixture::Tool("t", "[--seeds] DIR", static_cast<int>(words.size()), const_cast<char**>(words.data()));
}

// A command line the tool does not take ends it with its usage line.
TEST(FixtureTool, CommandLines) {
  EXPECT_EQ(tool_on({"a"}).argument(), "a");
  fixture::Tool flagged = tool_on({"--seeds", "a"});
  EXPECT_TRUE(flagged.take_flag("--seeds"));
  EXPECT_EQ(flagged.argument(), "a");
  EXPECT_EQ(tool_on({"a", "2", "3"}).number("32767", 1, 32767), 32767);
  const std::vector<std::vector<const char*>> refused = {{}, {"a", "b"}, {"--seeds"}};
  for (const auto& words : refused) {
    fixture::Tool tool = tool_on(words);
    tool.take_flag("--seeds");
    EXPECT_EXIT(tool.argument(), testing::ExitedWithCode(2), "^usage: t \\[--seeds\\] DIR\n$");
  }
  for (const char* number : {"x", "", "2x", "0", "32768", "99999999999999999999"}) {
    EXPECT_EXIT(tool_on({"a"}).number(number, 1, 32767), testing::ExitedWithCode(2), "^usage: t");
  }
}

// A file is written whole, replacing one of its name; one that cannot be
// written ends the tool with one line that says why, the file of its name as
// it was and nothing of it left behind.
TEST(FixtureTool, FilesAreWrittenWholeOrNotAtAll) {
  const frame::TempDir dir;
  const fixture::Tool tool = tool_on({"a"});
  frame::write_file(dir.file("f"), std::string("old"));
  tool.write(dir.file("f"), std::string("new"));
  EXPECT_EQ(frame::read_file(dir.file("f")), "new");

  EXPECT_EXIT(tool.write(dir.file("none/f"), std::string("x")), testing::ExitedWithCode(1),
              "^t: File open of '.*/none/f' failed: No such file or directory\n$");
  EXPECT_EXIT(tool.write_in_pieces(dir.file("f"),
                                   [](fixture::FileWriter& file) {
                                     file.write(std::string("half"));
                                     file.extend_to(-1);
                                   }),
              testing::ExitedWithCode(1), "^t: File write of '.*/f' failed: Invalid argument\n$");
  EXPECT_EXIT(tool.write("/dev/full", std::string("x")), testing::ExitedWithCode(1),
              "^t: File write of '/dev/full' failed: No space left on device\n$");
  EXPECT_EQ(frame::read_file(dir.file("f")), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});

  tool.make_folder(dir.file("d"));
  tool.make_folder(dir.file("d"));
  EXPECT_EXIT(tool.make_folder(dir.file("f")), testing::ExitedWithCode(1), "^t: File error on '.*/f': File exists\n$");
}

}  // namespace
