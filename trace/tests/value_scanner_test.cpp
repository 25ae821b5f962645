// The text-form value scanner against fscanf(stream, "%f", ...) and "%lf" in
// the "C" locale, which it replaces: on every input both must succeed or fail
// together and, after each number, give the same bits and the same position.
#include "trace/value_scanner.h"

using trace::TextValueInput;
using trace::read_text_double;
using trace::scan_text_float;
using trace::start_text_values;

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

struct Scan {
  int status;  // 1 for a number, 0 otherwise
  uint64_t bits;
  long position;  // characters consumed from the start, after a number
};

// What is read: floats from blocks (the values) or doubles straight from
// the stream (the header fields).
enum class Kind { floats, doubles };

FILE* open_text(const std::string& text) {
  FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (stream == nullptr) ADD_FAILURE() << "fmemopen failed";
  return stream;
}

Scan with_fscanf(FILE* stream, Kind kind) {
  Scan s{0, 0, -1};
  if (kind == Kind::floats) {
    float v = 0.0f;
    s.status = std::fscanf(stream, "%f", &v) == 1 ? 1 : 0;
    std::memcpy(&s.bits, &v, 4);
  } else {
    double v = 0.0;
    s.status = std::fscanf(stream, "%lf", &v) == 1 ? 1 : 0;
    std::memcpy(&s.bits, &v, 8);
  }
  if (s.status == 1) s.position = std::ftell(stream);
  return s;
}

Scan with_scanner(TextValueInput* input, Kind kind) {
  Scan s{0, 0, -1};
  if (kind == Kind::floats) {
    float v = 0.0f;
    s.status = scan_text_float(input, &v) ? 1 : 0;
    std::memcpy(&s.bits, &v, 4);
    s.position = std::ftell(input->stream) - static_cast<long>(input->end - input->at);
  } else {
    double v = 0.0;
    s.status = read_text_double(input->stream, &v) ? 1 : 0;
    std::memcpy(&s.bits, &v, 8);
    s.position = std::ftell(input->stream);
  }
  if (s.status == 0) s.position = -1;
  return s;
}

// Scans the text with both until the first failure; false at a difference.
bool scans_alike(const std::string& text, Kind kind = Kind::floats) {
  FILE* reference = open_text(text);
  FILE* scanned = open_text(text);
  static TextValueInput input;
  start_text_values(&input, scanned);
  bool alike = true;
  for (int count = 0; alike; ++count) {
    const Scan a = with_fscanf(reference, kind);
    const Scan b = with_scanner(&input, kind);
    alike = a.status == b.status && a.position == b.position && (a.status == 0 || a.bits == b.bits);
    if (!alike) {
      ADD_FAILURE() << "number " << count << " of \"" << text.substr(0, 200) << "\": fscanf " << a.status << " 0x"
                    << std::hex << a.bits << std::dec << " at " << a.position << ", scanner " << b.status << " 0x"
                    << std::hex << b.bits << std::dec << " at " << b.position;
    }
    if (a.status == 0) break;
  }
  std::fclose(reference);
  std::fclose(scanned);
  return alike;
}

TEST(ValueScanner, ConsumesAndConvertsAsFscanf) {
  const char* cases[] = {
      // plain numbers, lines as the analyzer ends them
      "1.5\r\n-2.25\r\n3\r\n", "0.5", "-0", "+0.0", "007.250", ".5", "5.", "123456789012345678901234567890",
      "0.000000000000000000000000000000000000000000001", "1.17549435e-38", "3.40282347e38", "3.40282357e38",
      "16777217", "16777219", "0.1 0.2 0.3", "\t\v\f\r\n  42", "1,5", "1;2",
      // exponents: without digits, with signs, out of range either way
      "1e", "1e+", "1e-", "1E5", "1e+5", "1e-5", "1e+-5", "1e5e3", "1e5.3", "1e5+3", "2e-46", "1e-45", "1e-40",
      "7e-46", "1e39", "-1e39", "1e-999999", "1e999999", "0e999999", "-0e-999999", "1e00000000000000000000000000003",
      // points
      ".", "-.", "+.", "..5", "1.2.3", "1..2", ".e5", "-.e", "5.e3",
      // signs and other characters alone
      "-", "+", "+-1", "--1", "x", "e5", "", "   ", "\r\n",
      // words
      "nan", "NaN", "-nan", "+nan", "nan(123)", "na", "nanx", "inf", "-inf", "INF", "infinity", "Infinity5", "infx",
      "infi", "infin", "infinit", "in", "i",
      // hexadecimal
      "0x1p3", "0x1.8p1", "0X1P-3", "0x", "-0x", "0x.", "-0x.", "0x.8", "0xp3", "0x1p", "0x1p+", "0xg", "0x1e5",
      "0xffffffffffffffffffffffffp0", "0x1p-150", "0x1p-149", "0x1p128", "0x1.fffffffp127", "0x.p1",
      // zeros
      "0", "00", "0.0e0", "-0.000", "0e", "0x0", "0x0p99999999999999999999",
  };
  // Alone, the numbers are near the end of what was read; followed by more
  // text, they take the scanner's quick way wherever they can.
  const std::string more_text(80, ' ');
  for (const Kind kind : {Kind::floats, Kind::doubles}) {
    for (const char* text : cases) {
      SCOPED_TRACE(text);
      scans_alike(text, kind);
      scans_alike(text + more_text + "7", kind);
      scans_alike(std::string(text) + "\r\n" + text + more_text, kind);
    }
  }
  // Beyond the float's range, within the double's and beyond it.
  for (const char* text : {"1e-320", "4.9406564584124654e-324", "2e-324", "1.7976931348623157e308", "1.8e308",
                           "0x1p-1074", "0x1p-1075", "0x1p1024", "2.2250738585072011e-308"}) {
    SCOPED_TRACE(text);
    scans_alike(text, Kind::doubles);
  }
}

// Numbers longer than any block, and numbers across the blocks' boundaries.
TEST(ValueScanner, LongNumbersAndBlockBoundaries) {
  const size_t block = trace::TEXT_VALUE_BLOCK;
  scans_alike("1." + std::string(5000, '0') + "1e-4");
  scans_alike("0." + std::string(3000, '0') + "14e3000");
  scans_alike(std::string(2000, '9') + "e-1990");
  scans_alike("1" + std::string(200000, '0') + "e-200000 2");
  scans_alike("0x" + std::string(3000, 'f') + "p-12000");
  scans_alike("1.00000005960464477539062500000000000000000000000000000000000000000000001");
  scans_alike("1.000000059604644775390625");  // halfway between two floats
  for (size_t offset = block - 8; offset <= block + 2; ++offset) {
    SCOPED_TRACE(offset);
    scans_alike(std::string(offset, ' ') + "123.25e1\r\n1e\r\n0x1p3 infx 7");
    scans_alike(std::string(offset - 3, '\n') + "-1e+x 5");
  }
}

// Random texts from the characters that matter to a number.
TEST(ValueScanner, RandomTextsAsFscanf) {
  const std::string alphabet = "0123456789012345678901234567890.....++--eeEEpPxXaAfFnNiItTyY   \t\r\n\r\n";
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 24) + 1;
    for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    if (!scans_alike(text) || !scans_alike(text + std::string(70, '\n') + text)) break;
    if (!scans_alike(text, Kind::doubles)) break;
  }
}

// Random decimal numbers of every length and exponent that a float can take.
TEST(ValueScanner, RandomNumbersAsFscanf) {
  std::mt19937_64 random(11);
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    if (random() % 2) text += '-';
    const int digits = static_cast<int>(random() % 22) + 1;
    const int point = static_cast<int>(random() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 != 0) text += "e" + std::to_string(static_cast<int>(random() % 100) - 60);
    text += "\r\n";
  }
  scans_alike(text);
}

// Numbers of 16 to 19 significant digits right at, just beside and far from
// the points halfway between two floats (where a conversion that is off by
// a little rounds the wrong way), and the shortest texts of doubles, which
// have that many digits.
TEST(ValueScanner, LongDigitsNearHalfwayPointsAsFscanf) {
  std::mt19937 random(13);
  std::string text;
  char digits[64];
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = random() % 0x7F000000u + 0x00800000u;  // normal floats
    float below;
    std::memcpy(&below, &bits, 4);
    const double halfway = (static_cast<double>(below) + static_cast<double>(std::nextafter(below, INFINITY))) / 2;
    const int precision = 15 + static_cast<int>(random() % 4);  // 16 to 19 digits
    const auto end = std::to_chars(digits, digits + sizeof digits, halfway, std::chars_format::scientific, precision).ptr;
    const std::string written(digits, end);
    text += written + "\r\n";
    // The same with its last digit moved by one to three either way.
    const size_t last = written.find('e') - 1;
    for (int step : {-3, -1, 1, 2}) {
      std::string moved = written;
      const int digit = moved[last] - '0' + step;
      if (digit < 0 || digit > 9) continue;
      moved[last] = static_cast<char>('0' + digit);
      text += moved + "\r\n";
    }
    const double any = std::ldexp(static_cast<double>(random()) + 0.5, static_cast<int>(random() % 200) - 140);
    text += std::string(digits, std::to_chars(digits, digits + sizeof digits, any).ptr) + "\r\n";
  }
  scans_alike(text);
}

}  // namespace
