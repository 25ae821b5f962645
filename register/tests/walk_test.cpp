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
  std::string err;
};

TEST(EntryWalk, EndsAndErrors) {
  // Entry 1 of 401 words at 0, entry 2 of 100 words at 1816: its graph block
  // at 1846, its real words at 2028, its imaginary words at 2228.
  const std::vector<unsigned char> two = build_register_file({entry("1", 401), entry("2", 100)});
  const size_t second_entry = 30 + 182 + 4 * 401;
  const std::string error = "10TONQX: File error on 'src.dat': ";
  const std::string stray_name = "\\x11\\x11\\x11\\x11\\x11\\x11\\x11.\\x11\\x11\\x11";
  const WalkCase cases[] = {
      {"empty file", {}, 1, {"src.dat"}, error + "the file is empty\n"},
      {"29 stray bytes", with_tail(two, 29), 0, {"1.DAT", "2.DAT", "src.dat"}, ""},
      {"30 stray bytes", with_tail(two, 30), 1, {"1.DAT", "2.DAT", "src.dat"},
       // the stray bytes' header size is 0x1111
       error + "unexpected end of file in the graph block of entry '" + stray_name + "' at offset 6797\n"},
      {"cut in the graph block", cut(two, 4 * 100 + 24), 1, {"1.DAT", "src.dat"}, error + "unexpected end of file in the graph block of entry '2.W01' at offset 1846\n"},
      {"cut in the real words", cut(two, 2 * 100 + 2), 1, {"1.DAT", "src.dat"}, error + "unexpected end of file in the real words of entry '2.W01' at offset 2028\n"},
      {"cut in the imaginary words", cut(two, 2), 1, {"1.DAT", "src.dat"}, error + "unexpected end of file in the imaginary words of entry '2.W01' at offset 2228\n"},
      {"cut in the first file header", std::vector<unsigned char>(two.begin(), two.begin() + 29), 1, {"src.dat"}, error + "no complete entry: 29 bytes, fewer than the 30 of an entry's file header\n"},
      {"second header cut", std::vector<unsigned char>(two.begin(), two.begin() + second_entry + 10), 0, {"1.DAT", "src.dat"}, ""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), c.source));
    const ProgramRun result = run_program({"src.dat"}, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.names(), c.files);
  }
}

std::vector<unsigned char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Files of the other kinds are named for what they start like; nothing is
// listed or written. A register file whose first bytes look like text where
// text can stand (name, extension, time and date) is converted.
TEST(EntryWalk, OtherKindsOfFileAreNotRegisterFiles) {
  const std::string error = "10TONQX: File error on 'src.dat': not a register file: it starts ";
  std::string nqx("\x42\x00\x00\x0A\x00\x00\x00\x40", 8);
  nqx.resize(400, '\0');
  std::string trace("\x00\x01\x05\x01\x00\x01\x00\x00\x00\x04\x00\x00\x00\x00\x00\x10", 16);
  trace.resize(600, '\0');
  RegisterEntryFields texty = entry("12", 40);
  texty.extension = "DAT";
  texty.time_date[0] = 13;  // \r
  texty.time_date[1] = 10;  // \n
  texty.time_date[2] = 32;  // a blank
  texty.time_date[3] = 9;   // \t
  texty.time_date[4] = 10;
  texty.time_date[5] = 45;  // "-"
  const WalkCase cases[] = {
      {"NQX file", bytes_of(nqx), 1, {"src.dat"}, error + "like an NQX file\n"},
      {"binary trace", bytes_of(trace), 1, {"src.dat"}, error + "like a binary trace file\n"},
      {"text-form trace", bytes_of("    1\r\n 1282\r\n    2\r\n    0\r\n 262144\r\n 0\r\n"), 1, {"src.dat"},
       error + "like a text-form trace file\n"},
      {"text", bytes_of("Measurements of 12 May, run 3: see the folder.\n"), 1, {"src.dat"}, error + "with text\n"},
      {"short text", bytes_of("ok\n"), 1, {"src.dat"}, error + "with text\n"},
      {"register file with text where text may stand", build_register_file({texty}), 0, {"12.DAT", "src.dat"}, ""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir.file("src.dat"), c.source));
    const ProgramRun result = run_program({"/H", "src.dat"}, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.status != 0) {
      EXPECT_EQ(result.out, "\nFile 'src.dat'\n");
    }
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
  EXPECT_EQ(read_bytes(a.file("1.DAT")), read_bytes(b.file("1.DAT")));
  EXPECT_EQ(read_bytes(a.file("2.DAT")), read_bytes(b.file("2.DAT")));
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
  EXPECT_EQ(result.err,
            "10TONQX: File error on 'src.dat': the graph block of entry '1.W01' at offset -16 lies before the start of "
            "the file\n");
}

}  // namespace
