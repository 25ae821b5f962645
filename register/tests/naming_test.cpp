// Entry names, scan numbers and output names.
#include <gtest/gtest.h>

#include <string>

#include "register/entry.h"
#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

struct NameCase {
  std::string name;
  std::string extension;
  const char* entry_name;
  int scan;
  const char* output;  // null: refused
};

TEST(EntryNaming, NamesScansAndOutputNames) {
  using std::string_literals::operator""s;
  const NameCase cases[] = {
      {"1", "W01", "1.W01", 1, "1.DAT"},
      {"1", "W02", "1.W02", 2, "1.DAT"},
      {"12", "W01", "12.W01", 1, "12.DAT"},
      {"1234567", "W99", "1234567.W99", 99, "1234567.DAT"},
      {"4", "ABC", "4.ABC", 1, "4.DAT"},
      {"1", "DAT", "1.DAT", 1, "1.DAT"},
      {"1", "w01", "1.w01", 1, "1.DAT"},
      {"1", "", "1.", 1, "1.DAT"},
      {"12", "", "12.", 1, "12.DAT"},
      {"1", "W1A", "1.W1A", 1, "1.DAT"},
      {"1", "W2X", "1.W2X", 2, "1.DAT"},
      {"1", "WAB", "1.WAB", 0, "1.DAT"},
      {"1", "W+2", "1.W+2", 0, "1.DAT"},
      {"1", "W00", "1.W00", 0, "1.DAT"},
      {"1", "W 2", "1.W2", 1, "1.DAT"},
      {" 1 2", "W03", "12.W03", 3, "12.DAT"},
      {"1\0"
       "2"s,
       "W02", "1", 1, "1.DAT"},  // a NUL ends the name
      {"", "W01", ".W01", 1, nullptr},
      {"../x", "W01", "../x.W01", 1, nullptr},
      {"a/b", "W01", "a/b.W01", 1, nullptr},
      {"a\\b", "W01", "a\\b.W01", 1, nullptr},
      {"\x01", "W01", "\x01.W01", 1, nullptr},
      {"1\x7f", "W01", "1\x7f.W01", 1, nullptr},
      {"\0"
       "1"s,
       "W01", "", 1, nullptr},
      {"..", "", "...", 1, "...DAT"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE("name '" + c.name + "' extension '" + c.extension + "'");
    RegisterEntryFields fields;
    fields.name = c.name;
    fields.extension = c.extension;
    const std::vector<unsigned char> bytes = build_register_entry(fields);
    RegisterFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    char entry_name[REGISTER_ENTRY_NAME_SIZE];
    build_entry_name(header, entry_name);
    EXPECT_STREQ(entry_name, c.entry_name);
    EXPECT_EQ(scan_number(entry_name), c.scan);
    char output[REGISTER_OUTPUT_NAME_SIZE];
    const bool named = register_output_name(header, output);
    EXPECT_EQ(named, c.output != nullptr);
    if (named && c.output != nullptr) {
      EXPECT_STREQ(output, c.output);
    }
  }
}

TEST(EntryNaming, ErrorLinesShowControlBytesEscaped) {
  char shown[REGISTER_MESSAGE_NAME_SIZE];
  EXPECT_STREQ(message_name("1.W01", shown), "1.W01");
  EXPECT_STREQ(message_name("a\nb\r.\x7f\xfe", shown), "a\\x0ab\\x0d.\\x7f\\xfe");
  const char full[REGISTER_ENTRY_NAME_SIZE] = {1, 2, 3, 4, 5, 6, 7, '.', 8, 9, 10, 0};
  EXPECT_EQ(std::string(message_name(full, shown)).size(), 4u * 10 + 1);
}

TEST(EntryNaming, ValuesPerPoint) {
  const struct {
    uint8_t process;
    std::vector<int16_t> imag;
    int values;
  } cases[] = {
      {0, {0, 0, 0}, 1},
      {0, {0, 0, 5}, 2},
      {2, {7, 7, 7}, 1},
      {4, {-1, 0, 0}, 1},
      {8, {0, 1, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.process);
    RegisterEntryFields fields;
    fields.process = c.process;
    fields.real = {1, 2, 3};
    fields.imag = c.imag;
    LoadedEntry loaded(fields);
    EXPECT_EQ(loaded.values, c.values);
  }
}

}  // namespace
