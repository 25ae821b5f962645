// The field tables: one per record type, each field's offset, kind and count
// taken from the record's member, and the code names of the fields the
// format names codes for.
#include "nqx/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nqx/byte_order.h"

using namespace nqx;

namespace {

TEST(FieldTables, OneTablePerRecordTypeBeginningWithThePrefix) {
  // The type numbers run without a gap from 10 to 17, so counting up from the first reaches all
  // eight tables.
  for (int16_t type = NQX_FILE_HEADER; type <= NQX_Y_DATA; ++type) {
    SCOPED_TRACE(type);
    const RecordFields* record = record_fields(type);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, type);
    EXPECT_STREQ(record->name, code_name(kRecordTypeNames, type));
    ASSERT_GE(record->fields.size(), 2u);
    EXPECT_STREQ(record->fields[0].name, "record_type");
    EXPECT_STREQ(record->fields[1].name, "record_size");
    EXPECT_EQ(record->fields[1].offset, 2);
    const Field& last = record->fields.back();
    // The last field must end where the record ends, so a member added at the end of the struct
    // but left out of the table shows up here.
    EXPECT_EQ(last.offset + last.size, record->size);
  }
  // 9 and 18 lie just outside the range; an unknown type gives null, not a neighbouring table.
  for (const int16_t other : {int16_t{9}, int16_t{18}, int16_t{1012}, int16_t{-1}}) {
    EXPECT_EQ(record_fields(other), nullptr) << other;
  }
  EXPECT_EQ(all_record_fields().size(), 8u);
}

TEST(FieldTables, KindAndCountComeFromTheMemberType) {
  // The count of a text is its width in bytes and that of an array its number of elements, so
  // exponents counts 8. A unit is one field of the outer record; its own members are in
  // unit_fields(), with offsets from the start of the unit.
  const struct Case {
    std::span<const Field> fields;
    const char* name;
    uint16_t offset;
    FieldKind kind;
    uint16_t count;
  } cases[] = {
      {record_fields(NQX_FILE_HEADER)->fields, "version_label", 16, FieldKind::text, 8},
      {record_fields(NQX_FILE_HEADER)->fields, "y_data_offset", 60, FieldKind::int32, 1},
      {record_fields(NQX_MEAS_HEADER)->fields, "center_freq_f", 10, FieldKind::float32, 1},
      {record_fields(NQX_DATA_HEADER)->fields, "x_domain", 26, FieldKind::int16, 1},
      {record_fields(NQX_DATA_HEADER)->fields, "x_start", 114, FieldKind::float64, 1},
      {record_fields(NQX_CHANNEL_HEADER)->fields, "eu_unit", 116, FieldKind::unit, 1},
      {record_fields(NQX_SCAN_HEADER)->fields, "scan_var_unit", 14, FieldKind::unit, 1},
      {unit_fields(), "exponents", 14, FieldKind::int8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Field* field = find_field(c.fields, c.name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->offset, c.offset);
    EXPECT_EQ(field->kind, c.kind);
    EXPECT_EQ(field->count, c.count);
  }
  EXPECT_EQ(find_field(unit_fields(), "no_such_field"), nullptr);
  EXPECT_STREQ(kind_name(FieldKind::float64), "float64");
}

TEST(FieldTables, CodeFieldsCarryTheirNames) {
  const std::span<const Field> data = record_fields(NQX_DATA_HEADER)->fields;
  EXPECT_STREQ(code_name(find_field(data, "x_domain")->codes, NQX_DOMAIN_OCTAVE), "octave bands");
  EXPECT_STREQ(code_name(find_field(data, "data_type")->codes, NQX_UNSPECIFIED), "unspecified");
  EXPECT_STREQ(code_name(find_field(data, "x_spacing")->codes, NQX_X_LOGARITHMIC), "logarithmic");
  EXPECT_STREQ(code_name(find_field(data, "y_data_format")->codes, NQX_FORMAT_FLOAT32), "float32");
  // A code outside the list gives null, so a caller has to test the result before using it as
  // text.
  EXPECT_EQ(code_name(find_field(data, "y_data_format")->codes, 7), nullptr);
  EXPECT_TRUE(find_field(data, "point_count")->codes.empty());
  const std::span<const Field> file = record_fields(NQX_FILE_HEADER)->fields;
  EXPECT_STREQ(code_name(find_field(file, "producer_code")->codes, NQX_PRODUCER_REGISTER), "10TONQX");
}

// The table swaps exactly the numeric bytes: the unit factor inside a record,
// never its label or exponents, nor a text field.
TEST(FieldTables, SwapTurnsNumbersAndLeavesTextAndExponents) {
  NqxDataHeader header{};
  std::memcpy(header.data_label, "AB", 2);
  header.x_domain = 0x0102;
  header.x_unit.factor = 1.5f;
  header.x_unit.exponents[0] = 2;
  NqxDataHeader swapped = header;
  swap_fields(record_fields(NQX_DATA_HEADER)->fields, &swapped);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&swapped);
  EXPECT_EQ(bytes[26], 0x01);
  EXPECT_EQ(bytes[27], 0x02);
  // x_unit starts at 68; behind its 10 label bytes comes the 4-byte factor, and the exponents
  // follow at 14. Exponents are single bytes, so byte order does not apply to them.
  EXPECT_EQ(load_be_float(bytes + 68 + 10), 1.5f);
  EXPECT_EQ(bytes[68 + 14], 2);
  EXPECT_EQ(std::string(swapped.data_label, 2), "AB");
  swap_fields(record_fields(NQX_DATA_HEADER)->fields, &swapped);
  // Turning the same bytes twice gives them back, so one function serves for both directions.
  EXPECT_EQ(std::memcmp(&swapped, &header, sizeof header), 0);
}

#pragma pack(push, 1)
// A record of every kind of field the three formats' tables hold.
struct Sample {
  // Packed, full lies at 6, single at 14 and real at 18, none of them aligned for its type, so the
  // table code has to cope with unaligned members.
  int8_t byte;
  uint8_t unsigned_byte;
  int16_t half;
  uint16_t word;
  int32_t full;
  uint32_t opaque;
  float single;
  double real;
  char text[4];
  int16_t values[3];
};
#pragma pack(pop)

// word stands in three entries: as a number, in hex and as a bit field. Two turns of the same
// bytes cancel out, so if swap_fields turns each entry it meets, an odd number of entries must
// cover word to leave it swapped. The bit field takes 3 bits from bit 4 up: 0xFEDC >> 4 is 0xFED,
// and its low 3 bits are 5.
constexpr Field kSampleFields[] = {
    NQX_LABELLED_FIELD(Sample, byte, "byte"),
    NQX_LABELLED_FIELD(Sample, unsigned_byte, "unsigned byte"),
    NQX_LABELLED_FIELD(Sample, half, "half"),
    NQX_LABELLED_FIELD(Sample, word, "word"),
    NQX_LABELLED_FIELD(Sample, full, "full"),
    NQX_SHOWN_FIELD(Sample, opaque, "opaque", FieldShow::low16_hex),
    NQX_LABELLED_FIELD(Sample, single, "single"),
    NQX_LABELLED_FIELD(Sample, real, "real"),
    NQX_LABELLED_FIELD(Sample, text, "text"),
    NQX_FIELD(Sample, values),
    NQX_SHOWN_FIELD(Sample, word, "word in hex", FieldShow::hex),
    Field{"bits", offsetof(Sample, word), 2, FieldKind::int16, 1, {}, "bits", FieldShow::unsigned_number, 4, 3},
};

// Each kind and show as the listings print it, from a record in any byte
// order; an array is turned element by element.
TEST(FieldText, ShowsEachFieldAsTheListingsPrintIt) {
  Sample host{};
  host.byte = -2;
  host.unsigned_byte = 250;
  host.half = -300;
  host.word = 0xFEDC;
  host.full = -70000;
  host.opaque = 0x12345678;
  host.single = 0.25f;
  host.real = 2000000.0;
  std::memcpy(host.text, "abcd", 4);  // filled to its width: no NUL
  const int16_t values[3] = {1, -2, 3};
  std::memcpy(host.values, values, sizeof values);
  Sample big = host;
  swap_fields(kSampleFields, &big);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&big);
  // The second element must be turned as well: left in little-endian order, its bytes would be FE
  // FF and read as -257.
  EXPECT_EQ(load_be16(bytes + offsetof(Sample, values) + 2), -2);
  // In the order of kSampleFields. low16_hex keeps the low half of 0x12345678, values shows its
  // first element alone, and the exponent of 2e+006 has three digits.
  const char* expected[] = {"-2", "250", "-300", "65244", "-70000", "0x5678", "0.25", "2e+006", "abcd", "1", "0xfedc", "5"};
  for (size_t i = 0; i < std::size(kSampleFields); ++i) {
    SCOPED_TRACE(kSampleFields[i].name);
    EXPECT_EQ(field_text(kSampleFields[i], &host, ByteOrder::host), expected[i]);
    // Reading the host record as little-endian gives the same texts only on a little-endian
    // machine.
    EXPECT_EQ(field_text(kSampleFields[i], &host, ByteOrder::little_endian), expected[i]);
    EXPECT_EQ(field_text(kSampleFields[i], &big, ByteOrder::big_endian), expected[i]);
  }
  EXPECT_EQ(field_text(find_field(record_fields(NQX_DATA_HEADER)->fields, "x_unit")[0], &host, ByteOrder::host), "");
}

}  // namespace
