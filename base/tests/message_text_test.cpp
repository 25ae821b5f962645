/*
 * Checks through one table that printable_text passes ordinary text and well-formed UTF-8 through
 * unchanged, and turns control characters and malformed UTF-8 into \x escapes.
 */
#include "base/message_text.h"

#include <gtest/gtest.h>

namespace {

using base::printable_text;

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

}  // namespace
