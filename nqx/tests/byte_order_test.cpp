#include "nqx/byte_order.h"
#include "nqx/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "nqx/defaults.h"
#include "nqx/tests/record_image.h"

using namespace nqx;

namespace {

// Copies the object's memory as it lies, so that comparisons see the byte order and not the value.
// It also lets NaNs be compared, which are unequal as floats.
std::vector<unsigned char> bytes(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

TEST(ByteOrder, KnownAnswers) {
  int16_t i16 = 12;
  swap16_in_place(&i16);
  EXPECT_EQ(bytes(&i16, 2), (std::vector<unsigned char>{0x00, 0x0C}));
  int32_t i32 = 134;
  swap32_in_place(&i32);
  EXPECT_EQ(bytes(&i32, 4), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x86}));
  float f = 1.0f;
  // 1.0f is 0x3F800000. Reversed and read again on a little-endian host, it is 0x0000803F, which
  // is also what the routine returns.
  EXPECT_EQ(std::bit_cast<uint32_t>(swap_float_in_place(&f)), 0x0000803Fu);
  EXPECT_EQ(bytes(&f, 4), (std::vector<unsigned char>{0x3F, 0x80, 0x00, 0x00}));
  double zero = 0.0;
  swap_double_in_place(&zero);
  EXPECT_EQ(bytes(&zero, 8), std::vector<unsigned char>(8, 0));
  double d = 32768.0;
  swap_double_in_place(&d);
  EXPECT_EQ(bytes(&d, 8), (std::vector<unsigned char>{0x40, 0xE0, 0, 0, 0, 0, 0, 0}));

  EXPECT_EQ(swap16_value(0x0102), 0x0201);
  EXPECT_EQ(swap32_value(0x01020304), 0x04030201);
  EXPECT_EQ(std::bit_cast<uint32_t>(swap_float_value(1.0f)), 0x0000803Fu);
  EXPECT_EQ(std::bit_cast<uint64_t>(swap_double_value(32768.0)), 0xE040ull);
  const unsigned char source[3] = {1, 2, 3};
  unsigned char reversed[3];
  reverse_bytes(reversed, source, 3);
  EXPECT_EQ(bytes(reversed, 3), (std::vector<unsigned char>{3, 2, 1}));
}

// A big-endian FF FF FF FF or 7F FF FF FF is a NaN and is replaced by the largest finite float of
// the same sign. The replacement loses the old bits: a second swap gives FF 7F FF FF, not the four
// FF bytes from before.
TEST(ByteOrder, TheTwoNotANumberPatternsBecomeTheLargestFiniteFloats) {
  unsigned char negative[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(swap_float_in_place(negative), -std::numeric_limits<float>::max());
  EXPECT_EQ(bytes(negative, 4), (std::vector<unsigned char>{0xFF, 0xFF, 0x7F, 0xFF}));
  swap_float_in_place(negative);  // an ordinary value now: plainly reversed
  EXPECT_EQ(bytes(negative, 4), (std::vector<unsigned char>{0xFF, 0x7F, 0xFF, 0xFF}));

  unsigned char positive[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(swap_float_in_place(positive), std::numeric_limits<float>::max());
  EXPECT_EQ(bytes(positive, 4), (std::vector<unsigned char>{0xFF, 0xFF, 0x7F, 0x7F}));

  // The value routine has no special patterns, and other NaNs keep their bits.
  EXPECT_EQ(std::bit_cast<uint32_t>(swap_float_value(std::bit_cast<float>(0xFFFFFFFFu))), 0xFFFFFFFFu);
  // A NaN with a different pattern, which shows that the routine tests for two exact patterns and
  // not for NaN in general.
  unsigned char other_nan[4] = {0x7F, 0xC0, 0x00, 0x01};
  swap_float_in_place(other_nan);
  EXPECT_EQ(bytes(other_nan, 4), (std::vector<unsigned char>{0x01, 0x00, 0xC0, 0x7F}));
}

// The routines over many values, four at a time, give each value what the
// routine of one gives it: at every count (the last values past a whole
// vector), at an odd address, with the two patterns, other NaNs, infinities
// and ordinary values among them.
TEST(ByteOrder, RoutinesOverManyValuesGiveEachWhatTheOneValueRoutineGives) {
  const unsigned char words[][4] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF}, {0x3F, 0x80, 0x00, 0x00},
                                    {0xFF, 0xFF, 0xFF, 0x7F}, {0x7F, 0xC0, 0x00, 0x01}, {0x7F, 0x80, 0x00, 0x00},
                                    {0xFF, 0x80, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, {0x12, 0x34, 0x56, 0x78},
                                    {0xFF, 0xFF, 0x7F, 0xFF}, {0x80, 0x00, 0x00, 0x01}};
  constexpr size_t kWords = std::size(words);
  for (size_t count = 0; count <= 5 * kWords; ++count) {
    std::vector<unsigned char> values(4 * count + 1);
    for (size_t i = 0; i < count; ++i) std::memcpy(&values[1 + 4 * i], words[(i * 7) % kWords], 4);
    std::vector<unsigned char> one_by_one = values, plainly = values;
    for (size_t i = 0; i < count; ++i) swap_float_in_place(&one_by_one[1 + 4 * i]);
    for (size_t i = 0; i < count; ++i) swap32_in_place(&plainly[1 + 4 * i]);
    // The form this processor runs, and the baseline's.
    for (const auto swap : {swap_floats_in_place, swap_floats_in_place_baseline}) {
      std::vector<unsigned char> swapped = values;
      swap(&swapped[1], count);
      EXPECT_EQ(swapped, one_by_one) << count << " values";
    }
    for (const auto reverse : {reverse_floats_in_place, reverse_floats_in_place_baseline}) {
      std::vector<unsigned char> reversed = values;
      reverse(&reversed[1], count);
      EXPECT_EQ(reversed, plainly) << count << " values";
    }
  }
}

// The load_be routines turn file bytes into host values, while the plain load and store pairs keep
// host order. The values lie packed at 0, 2, 6 and 10 from `odd`, as in a record, with no regard
// to alignment.
TEST(ByteOrder, BigEndianLoadsAndHostStoresAtOddAddresses) {
  unsigned char buffer[32] = {};
  unsigned char* odd = buffer + 1;
  store32(odd, 0x11223344);
  EXPECT_EQ(load32(odd), 0x11223344);
  const unsigned char be[] = {0x00, 0x0C, 0x00, 0x00, 0x00, 0x86, 0x3F, 0x80, 0x00, 0x00,
                              0x40, 0xE0, 0, 0, 0, 0, 0, 0};
  std::memcpy(odd, be, sizeof be);
  EXPECT_EQ(load_be16(odd), 12);
  EXPECT_EQ(load_be32(odd + 2), 134);
  EXPECT_EQ(load_be_float(odd + 6), 1.0f);
  EXPECT_EQ(load_be_double(odd + 10), 32768.0);
  store16(odd + 3, -2);
  EXPECT_EQ(load16(odd + 3), -2);
  store_float(odd + 5, 2.5f);
  EXPECT_EQ(load_float(odd + 5), 2.5f);
  store_double(odd + 7, -0.25);
  EXPECT_EQ(load_double(odd + 7), -0.25);
}

TEST(ByteOrder, DataHeaderKeepsTextAndConvertsTheUnitFactor) {
  NqxDataHeader h;
  std::memset(&h, 0, sizeof h);
  init_data_header(&h);
  swap_data_header(&h);
  const auto image = bytes_of(h);
  // The factor at 78 to 81 must come out big-endian. The labels and the exponents are single bytes
  // and must stay as they were, or the text would be scrambled.
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 78, image.begin() + 82),
            (std::vector<unsigned char>{0x40, 0xC9, 0x0F, 0xE4}));
  // 16 bytes take in the 15 characters and the closing NUL.
  EXPECT_EQ(std::memcmp(h.data_label, "Linear Spectral", 16), 0);
  EXPECT_STREQ(h.x_unit.label, "Hz");
  EXPECT_EQ(h.x_unit.exponents[2], -2);
  EXPECT_EQ(h.x_unit.exponents[7], 2);
}

// Fills a record with a byte pattern that holds none of the two special float patterns.
template <typename Record>
void fill_pattern(Record* r) {
  auto* b = reinterpret_cast<unsigned char*>(r);
  // 37 is odd, so a value repeats only after 256 bytes. Neighbouring bytes always differ, which
  // rules out the runs of FF in the special patterns and makes every reversal visible.
  for (size_t i = 0; i < sizeof(Record); ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
}

template <typename Record>
void expect_twice_restores(void (*swap)(Record*)) {
  // At an odd address, so that every field is misaligned.
  alignas(8) unsigned char storage[sizeof(Record) + 1];
  auto* record = reinterpret_cast<Record*>(storage + 1);
  fill_pattern(record);
  const auto before = bytes(record, sizeof(Record));
  swap(record);
  // Without this check, a routine that does nothing would pass the test.
  EXPECT_NE(bytes(record, sizeof(Record)), before);
  swap(record);
  EXPECT_EQ(bytes(record, sizeof(Record)), before);
}

TEST(ByteOrder, EveryRecordRoutineAppliedTwiceRestoresTheRecord) {
  expect_twice_restores(swap_file_header);
  expect_twice_restores(swap_meas_header);
  expect_twice_restores(swap_data_header);
  expect_twice_restores(swap_vector_header);
  expect_twice_restores(swap_channel_header);
  expect_twice_restores(swap_scan_header);
  expect_twice_restores(swap_record_header);
}

// Every numeric field is converted: a record of all-distinct bytes compared with
// a reversal done field by field from the layout.
struct Field {
  size_t offset, width;
};

// Bytes outside the listed fields stay as they are in `expected`, so the check fails both for a
// field left out and for text that was swapped. In the file header, for example, bytes 16 to 23
// are in no field and must not change.
template <typename Record>
void expect_fields_reversed(void (*swap)(Record*), std::initializer_list<Field> fields) {
  Record r;
  fill_pattern(&r);
  auto expected = bytes(&r, sizeof r);
  // A field {2, 4} turns bytes 2, 3, 4, 5 into 5, 4, 3, 2.
  for (const Field& f : fields) std::reverse(expected.begin() + f.offset, expected.begin() + f.offset + f.width);
  swap(&r);
  EXPECT_EQ(bytes(&r, sizeof r), expected);
}

TEST(ByteOrder, RecordRoutinesConvertExactlyTheNumericFields) {
  expect_fields_reversed(swap_file_header, {{0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 2}, {36, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4}, {56, 4}, {60, 4}});
  expect_fields_reversed(swap_meas_header, {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 4}, {34, 4}, {98, 4}, {102, 8}, {110, 8}, {118, 8}, {126, 2}, {128, 2}, {130, 2}, {132, 8}});
  expect_fields_reversed(swap_data_header,
                         {{0, 2}, {2, 4}, {6, 4}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 4}, {38, 4}, {42, 2}, {44, 2}, {46, 2}, {48, 2}, {50, 2}, {52, 2}, {54, 2}, {56, 2}, {58, 2}, {60, 4}, {64, 2}, {66, 2}, {78, 4}, {90, 2}, {102, 4}, {114, 8}, {122, 8}, {130, 2}, {132, 2}});
  expect_fields_reversed(swap_vector_header, {{0, 2}, {2, 4}, {6, 4}, {10, 2}, {12, 2}, {14, 2}, {16, 2}});
  expect_fields_reversed(swap_channel_header,
                         {{0, 2}, {2, 4}, {6, 4}, {64, 2}, {66, 2}, {68, 4}, {72, 4}, {76, 4}, {80, 4}, {84, 4}, {88, 2}, {90, 4}, {94, 4}, {98, 2}, {100, 2}, {102, 2}, {104, 2}, {126, 4}, {138, 4}, {142, 4}, {146, 2}, {148, 2}, {150, 2}, {152, 8}, {160, 8}, {168, 8}, {176, 8}, {184, 8}});
  expect_fields_reversed(swap_scan_header, {{0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {24, 4}});
}

// Codes 1 to 4 have sizes of their own; any other code, 0 and negative ones included, counts as 4
// bytes instead of being an error. Sizes computed from a damaged format code therefore stay above
// 0.
TEST(ElementSize, KnownCodesAndTheRest) {
  struct Case {
    int16_t code;
    int32_t size;
  } cases[] = {{1, 2}, {2, 4}, {3, 4}, {4, 8}, {0, 4}, {5, 4}, {-1, 4}, {99, 4}};
  for (const Case& c : cases) EXPECT_EQ(element_size(c.code), c.size) << c.code;
}

}  // namespace
