#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::printable_text;
using base::spreadsheet_text;

// Escaping goes byte by byte: NEL is well-formed UTF-8 but a control character, so both its bytes
// are escaped.
TEST(PrintableText, ShowsWhatATerminalWouldNotShowAsItself) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain-name_1.DAT", "plain-name_1.DAT"},
      {"a\nb\rc\td\x1b[2J", "a\\x0ab\\x0dc\\x09d\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {"Me\xc3\x9f" "datei \xe2\x82\xac \xf0\x9f\x98\x80", "Me\xc3\x9f" "datei \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\xc2\\x85 \\xc2\\x9b"},            // NEL and CSI as UTF-8
      {"raw \x9b", "raw \\x9b"},                                      // a lone C1 byte
      {"cut \xe2\x82", "cut \\xe2\\x82"},                             // a sequence cut short
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The escaped form labels the case, as the raw text could clear the terminal (ESC [2J).
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable_text(c.text), c.shown);
  }
}

// A cell that a spreadsheet would run as a formula is taken as text instead.
TEST(SpreadsheetText, FormulasAreNeutralisedAndOtherTextsKept) {
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"=HYPERLINK(1).trc", "'=HYPERLINK(1).trc"}, {"+1", "'+1"}, {"-2", "'-2"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"}, {"\rx", "'\rx"}, {"run=1.trc", "run=1.trc"}, {"'quoted", "'quoted"}, {"", ""},
      {std::string("\0=", 2), std::string("\0=", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spreadsheet_text(c.text), c.cell);
  }
}

}  // namespace
