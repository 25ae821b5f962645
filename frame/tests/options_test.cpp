#include "frame/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/tests/test_program.h"

using namespace frame;

namespace {

// One scan over a command line: each result as "C" (option), "C=arg", "0:text"
// (positional), "0" (positional without text), ending with "-1".
std::vector<std::string> scan(std::vector<const char*> words, const char* letters) {
  words.insert(words.begin(), "TESTPROG");
  OptionScan scanner;
  std::vector<std::string> results;
  for (;;) {
    const int16_t c = get_option(&scanner, static_cast<int>(words.size()), words.data(), letters);
    if (c == -1) {
      results.push_back("-1");
      return results;
    }
    std::string item = c == 0 ? "0" : std::string(1, static_cast<char>(c));
    if (scanner.argument != nullptr) item += (c == 0 ? ":" : "=") + std::string(scanner.argument);
    results.push_back(item);
  }
}

struct ScanCase {
  std::vector<const char*> words;
  std::vector<std::string> expected;
};

TEST(GetOption, CommandLines) {
  const char* letters = "?UOHAP:";
  const ScanCase cases[] = {
      {{}, {"-1"}},
      {{"/h", "/H", "-h", "-H", "/?"}, {"H", "H", "H", "H", "?", "-1"}},
      {{"/x"}, {"X", "-1"}},
      {{"/"}, {"0", "-1"}},
      {{"-"}, {"0", "-1"}},
      {{"/Habc"}, {"H", "-1"}},
      {{"a.dat", "/O", "b.nqx"}, {"0:a.dat", "O", "0:b.nqx", "-1"}},
      {{"/P:0,1,2"}, {"P=0,1,2", "-1"}},
      {{"/P=0,1,2"}, {"P=0,1,2", "-1"}},
      {{"/P0,1,2"}, {"P=0,1,2", "-1"}},
      {{"/p", "0,1,2"}, {"P=0,1,2", "-1"}},
      {{"/P", ":0,1,2"}, {"P=0,1,2", "-1"}},
      {{"/P", "::0"}, {"P=:0", "-1"}},
      {{"/P", "/H"}, {"P=/H", "-1"}},
      {{"/P"}, {"-1"}},
      {{"/P", "--"}, {"P=--", "-1"}},
      // "--" ends option scanning and is not returned.
      {{"--", "/abs/path", "-x", "--"}, {"0:/abs/path", "0:-x", "0:--", "-1"}},
      {{"/H", "--"}, {"H", "-1"}},
      {{"--"}, {"-1"}},
      {{"a", "--", "/O"}, {"0:a", "0:/O", "-1"}},
      {{"---"}, {"-", "-1"}},
  };
  for (const ScanCase& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(w) + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(scan(c.words, letters), c.expected);
  }
}

TEST(GetOption, SemicolonTakesOnlyAnAttachedArgument) {
  EXPECT_EQ(scan({"/Kvalue", "/K", "next"}, "K;"),
            (std::vector<std::string>{"K=value", "K", "0:next", "-1"}));
}

TEST(GetOption, OptionCharacterIsAnUnsignedByte) {
  const char high[] = {'/', static_cast<char>(0xFF), '\0'};
  const char* words[] = {"TESTPROG", high};
  OptionScan scanner;
  EXPECT_EQ(get_option(&scanner, 2, words, "?UOHA"), 0xFF);
}

TEST(GetOption, RevisionQueryPrintsAndFinishes) {
  const char* words[] = {"TESTPROG", "/H", "-$"};
  OptionScan scanner;
  EXPECT_EQ(get_option(&scanner, 3, words, "?UOHA"), 'H');
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    get_option(&scanner, 3, words, "?UOHA");
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, EXIT_FINISHED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TESTPROG revision B.00.01\n");
}

TEST(GetOption, RescanStartsAgain) {
  const char* words[] = {"TESTPROG", "--", "a"};
  OptionScan scanner;
  EXPECT_EQ(rescan_options(&scanner, 3, words), 0);
  EXPECT_EQ(scanner.index, 0);
  EXPECT_EQ(get_option(&scanner, 3, words, ""), 0);
  EXPECT_STREQ(scanner.argument, "a");
}

int usage_status(int status, std::string* output) {
  testing::internal::CaptureStdout();
  int seen = -1;
  try {
    show_usage(status);
  } catch (const ProgramExit& e) {
    seen = e.status;
  }
  *output = testing::internal::GetCapturedStdout();
  return seen;
}

TEST(Usage, PrintsLinesAndBannerThenEndsWithTheGivenStatus) {
  std::string output;
  EXPECT_EQ(usage_status(EXIT_USAGE, &output), EXIT_USAGE);
  EXPECT_EQ(output,
            "\nTESTPROG <sfile> <dfile> [/U]\n\n"
            "  <sfile>      Input file\n"
            "\nB.00.01, Copyright (c) KV 1991. All rights reserved.\n");
  EXPECT_EQ(usage_status(EXIT_FINISHED, &output), EXIT_FINISHED);
}

TEST(Banner, NamesTheRevisionAndTheMaker) {
  char buffer[80];
  EXPECT_STREQ(format_banner(buffer), "B.00.01, Copyright (c) KV 1991. All rights reserved.");
  EXPECT_STREQ(revision_string(), "B.00.01");
}

}  // namespace
