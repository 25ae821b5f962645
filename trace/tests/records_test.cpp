// The trace records' layout tables and their byte-order conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nqx/byte_order.h"
#include "trace/records.h"

using namespace nqx;
using namespace trace;

namespace {

size_t kind_width(FieldKind kind) {
  switch (kind) {
    case FieldKind::int8: return 1;
    case FieldKind::int16: return 2;
    case FieldKind::int32: return 4;
    case FieldKind::float64: return 8;
    case FieldKind::float32: return 4;
    case FieldKind::text:
    case FieldKind::unit: return 0;
  }
  return 0;
}

// Every byte of a record belongs to exactly one listed field, in file order.
TEST(TraceRecordLayout, FieldsCoverTheRecordInOrder) {
  struct Case {
    const RecordFields* layout;
    const char* title;
    int32_t size;
    size_t fields;
  } cases[] = {
      {&TRACE_FILE_HEADER_LAYOUT, "File Header", 16, 6},
      {&TRACE_COMPLETE_RESULT_LAYOUT, "Complete Result Record", 28, 7},
      {&TRACE_VECTOR_LAYOUT, "Vector Record", 248, 17},
      {&TRACE_MEASUREMENT_LAYOUT, "Measurement Header Record", 98, 27},
      {&TRACE_CHANNEL_LAYOUT, "Channel Header Record", 68, 12},
      {&TRACE_DISPLAY_LAYOUT, "Display Header Record", 156, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const RecordFields& layout = *c.layout;
    EXPECT_STREQ(layout.name, c.title);
    EXPECT_EQ(layout.size, c.size);
    ASSERT_EQ(layout.fields.size(), c.fields);
    size_t next = 0;
    for (const Field& field : layout.fields) {
      SCOPED_TRACE(field.label);
      EXPECT_EQ(field.offset, next);
      if (field.kind == FieldKind::text) {
        EXPECT_GE(field.size, 16u);
      } else {
        EXPECT_EQ(field.size, kind_width(field.kind));
      }
      next = field.offset + field.size;
    }
    EXPECT_EQ(next, static_cast<size_t>(c.size));
  }
}

// Numbers are reversed in place, text and single bytes stay, also for a
// record at an odd address; converting twice restores the record.
TEST(TraceRecordLayout, SwapsNumbersOnly) {
  unsigned char file_order[sizeof(TraceDisplayHeader)] = {};
  const unsigned char type[] = {0x0A, 0x01, 0x00, 0x00};
  std::memcpy(file_order + 0, type, 4);
  file_order[12] = 0x00, file_order[13] = 0x07;  // coordinate type
  file_order[14] = 0xFE;                         // data labeling
  std::memcpy(file_order + 16, "EU", 2);         // label
  file_order[32] = 0x3F, file_order[33] = 0xF0;  // factor 1.0
  file_order[40] = 0x01;                         // data valid
  file_order[41] = 0x01, file_order[42] = 0x02;  // reserved, at an odd offset
  file_order[148] = 0xC0;                        // bottom value -2.0

  alignas(8) unsigned char buffer[sizeof(TraceDisplayHeader) + 1];
  unsigned char* odd = buffer + 1;
  std::memcpy(odd, file_order, sizeof file_order);
  swap_fields(TRACE_DISPLAY_LAYOUT.fields, odd);
  EXPECT_EQ(load32(odd + 0), 0x0A010000);
  EXPECT_EQ(load16(odd + 12), 7);
  EXPECT_EQ(static_cast<signed char>(odd[14]), -2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(odd + 16), 3), std::string("EU\0", 3));
  EXPECT_EQ(load_double(odd + 32), 1.0);
  EXPECT_EQ(odd[40], 1);
  EXPECT_EQ(load16(odd + 41), 0x0102);
  EXPECT_EQ(load_double(odd + 148), -2.0);
  swap_fields(TRACE_DISPLAY_LAYOUT.fields, odd);
  EXPECT_EQ(std::memcmp(odd, file_order, sizeof file_order), 0);
}

}  // namespace
