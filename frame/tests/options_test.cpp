/*
 * Feeds command lines to the option scanner and checks what each word becomes: an option, an
 * option with its argument, a positional word, a query or a refusal. scan() drives get_option with
 * letters chosen by the test, while scan_to_end() drives next_option under the program in force
 * and records how the run ended. The OptionScan carries the position from one call to the next.
 * Queries, refusals and usage end a run by throwing ProgramExit, which the tests catch to read its
 * status. The closing tests check the usage and banner texts.
 */
#include "frame/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version/nqx_version.h"

#include "frame/tests/test_program.h"

using namespace frame;

namespace {

// One scan over a command line: each result as "C" (option), "C=arg", "0:text"
// (positional), "0" (positional without text), ending with "-1".
std::vector<std::string> scan(std::vector<const char*> words, const char* letters) {
  // The scanner expects the program's name as word 0, as in main's argv, and does not return it.
  words.insert(words.begin(), "TESTPROG");
  OptionScan scanner;
  std::vector<std::string> results;
  for (;;) {
    const int16_t c = get_option(&scanner, static_cast<int>(words.size()), words.data(), letters);
    if (c == -1) {
      results.push_back("-1");
      return results;
    }
    // 0 marks a positional word, whose text is in scanner.argument. That pointer is null for a
    // lone "/", which therefore gives a bare "0".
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
  // The colon gives P an argument; the other letters take none, so /Habc yields H and the rest of
  // the word is dropped. A letter not listed, such as x, is still returned, in upper case.
  const char* letters = "?UOHAP:";
  // One ":" or "=" before an argument is removed, so /P followed by "::0" gives ":0". When nothing
  // is attached, P takes the next word whatever it looks like, even "/H" or "--"; with no next
  // word the scan ends with -1. A second "/" makes a path only of a word that begins with "/":
  // "/P:/x" is positional, but "-x/y" is the option X.
  const ScanCase cases[] = {
      {{}, {"-1"}},
      {{"/h", "/H", "-h", "-H", "/?"}, {"H", "H", "H", "H", "?", "-1"}},
      {{"/x"}, {"X", "-1"}},
      {{"/"}, {"0", "-1"}},
      {{"-"}, {"0:-", "-1"}},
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
      // A word that begins with "/" and holds a further "/" is an absolute path.
      {{"/usr/share/a.trc", "/data/run1/x.nqx"}, {"0:/usr/share/a.trc", "0:/data/run1/x.nqx", "-1"}},
      {{"/O", "/home/me/x.trc", "/H"}, {"O", "0:/home/me/x.trc", "H", "-1"}},
      {{"//", "/Habc/", "/P/x"}, {"0://", "0:/Habc/", "0:/P/x", "-1"}},
      {{"/P", "/data/x"}, {"P=/data/x", "-1"}},
      {{"/P:/x"}, {"0:/P:/x", "-1"}},
      {{"-x/y", "/home"}, {"X", "H", "-1"}},
      {{"-", "--", "-"}, {"0:-", "0:-", "-1"}},
  };
  for (const ScanCase& c : cases) {
    std::string line;
    // The joined words show in a failure which command line it was.
    for (const char* w : c.words) line += std::string(w) + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(scan(c.words, letters), c.expected);
  }
}

TEST(GetOption, SemicolonTakesOnlyAnAttachedArgument) {
  // The first /K has "value" attached. The second has nothing attached, so "next" is left as a
  // positional word, where a colon would have taken it as the argument.
  EXPECT_EQ(scan({"/Kvalue", "/K", "next"}, "K;"),
            (std::vector<std::string>{"K=value", "K", "0:next", "-1"}));
}

TEST(GetOption, OptionCharacterIsAnUnsignedByte) {
  // Read as a signed char this byte would be -1, the value that ends a scan; the expected result
  // is 255.
  const char high[] = {'/', static_cast<char>(0xFF), '\0'};
  const char* words[] = {"TESTPROG", high};
  OptionScan scanner;
  EXPECT_EQ(get_option(&scanner, 2, words, "?UOHA"), 0xFF);
}

TEST(GetOption, RevisionQueryPrintsAndFinishes) {
  // /H stands first to show that the query acts only when the scan reaches its word.
  const char* words[] = {"TESTPROG", "/H", "-$"};
  OptionScan scanner;
  EXPECT_EQ(get_option(&scanner, 3, words, "?UOHA"), 'H');
  testing::internal::CaptureStdout();
  // Remains -1 if the query returns like an ordinary option.
  int status = -1;
  try {
    get_option(&scanner, 3, words, "?UOHA");
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, EXIT_FINISHED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TESTPROG revision B.00.01\n");
}

// What ends a run while the options are scanned: its status and output.
struct Ending {
  // -1 means that the scan came to its end without a ProgramExit.
  int status = -1;
  std::string out;
  std::string err;
};

Ending scan_to_end(std::vector<const char*> words) {
  words.insert(words.begin(), "TESTPROG");
  OptionScan scan;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Ending ending;
  try {
    int16_t c;
    // No letters are passed here; the tests choose them by putting a program with an option table
    // in force first.
    while ((c = next_option(&scan, static_cast<int>(words.size()), words.data())) != -1) {
      // Plays the part of a program that knows just H and P and refuses any other letter.
      if (c != 0 && c != 'H' && c != 'P') unknown_option(scan, c);
    }
  } catch (const ProgramExit& e) {
    ending.status = e.status;
  }
  // Collected after the catch, so both captures are closed whichever way the scan ended.
  ending.out = testing::internal::GetCapturedStdout();
  ending.err = testing::internal::GetCapturedStderr();
  return ending;
}

// The third text appears in the help as what the name "-" stands for.
const NameEntry kTableNames[] = {{"<in>", "Input file", "standard input", {}}};
// A ':' gives the option an argument, shown in the usage by the third member. The entry for '?'
// has no help text: it is among the letters but not in the usage.
const OptionEntry kTableOptions[] = {
    {'?', '\0', nullptr, nullptr, {}},
    {'H', '\0', nullptr, "Print headers", {}},
    {'P', ':', "<c,p>", "Set a point", {}},
};
const char* const kTableDescription[] = {"\nTests the frame."};
const OptionTable kTable = {kTableNames, kTableOptions, kTableDescription};
// There is no usage list here, so the usage lines come from the table.
const Program kTableProgram = {"TABLEPROG", nullptr, 1991, "TABLEPROG revision B.00.01", &kTable};

TEST(OptionTable, GivesLettersUsageAndHelp) {
  const ProgramScope scope(kTableProgram);
  // Letters are joined in table order, each followed by its mark if it has one: '?', 'H', then
  // "P:".
  EXPECT_EQ(option_letters(kTable), "?HP:");
  // The line end inside the first string makes the blank line below the synopsis when the help is
  // printed, and the one that opens the description does the same above it.
  EXPECT_EQ(usage_lines(), (std::vector<std::string>{"<in> [/H] [/P:<c,p>]\n", "  <in>         Input file",
                                                      "  /H           Print headers", "  /P:<c,p>     Set a point",
                                                      "\nTests the frame."}));
  // /H passes as an ordinary option, then --help ends the run. /x is never reached, or the status
  // would be EXIT_USAGE.
  const Ending help = scan_to_end({"/H", "--help", "/x"});
  EXPECT_EQ(help.status, EXIT_FINISHED);
  EXPECT_EQ(help.out,
            "\nTABLEPROG <in> [/H] [/P:<c,p>]\n\n  <in>         Input file\n  /H           Print headers\n"
            "  /P:<c,p>     Set a point\n\nTests the frame.\n\n"
            "A word that begins with / and holds a further / is a file name wherever it\n"
            "stands (/data/run1/a.trc); any other word that begins with / or -, but -\n"
            "alone, is an option, and every word after -- is a file name.\n"
            "The name - stands for standard input as <in>.\n"
            "--help shows this text, --version the program's version.\n"
            "\nB.00.01, Copyright (c) KV 1991. All rights reserved.\n");
}

// How a scan ends on queries and on words that cannot be taken.
TEST(OptionTable, QueriesAndRefusals) {
  const ProgramScope scope(kTableProgram);
  // A one-letter word such as /x gets the short message, while a longer one is quoted whole with
  // the hint about "--". A missing value is reported with the option as typed, so "-p" stays in
  // lower case. After a leading "--" even --help is a file name, and the status stays -1.
  const struct Case {
    std::vector<const char*> words;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--version", "/x"}, EXIT_FINISHED, "TABLEPROG revision B.00.01 (nqx " NQX_PACKAGE_VERSION ")\n", ""},
      {{"/$", "--version"}, EXIT_FINISHED, "TABLEPROG revision B.00.01\n", ""},
      {{"/x"}, EXIT_USAGE, "", "TABLEPROG: Unknown option 'X'\n"},
      {{"/xyz"}, EXIT_USAGE, "",
       "TABLEPROG: Unknown option 'X' in '/xyz' (put -- before a file name that begins with / or -)\n"},
      {{"-1.trc"}, EXIT_USAGE, "",
       "TABLEPROG: Unknown option '1' in '-1.trc' (put -- before a file name that begins with / or -)\n"},
      {{"--helpme"}, EXIT_USAGE, "",
       "TABLEPROG: Unknown option '--helpme' (put -- before a file name that begins with / or -)\n"},
      {{"a", "/P"}, EXIT_USAGE, "", "TABLEPROG: Option '/P' needs a value: /P:<c,p>\n"},
      {{"-p"}, EXIT_USAGE, "", "TABLEPROG: Option '-p' needs a value: /P:<c,p>\n"},
      // "--" as the argument of /P does not end the options.
      {{"/P", "--", "--version"}, EXIT_FINISHED, "TABLEPROG revision B.00.01 (nqx " NQX_PACKAGE_VERSION ")\n", ""},
      {{"--", "--help", "/x", "--version"}, -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Ending ending = scan_to_end(c.words);
    EXPECT_EQ(ending.status, c.status);
    EXPECT_EQ(ending.out, c.out);
    EXPECT_EQ(ending.err, c.err);
  }
}

TEST(GetOption, RescanStartsAgain) {
  // "--" is passed over within the call, so the first result is already the word after it.
  const char* words[] = {"TESTPROG", "--", "a"};
  OptionScan scanner;
  EXPECT_EQ(rescan_options(&scanner, 3, words), 0);
  EXPECT_EQ(scanner.index, 0);
  EXPECT_EQ(get_option(&scanner, 3, words, ""), 0);
  EXPECT_STREQ(scanner.argument, "a");
}

// Returns the status show_usage threw, or -1 if it came back, and hands over the printed text
// through output.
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
  // The status is the caller's choice: the same usage serves a mistake and a request for help.
  EXPECT_EQ(usage_status(EXIT_FINISHED, &output), EXIT_FINISHED);
}

TEST(Banner, NamesTheRevisionAndTheMaker) {
  char buffer[80];
  // The banner takes 52 characters and a null of the 80 bytes.
  EXPECT_STREQ(format_banner(buffer), "B.00.01, Copyright (c) KV 1991. All rights reserved.");
  // Just the number, without the name and the word "revision" that the -$ query prints before it.
  EXPECT_STREQ(revision_string(), "B.00.01");
}

}  // namespace
