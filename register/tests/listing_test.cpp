// The /H and /A listing, run as the program: one golden listing of a small
// entry, and the order of listing and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

// A time record of four words whose fields exercise every number format.
RegisterEntryFields small_entry() {
  RegisterEntryFields s;
  s.name = "7";
  s.extension = "W01";
  s.data_size = 16;
  s.round_tab = 0x12345678;
  s.title = 0xABCD1234;
  s.coordinate = 0x3c;
  s.process = 8;
  s.xf = 1e-5;
  s.xo = -0.5;
  s.xunit = "s";
  s.yf = 0.001;
  s.yo = 1234.56;
  s.yunit = "g";
  s.center_frequency = -2.5e10f;
  s.eu_scale_factor_1 = 0.5f;
  s.unit_1 = 1;
  s.average_number = 64;
  s.delay_1 = -5;
  s.span = 3;
  s.average_type = 2;
  s.range_1 = 3;
  s.range_2 = 12;
  s.window_type = 2;
  s.coupling_1 = 1;
  s.overload_2 = 2;
  s.force_length = 33;
  s.exp_factor = 7;
  s.weighting = 3;
  s.real = {0, 1000, -1000, 32767};
  return s;
}

std::string golden(const char* name) {
  std::ifstream in(std::string(REGISTER_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// After a deliberate change of the listing, REGISTER_SAVE_LISTING=<file> writes
// the new listing there, to be checked by eye and copied over the golden file.
TEST(Listing, GoldenListingOfASmallEntry) {
  TempDir dir;
  ASSERT_TRUE(write_bytes(dir.file("small.dat"), build_register_file({small_entry()})));
  const ProgramRun result = run_program({"/A", "small.dat"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  if (const char* save = std::getenv("REGISTER_SAVE_LISTING")) std::ofstream(save, std::ios::binary) << result.out;
  EXPECT_EQ(result.out, golden("small_entry.txt"));
}

TEST(Listing, HeadersAloneAndDataLines) {
  TempDir dir;
  RegisterEntryFields octave;
  octave.process = 128;
  octave.span = 3;
  octave.real.assign(12, 100);
  octave.imag.assign(12, 1);
  ASSERT_TRUE(write_bytes(dir.file("o.dat"), build_register_file({octave})));
  const ProgramRun headers = run_program({"/H", "o.dat"}, dir.path());
  EXPECT_EQ(headers.out.find("Data Values"), std::string::npos);
  EXPECT_NE(headers.out.find("\n\nState Information\n\tread size: 24\n"), std::string::npos);

  const ProgramRun data = run_program({"/O", "/H", "/A", "o.dat"}, dir.path());
  const size_t title = data.out.find("\nData Values\n");
  ASSERT_NE(title, std::string::npos);
  std::istringstream lines(data.out.substr(title + 13));
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) values.push_back(line);
  ASSERT_EQ(values.size(), 12u);
  EXPECT_EQ(values[0], "\t 2.000000e-002  1.414214e-003");
  EXPECT_EQ(values[11], "\t 2.000000e-002  0.000000e+000");  // the extra band, written whole
}

TEST(Listing, HeadersComeBeforeTheErrors) {
  TempDir dir;
  RegisterEntryFields fields;
  fields.real = {1, 2, 3};
  std::vector<unsigned char> bytes = build_register_file({fields});
  ASSERT_TRUE(write_bytes(dir.file("whole.dat"), bytes));
  ASSERT_TRUE(write_bytes(dir.file("1.DAT"), {'x'}));
  const ProgramRun exists = run_program({"/H", "whole.dat"}, dir.path());
  EXPECT_EQ(exists.err, "10TONQX: File '1.DAT' exists\n");
  EXPECT_NE(exists.out.find("\tzoom mode: 0\n"), std::string::npos);

  bytes.resize(100);  // ends inside the graph block
  ASSERT_TRUE(write_bytes(dir.file("cut.dat"), bytes));
  const ProgramRun cut = run_program({"/H", "cut.dat"}, dir.path());
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out.substr(0, 28), "\nFile 'cut.dat'\n\nFile Header");
  EXPECT_NE(cut.out.find("\tgraph size: 0xb6\n"), std::string::npos);
  EXPECT_EQ(cut.out.find("Graph Header"), std::string::npos);
}

}  // namespace
