// The walk over the entries of a register file, run as the program: the end
// of the file, gaps between blocks, and files that end too early.
#include <gtest/gtest.h>

#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

RegisterEntryFields entry(const char* name, int words) {
  RegisterEntryFields fields;
  fields.name = name;
  fields.real = peak_words(words, words / 3, 1500);
  return fields;
}

std::vector<unsigned char> with_tail(std::vector<unsigned char> bytes, size_t stray) {
  bytes.resize(bytes.size() + stray, 0x11);
  return bytes;
}

std::vector<unsigned char> cut(std::vector<unsigned char> bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

struct WalkCase {
  const char* what;
  std::vector<unsigned char> source;
  int status;
  std::vector<std::string> files;  // in the directory after the run, the source included
  const char* err_starts;
};

TEST(EntryWalk, EndsAndErrors) {
  const std::vector<unsigned char> two = build_register_file({entry("1", 401), entry("2", 100)});
  const size_t second_entry = 30 + 182 + 4 * 401;
  const WalkCase cases[] = {
      {"empty file", {}, 0, {"src.dat"}, ""},
      {"29 stray bytes", with_tail(two, 29), 0, {"1.DAT", "2.DAT", "src.dat"}, ""},
      {"30 stray bytes", with_tail(two, 30), 1, {"1.DAT", "2.DAT", "src.dat"}, "10TONQX: File error on 'src.dat': "},
      {"cut in the graph block", cut(two, 4 * 100 + 24), 1, {"1.DAT", "src.dat"}, "10TONQX: File error on 'src.dat': "},
      {"cut in the real words", cut(two, 2 * 100 + 2), 1, {"1.DAT", "src.dat"}, "10TONQX: File error on 'src.dat': "},
      {"cut in the imaginary words", cut(two, 2), 1, {"1.DAT", "src.dat"}, "10TONQX: File error on 'src.dat': "},
      {"cut in the first file header", std::vector<unsigned char>(two.begin(), two.begin() + 29), 0, {"src.dat"}, ""},
      {"second header cut", std::vector<unsigned char>(two.begin(), two.begin() + second_entry + 10), 0, {"1.DAT", "src.dat"}, ""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), c.source));
    const ProgramRun result = run_program({"src.dat"}, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.substr(0, std::string(c.err_starts).size()), c.err_starts);
    EXPECT_EQ(result.err.find('\n'), result.err.empty() ? std::string::npos : result.err.size() - 1);
    EXPECT_EQ(dir.names(), c.files);
  }
}

TEST(EntryWalk, GapsBetweenBlocksAreSkipped) {
  RegisterEntryFields direct = entry("1", 401);
  RegisterEntryFields spaced = direct;
  spaced.header_size = 64;
  spaced.graph_size = 300;
  RegisterEntryFields next = entry("2", 50);
  TempDir a, b;
  ASSERT_TRUE(write_bytes(a.file("src.dat"), build_register_file({direct, next})));
  ASSERT_TRUE(write_bytes(b.file("src.dat"), build_register_file({spaced, next})));
  ASSERT_EQ(run_program({"src.dat"}, a.path()).status, 0);
  ASSERT_EQ(run_program({"src.dat"}, b.path()).status, 0);
  EXPECT_EQ(read_file(a.file("1.DAT")), read_file(b.file("1.DAT")));
  EXPECT_EQ(read_file(a.file("2.DAT")), read_file(b.file("2.DAT")));
}

TEST(EntryWalk, SizesThatLeadBackAreRefused) {
  // No words and a graph_size of -30 would bring the walk back to this entry forever.
  RegisterEntryFields fields = entry("1", 0);
  fields.process = 8;
  std::vector<unsigned char> bytes = build_register_file({fields});
  const int16_t back = -30;
  bytes[28] = static_cast<unsigned char>(back & 0xFF);
  bytes[29] = static_cast<unsigned char>((back >> 8) & 0xFF);
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), bytes));
  const ProgramRun result = run_program({"/O", "src.dat"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "10TONQX: Entry '1.W01' in 'src.dat' ends before it begins\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"src.dat"});
}

TEST(EntryWalk, NegativeHeaderSizeIsAFileError) {
  RegisterEntryFields fields = entry("1", 4);
  std::vector<unsigned char> bytes = build_register_file({fields});
  bytes[16] = 0xF0;  // header_size -16: before the start of the file
  bytes[17] = 0xFF;
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("src.dat"), bytes));
  const ProgramRun result = run_program({"src.dat"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.substr(0, 35), "10TONQX: File error on 'src.dat': I");
}

}  // namespace
