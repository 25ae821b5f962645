/*
 * Builds small NQX images in memory, cuts or patches some of them, and checks where the lookups,
 * the list walker and the upgrade, sync and copy routines find or change records. The expected
 * offsets follow from the layout: a 2-byte tag, the file header at 2, the measurement header at
 * 66, the first data header at 206. Lookups return pointers into the test's own byte vector, so
 * that vector must stay alive and keep its size while they are used. On damaged images the tests
 * accept null or a pointer inside the bytes, and rely on a sanitizer build to catch stray reads.
 */
#include "nqx/accessors.h"
#include "nqx/fields.h"
#include "nqx/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "nqx/byte_order.h"
#include "nqx/defaults.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqx/lists.h"

using namespace nqx;

namespace {

using Bytes = std::vector<unsigned char>;

// Wrapping the same bytes anew for each call is fine: the pointers found lie in `bytes`, not in
// the image object.
NqxImage image_of(const Bytes& bytes) { return {bytes.data(), static_cast<int32_t>(bytes.size())}; }

// Turns a found pointer into a file offset, so that expectations can be written as numbers. A null
// pointer becomes -1, which is no offset in a file.
int32_t offset_in(const Bytes& bytes, const unsigned char* p) {
  return p == nullptr ? -1 : static_cast<int32_t>(p - bytes.data());
}

// The file header starts behind the two-byte format tag, so its own field offsets are 2 less than
// their place in the file.
constexpr int32_t kFileHeader = 2;
// Place in the file of a file header field given by offsetof: a field at 8 in the struct is at
// byte 10 of the file.
int32_t header_field(size_t field) { return kFileHeader + static_cast<int32_t>(field); }

// Each offset is the previous one plus a record size: 206 + 134 = 340, + 18 = 358, + 192 = 550, +
// 192 = 742. The y values start behind a 6-byte record header at 748, and 401 points of 4 bytes
// end at 748 + 1604 = 2352.
TEST(Accessors, FindTheRecordsOfATraceFile) {
  const Bytes bytes = trace_like_builder(2, 401, false).build();
  const NqxImage image = image_of(bytes);
  EXPECT_EQ(offset_in(bytes, meas_header_of(image)), 66);
  EXPECT_EQ(offset_in(bytes, data_header_at(image, 0)), 206);
  EXPECT_EQ(offset_in(bytes, vector_header_at(image, 0)), 340);
  EXPECT_EQ(offset_in(bytes, channel_header_at(image, 0)), 358);
  EXPECT_EQ(offset_in(bytes, channel_header_at(image, 1)), 550);
  EXPECT_EQ(offset_in(bytes, y_data_of(image)), 742);
  EXPECT_EQ(offset_in(bytes, vector_header_of(image, 0, 0, 0)), 340);
  EXPECT_EQ(file_end(image), 2352);
  // Scan 7 in a file without a scan header is scan 0.
  EXPECT_EQ(offset_in(bytes, y_vector_address(image, 0, 0, 0, 7)), 748);

  // Indexes just outside what the file holds, and records it does not have. A lookup must answer
  // these with null rather than with the address the arithmetic would give.
  struct Case {
    const char* what;
    const unsigned char* found;
  } const absent[] = {
      {"data header -1", data_header_at(image, -1)},
      {"data header 1", data_header_at(image, 1)},
      {"channel header 2", channel_header_at(image, 2)},
      {"extra record 0", extra_record_at(image, 0)},
      {"scan header", scan_header_of(image)},
      {"x data", x_data_of(image)},
      {"x values", x_vector_address(image, 0, 0, 0)},
      {"vector of row 1", vector_header_of(image, 0, 1, 0)},
      {"vector of column -1", vector_header_of(image, 0, 0, -1)},
      {"vector of data header 1", vector_header_of(image, 1, 0, 0)},
      {"y values of column 1", y_vector_address(image, 0, 0, 1, 0)},
      {"y values of data header 1", y_vector_address(image, 1, 0, 0, 0)},
  };
  for (const Case& c : absent) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.found, nullptr);
  }
}

// The extra record takes 742 to 757, a 6-byte record header and 10 bytes of content, which puts
// the scan header at 758. The position is the same for one scan and for two, but the lookup
// reports it just for two.
TEST(Accessors, FindTheRecordsOfARegisterFile) {
  const Bytes one_scan = register_like_builder(1, 512, true).build();
  EXPECT_EQ(offset_in(one_scan, extra_record_at(image_of(one_scan), 0)), 742);
  EXPECT_EQ(load_be16(one_scan.data() + 742), 1012);
  // The scan header lies at 758 but is not announced yet.
  EXPECT_EQ(scan_header_of(image_of(one_scan)), nullptr);
  // The values start 6 bytes further on, at 1196. Each of the 512 points takes two 4-byte floats,
  // so the single scan ends at 1196 + 4096 = 5292.
  EXPECT_EQ(offset_in(one_scan, y_data_of(image_of(one_scan))), 1190);
  EXPECT_EQ(file_end(image_of(one_scan)), 1196 + 4 * 512 * 2);

  const Bytes two_scans = register_like_builder(2, 512, true).build();
  EXPECT_EQ(offset_in(two_scans, scan_header_of(image_of(two_scans))), 758);
}

// An index below 0 gives the first scan and one past the end gives the last, never null. With
// three scans, index 5 becomes 2 and its values start at 1196 + 2 * 40 = 1276.
TEST(Accessors, ClampTheScanIndexIntoTheScansOfTheFile) {
  const Bytes bytes = register_like_builder(3, 10, false).build();
  // Bytes in one scan's vector: 10 real points of 4 bytes.
  const int32_t vector = 40;
  const struct Case {
    int16_t scan;
    int32_t expected_scan;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {32767, 2}, {-1, 0}, {-32768, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(offset_in(bytes, y_vector_address(image_of(bytes), 0, 0, 0, c.scan)),
              1196 + c.expected_scan * vector);
  }
}

// Two data headers with three scans: header 0 has 4 real points (16 bytes a
// vector), header 1 has two vectors (rows) of 2 complex points (16 bytes each).
Bytes two_result_file(int16_t scan_order, int16_t per_scan_1) {
  NqxImageBuilder b = trace_like_builder(1, 4, false);
  b.data[0].per_scan = 1;
  // Copied after per_scan is set, so header 1 differs from header 0 just in the fields assigned
  // below.
  NqxDataHeader second = b.data[0];
  second.point_count = 2;
  second.y_is_complex = 1;
  second.row_count = 2;
  // Vector header 0 belongs to data header 0. The two rows of header 1 use vector headers 1 and 2,
  // the copies appended below; their contents do not matter here, just their places.
  second.first_vector_index = 1;
  second.per_scan = per_scan_1;
  b.data.push_back(second);
  b.vectors.push_back(b.vectors[0]);
  b.vectors.push_back(b.vectors[0]);
  b.has_scan_header = true;
  b.scan.scan_count = 3;
  b.scan.scan_order = scan_order;
  b.scan_values = {1, 2, 3};
  // In floats: three scans of header 0's 4 points, then header 1's 2 rows of 2 complex points, 8
  // floats a scan. That is 12 + 24 = 36 when header 1 is repeated per scan and 12 + 8 = 20 when it
  // is stored once. This must agree with the counts set above, or the last vectors would lie
  // outside the file.
  b.y_values.assign(3 * 4 + (per_scan_1 ? 3 : 1) * 2 * 4, 0.0f);
  return b.build();
}

// For header 1, row 1, scan 2, order 0 gives 48 bytes of header 0, two scans of 32 and one row of
// 16, which is 128. Order 1 gives two scans of 48, then 16 for header 0 and 16 for row 0, again
// 128. That case alone cannot tell the orders apart; header 0 at scan 1 does, with 16 against 48.
// When header 1 is not per scan, the scan index has no effect on its address.
TEST(Accessors, LocateVectorsInEitherScanOrder) {
  const struct Case {
    int16_t scan_order, per_scan_1, d, r, s;
    int32_t expected;  // from the first y value
  } cases[] = {
      // By data header: header 1 follows all three scans of header 0.
      {0, 1, 0, 0, 1, 16},
      {0, 1, 1, 0, 0, 48},
      {0, 1, 1, 1, 0, 64},
      {0, 1, 1, 1, 2, 48 + 2 * 32 + 16},
      // Scan-major: each scan holds header 0's vector, then header 1's two.
      {1, 1, 0, 0, 0, 0},
      {1, 1, 1, 0, 0, 16},
      {1, 1, 0, 0, 1, 48},
      {1, 1, 1, 1, 2, 2 * 48 + 16 + 16},
      // Header 1 not per scan: it follows header 0's three scans in either order.
      {1, 0, 1, 1, 2, 48 + 16},
      {0, 0, 1, 0, 2, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.scan_order << " per_scan " << c.per_scan_1
                                    << " d " << c.d << " r " << c.r << " s " << c.s);
    const Bytes bytes = two_result_file(c.scan_order, c.per_scan_1);
    const NqxImage image = image_of(bytes);
    // Skips the 6-byte record header, so that the table can count from the first value.
    const int32_t values = offset_in(bytes, y_data_of(image)) + 6;
    EXPECT_EQ(offset_in(bytes, y_vector_address(image, c.d, c.r, 0, c.s)), values + c.expected);
  }
}

TEST(Accessors, VectorsBehindARepeatedDataHeaderAreNotLocated) {
  // A data header list of record size 0 reads header 1 from header 0's bytes:
  // the list ends before it, in either order.
  const struct Case {
    int16_t scan_order, d, s;
    bool found;
  } cases[] = {{0, 0, 1, true}, {0, 1, 0, false}, {1, 0, 1, true}, {1, 1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.scan_order << " d " << c.d << " s " << c.s);
    Bytes bytes = two_result_file(c.scan_order, 1);
    // The record size is the 32-bit field behind the 2-byte type. At 0, stepping from header 0
    // stays on header 0. Header 0 itself can still be located, even at scan 1.
    put_be32(bytes, 206 + 2, 0);
    EXPECT_EQ(y_vector_address(image_of(bytes), c.d, 0, 0, c.s) != nullptr, c.found);
  }
}

// The vector index is the header's first_vector_index plus the row: row 1 of header 1 is vector 1
// + 1 = 2, at 474 + 36 = 510. Row 2 is refused because the header has two rows.
TEST(Accessors, VectorHeaderOfFollowsTheFirstVectorIndex) {
  const Bytes bytes = two_result_file(0, 1);
  const NqxImage image = image_of(bytes);
  // Two data headers put the vector list at 206 + 2 * 134 = 474.
  EXPECT_EQ(offset_in(bytes, vector_header_of(image, 0, 0, 0)), 474);
  EXPECT_EQ(offset_in(bytes, vector_header_of(image, 1, 0, 0)), 474 + 18);
  EXPECT_EQ(offset_in(bytes, vector_header_of(image, 1, 1, 0)), 474 + 2 * 18);
  EXPECT_EQ(vector_header_of(image, 1, 2, 0), nullptr);
}

// The size is points * values per point * element size * 2 if complex * number of vectors: 401 * 1
// * 4 * 2 * 1 = 3208. The last case would be about 17 thousand million bytes, which an int32_t
// cannot hold, so -1 is returned; callers must handle it before using the result as a length.
TEST(Accessors, VectorBytes) {
  NqxDataHeader h{};
  init_data_header(&h);
  const struct Case {
    int16_t points, per_point, format, complex;
    int32_t n, expected;
  } cases[] = {
      {401, 1, NQX_FORMAT_FLOAT32, 1, 1, 3208},
      {401, 1, NQX_FORMAT_FLOAT32, 0, 3, 4812},
      {10, 2, NQX_FORMAT_INT16, 0, 1, 40},
      {10, 1, NQX_FORMAT_FLOAT64, 1, 1, 160},
      {10, 1, 77, 0, 1, 40},  // an unknown code counts 4 bytes
      {10, 1, NQX_FORMAT_FLOAT32, 0, 0, 0},
      {32767, 32767, NQX_FORMAT_FLOAT64, 1, 1, -1},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " x " << c.per_point << " format " << c.format);
    h.point_count = c.points;
    h.y_per_point = c.per_point;
    h.y_data_format = c.format;
    h.y_is_complex = c.complex;
    // vector_bytes reads a header in the byte order of the file. A copy is swapped, so that `h`
    // stays in host order for the next case.
    NqxDataHeader file_order = h;
    swap_data_header(&file_order);
    EXPECT_EQ(vector_bytes(reinterpret_cast<const unsigned char*>(&file_order), c.n), c.expected);
  }
}

// A record of a known type gives null at its index but still takes up that index and its bytes.
// The third record is therefore found at index 2, behind 6 + 10 and 6 + 20 bytes.
TEST(Accessors, ExtraRecordsCountOnlyOutsideTheKnownTypes) {
  NqxImageBuilder b = trace_like_builder(1, 4, false);
  b.extras.push_back({1012, Bytes(10, 0)});
  b.extras.push_back({NQX_DATA_HEADER, Bytes(20, 0)});
  b.extras.push_back({9, Bytes(0)});
  const Bytes bytes = b.build();
  const NqxImage image = image_of(bytes);
  const int32_t first = offset_in(bytes, extra_record_at(image, 0));
  // Right behind the single channel header: 358 + 192.
  EXPECT_EQ(first, 550);
  EXPECT_EQ(extra_record_at(image, 1), nullptr);  // type 12
  EXPECT_EQ(offset_in(bytes, extra_record_at(image, 2)), first + 16 + 26);
  EXPECT_EQ(extra_record_at(image, 3), nullptr);
}

// Finding header 1's table means adding up what header 0 stores before it. With spacing 3 or 4,
// header 0 stores one table of 4 floats, 16 bytes; with 0 it stores nothing and header 1 starts at
// 0. Spacing 4 gives each row its own table, so row 1 of header 1 is another 2 * 4 = 8 bytes on,
// at 24.
TEST(Accessors, StoredXValuesFollowTheDataHeaderOrder) {
  const struct Case {
    int16_t spacing_0, spacing_1, r;
    int32_t expected;  // from the first x value; -1 none
  } cases[] = {
      {3, 4, 0, 16},      // header 0's table of 4 points, then header 1's tables
      {3, 4, 1, 16 + 8},  // header 1 has 2 points a table
      {4, 3, 0, 16},
      {2, 4, 1, 0},  // the shared table serves every later header
      {0, 3, 0, 0},
      {3, 0, 0, -1},  // not stored
      {3, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spacing_0 << " " << c.spacing_1 << " row " << c.r);
    NqxImageBuilder b = trace_like_builder(1, 4, false);
    b.data[0].x_spacing = c.spacing_0;
    NqxDataHeader second = b.data[0];
    second.x_spacing = c.spacing_1;
    second.point_count = 2;
    second.row_count = 2;
    b.data.push_back(second);
    b.has_x_data = true;
    // Room for the largest layout in the table: 4 values for header 0 and two tables of 2 for
    // header 1. Cases that need less leave the rest unused.
    b.x_values.assign(4 + 2 * 2, 1.0f);
    b.y_values.assign(4 + 2 * 2, 0.0f);
    const Bytes bytes = b.build();
    const NqxImage image = image_of(bytes);
    const int32_t values = offset_in(bytes, x_data_of(image)) + 6;
    const int32_t found = offset_in(bytes, x_vector_address(image, 1, c.r, 0));
    EXPECT_EQ(found, c.expected < 0 ? -1 : values + c.expected);
  }
}

// Lays out a builder with one record kind in its shorter layout, makes room
// for the current layout behind the record, and upgrades it in place.
struct UpgradeCase {
  const char* kind;
  // Also tells build_short which record kind to shorten. The records before it keep their current
  // size, so these offsets hold in the short file too.
  int32_t record_offset;
  int32_t old_size, new_size;
};

Bytes build_short(const UpgradeCase& c) {
  NqxImageBuilder b = register_like_builder(2, 4, false);
  b.meas.center_freq_f = 500.0f;
  b.meas.span_f = 1000.0f;
  b.data[0].x_start_f = 12.5f;
  b.data[0].x_increment_f = 0.25f;
  // The upgrade must turn this flag and the next three fields into 1. Setting them to 0 here makes
  // sure that a 1 found afterwards was written by the upgrade and did not come from the builder.
  b.data[0].per_scan = 0;
  b.data[0].freq_domain_flag = 0;
  b.channels[0].filter_flag = 0;
  b.channels[0].spare_152 = 0.0;
  // The vector header has a single layout in the table, with equal sizes, so nothing is shortened
  // for it.
  if (c.old_size != c.new_size) {
    if (c.record_offset == 66) b.meas_header_size = c.old_size;
    if (c.record_offset == 206) b.data_header_size = c.old_size;
    if (c.record_offset == 358) b.channel_header_size = c.old_size;
  }
  return b.build();
}

// Upgrading in place needs the extra room to be there already, behind the record. The upgrade then
// rewrites the record and adds its growth to the file header offsets that point behind it. The
// vector header case has growth 0 and must leave the file header as it was.
TEST(Accessors, UpgradeOlderRecordsAndMoveTheOffsetsBehindThem) {
  const UpgradeCase cases[] = {
      {"measurement header", 66, 102, 140},
      {"data header", 206, 114, 134},
      {"channel header", 358, 146, 192},
      {"vector header", 340, 18, 18},
  };
  // The current layout gives the offsets the upgraded file header must hold;
  // the second channel header stays in its shorter layout, so only the first
  // record's own growth is compared.
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Bytes bytes = build_short(c);
    const int32_t growth = c.new_size - c.old_size;
    // Opens the gap between the old record and what follows. The file header still holds the
    // offsets from before the shift, which is the state that upgrade_record_in_file expects.
    bytes.insert(bytes.begin() + c.record_offset + c.old_size, static_cast<size_t>(growth), 0);
    Bytes expected_header(bytes.begin() + 2, bytes.begin() + 66);
    for (size_t field = offsetof(NqxFileHeader, data_header_offset); field < 64; field += 4) {
      const int32_t offset = load_be32(expected_header.data() + field);
      // The comparison is strict, because the upgraded record itself does not move. With the data
      // header at 206, an offset of 206 stays and one of 320 becomes 340. Absent records keep
      // their marker; adding to it would turn it into an offset.
      if (offset != NQX_ABSENT && offset > c.record_offset) {
        // store32 writes in host order, so the value is swapped first to land big-endian as in the
        // file.
        store32(expected_header.data() + field, swap32_value(offset + growth));
      }
    }
    // Taken after the insert, which may move the vector's storage.
    unsigned char* record = bytes.data() + c.record_offset;
    ASSERT_TRUE(upgrade_record_in_file(bytes.data() + 2, record, c.new_size));
    EXPECT_EQ(load_be32(record + 2), c.new_size);
    EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 66), expected_header);
  }
}

TEST(Accessors, UpgradeFillsTheFieldsTheOlderLayoutLacks) {
  Bytes meas = build_short({"", 66, 102, 140});
  // 38 = 140 - 102 bytes of room. Filling it with 0xAA rather than 0 shows up any new field that
  // the upgrade leaves unwritten, including those expected to be 0.
  meas.insert(meas.begin() + 66 + 102, 38, 0xAA);
  unsigned char* m = meas.data() + 66;
  ASSERT_TRUE(upgrade_record(m, 140));
  // The doubles are new in the longer layout and are taken from the single copies. 500, 1000, 12.5
  // and 0.25 are exact in both types, so they can be compared for equality.
  EXPECT_EQ(load_be_double(m + offsetof(NqxMeasHeader, center_freq)), 500.0);
  EXPECT_EQ(load_be_double(m + offsetof(NqxMeasHeader, span)), 1000.0);
  EXPECT_EQ(load_be_double(m + offsetof(NqxMeasHeader, spare_118)), 0.0);
  EXPECT_EQ(load_be16(m + offsetof(NqxMeasHeader, meas_code)), -99);
  EXPECT_EQ(load_be16(m + offsetof(NqxMeasHeader, real_time)), 0);
  EXPECT_EQ(load_be16(m + offsetof(NqxMeasHeader, spare_130)), -99);
  EXPECT_EQ(load_be_double(m + offsetof(NqxMeasHeader, spare_132)), 0.0);

  Bytes data = build_short({"", 206, 114, 134});
  data.insert(data.begin() + 206 + 114, 20, 0xAA);
  unsigned char* d = data.data() + 206;
  ASSERT_TRUE(upgrade_record(d, 134));
  EXPECT_EQ(load_be_double(d + offsetof(NqxDataHeader, x_start)), 12.5);
  EXPECT_EQ(load_be_double(d + offsetof(NqxDataHeader, x_increment)), 0.25);
  EXPECT_EQ(load_be16(d + offsetof(NqxDataHeader, per_scan)), 1);
  EXPECT_EQ(load_be16(d + offsetof(NqxDataHeader, freq_domain_flag)), 1);

  Bytes channel = build_short({"", 358, 146, 192});
  channel.insert(channel.begin() + 358 + 146, 46, 0xAA);
  unsigned char* ch = channel.data() + 358;
  ASSERT_TRUE(upgrade_record(ch, 192));
  EXPECT_EQ(load_be16(ch + offsetof(NqxChannelHeader, spare_146)), 0);
  EXPECT_EQ(load_be16(ch + offsetof(NqxChannelHeader, filter_flag)), 1);
  EXPECT_EQ(load_be16(ch + offsetof(NqxChannelHeader, spare_150)), 0);
  EXPECT_EQ(load_be_double(ch + offsetof(NqxChannelHeader, spare_152)), 1.0);
  for (size_t f : {offsetof(NqxChannelHeader, spare_160), offsetof(NqxChannelHeader, spare_184)}) {
    EXPECT_EQ(load_be_double(ch + f), 0.0);
  }

  // A current record keeps its contents; too little room changes nothing.
  Bytes current = register_like_builder(1, 4, false).build();
  const Bytes before = current;
  EXPECT_TRUE(upgrade_record(current.data() + 206, 134));
  // One byte less than the 192 that a channel header needs is refused, even though this record
  // already has the current layout.
  EXPECT_FALSE(upgrade_record(current.data() + 358, 191));
  EXPECT_FALSE(upgrade_record(nullptr, 192));
  EXPECT_EQ(current, before);
}

// The doubles are the source and the singles are overwritten, the opposite direction to an
// upgrade. The result is rounded to the nearest float, and 1e39, above the largest float of about
// 3.4e38, becomes infinity.
TEST(Accessors, SyncSetsTheSingleCopiesFromTheDoubles) {
  NqxImageBuilder b = register_like_builder(1, 4, false);
  b.meas.center_freq = 0.1;
  b.meas.span = 1e39;  // beyond the float range
  b.data[0].x_start = -2.5;
  b.data[0].x_increment = 1.0 / 3.0;
  Bytes bytes = b.build();
  sync_all_records(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(load_be_float(bytes.data() + 66 + offsetof(NqxMeasHeader, center_freq_f)), 0.1f);
  EXPECT_EQ(load_be_float(bytes.data() + 66 + offsetof(NqxMeasHeader, span_f)), INFINITY);
  EXPECT_EQ(load_be_float(bytes.data() + 206 + offsetof(NqxDataHeader, x_start_f)), -2.5f);
  EXPECT_EQ(load_be_float(bytes.data() + 206 + offsetof(NqxDataHeader, x_increment_f)),
            static_cast<float>(1.0 / 3.0));

  // A record of size 0 ends the walk instead of looping on it.
  Bytes damaged = b.build();
  // Sets the record size of the measurement header to 0. The comparison covers the whole file, so
  // the data headers behind it must be left alone as well.
  put_be32(damaged, 66 + 2, 0);
  const Bytes before = damaged;
  sync_all_records(damaged.data(), static_cast<int32_t>(damaged.size()));
  EXPECT_EQ(damaged, before);
}

// Returns the number of bytes copied, or 0 when nothing was copied. Unlike vector_bytes, it takes
// the record size in host order.
TEST(Accessors, CopyRecordCopiesTheLow16BitsOfTheSize) {
  NqxVectorHeader source{};
  init_vector_header(&source);
  source.row_power = 48;
  NqxVectorHeader destination{};
  EXPECT_EQ(copy_record(&source, &destination, sizeof destination), 18);
  EXPECT_EQ(std::memcmp(&source, &destination, sizeof source), 0);

  // 0x10012 has 18 in its low 16 bits, so 18 bytes are copied and not 65554.
  source.record_size = 0x10000 + 18;
  destination = NqxVectorHeader{};
  EXPECT_EQ(copy_record(&source, &destination, sizeof destination), 18);

  EXPECT_EQ(copy_record(&source, &source, sizeof source), 0);
  EXPECT_EQ(copy_record(nullptr, &destination, sizeof destination), 0);
  EXPECT_EQ(copy_record(&source, nullptr, sizeof destination), 0);
  // One byte more than the destination has room for: the copy is refused, not cut short.
  source.record_size = 19;
  EXPECT_EQ(copy_record(&source, &destination, sizeof destination), 0);
}

// Calls every lookup with a spread of indexes and checks that each pointer
// found lies inside the image; the sanitizer build catches any read outside.
void probe_every_lookup(const Bytes& bytes) {
  const NqxImage image = image_of(bytes);
  const unsigned char* end = bytes.data() + bytes.size();
  // Null is a good answer on a damaged image. Otherwise all `length` bytes must lie inside, not
  // just the first.
  auto inside = [&](const unsigned char* p, int32_t length) {
    if (p == nullptr) return;
    EXPECT_GE(p, bytes.data());
    EXPECT_LE(p + length, end);
  };
  inside(meas_header_of(image), NQX_MEAS_HEADER_SIZE);
  inside(scan_header_of(image), NQX_SCAN_HEADER_SIZE);
  inside(x_data_of(image), NQX_RECORD_HEADER_SIZE);
  inside(y_data_of(image), NQX_RECORD_HEADER_SIZE);
  // The result is not checked; the call is here for the reads it makes.
  file_end(image);
  // Before the list, its first entries, just past its end, and the largest index an int16_t can
  // hold.
  for (int16_t i : {-1, 0, 1, 2, 3, 32767}) {
    inside(data_header_at(image, i), NQX_DATA_HEADER_SIZE);
    inside(vector_header_at(image, i), NQX_VECTOR_HEADER_SIZE);
    inside(channel_header_at(image, i), NQX_CHANNEL_HEADER_SIZE);
    inside(extra_record_at(image, i), NQX_RECORD_HEADER_SIZE);
    for (int16_t r : {0, 1}) {
      inside(vector_header_of(image, i, r, 0), NQX_VECTOR_HEADER_SIZE);
      if (const unsigned char* header = data_header_at(image, i)) {
        // vector_bytes gives -1 for a size beyond 32 bits; max() keeps that from moving the
        // checked end backwards.
        inside(y_vector_address(image, i, r, 0, 1), std::max(0, vector_bytes(header, 1)));
      }
      // Length 0 checks the address alone, not the extent of the table.
      inside(x_vector_address(image, i, r, 0), 0);
    }
  }
  // sync_all_records writes, so it runs on a copy that keeps the caller's image unchanged.
  Bytes copy = bytes;
  sync_all_records(copy.data(), static_cast<int32_t>(copy.size()));
}

TEST(Accessors, EveryTruncationStaysInsideTheImage) {
  for (const Bytes& full : {register_like_builder(2, 3, true).build(),
                            two_result_file(1, 1)}) {
    // From the empty file up to and including the full one, so that a cut falls inside every
    // record and on every boundary.
    for (size_t length = 0; length <= full.size(); ++length) {
      SCOPED_TRACE(length);
      // A new vector of the exact length gives the sanitizer an end to guard. A shorter view of
      // the full vector would hide reads beyond the cut.
      probe_every_lookup(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
    }
  }
}

TEST(Accessors, DamagedCountsAndOffsetsStayInsideTheImage) {
  const struct Case {
    const char* what;
    int32_t offset;
    int32_t value;
    // Must match the field: a 32-bit patch on a 16-bit count would also overwrite the field behind
    // it.
    bool wide;  // a 32-bit field
  } cases[] = {
      {"data headers near the end", header_field(offsetof(NqxFileHeader, data_header_offset)), 1500, true},
      {"data headers far away", header_field(offsetof(NqxFileHeader, data_header_offset)), INT32_MAX, true},
      {"data headers before the file", header_field(offsetof(NqxFileHeader, data_header_offset)), -7, true},
      {"many data headers", header_field(offsetof(NqxFileHeader, data_header_count)), 32767, false},
      {"many extra records", header_field(offsetof(NqxFileHeader, extra_record_count)), 32767, false},
      {"y data far away", header_field(offsetof(NqxFileHeader, y_data_offset)), INT32_MAX - 3, true},
      {"huge y data", 1190 + 2, INT32_MAX, true},
      {"negative y data", 1190 + 2, INT32_MIN, true},
      {"huge file header", kFileHeader + 2, INT32_MAX, true},
      {"huge data header stride", 206 + 2, INT32_MAX, true},
      {"negative data header stride", 206 + 2, -134, true},
      {"huge points", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, point_count)), 32767, false},
      {"negative points", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, point_count)), -5, false},
      {"huge per point", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, y_per_point)), 32767, false},
      {"many rows", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, row_count)), 32767, false},
      {"far first vector", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, first_vector_index)), INT32_MAX, true},
      {"stored x values", 206 + static_cast<int32_t>(offsetof(NqxDataHeader, x_spacing)), 4, false},
      {"no scans", 758 + static_cast<int32_t>(offsetof(NqxScanHeader, scan_count)), 0, false},
      {"negative scans", 758 + static_cast<int32_t>(offsetof(NqxScanHeader, scan_count)), -32768, false},
      {"extra record of size 0", 742 + 2, 0, true},
      {"extra record of negative size", 742 + 2, -742, true},
  };
  // Undamaged image in which the fixed offsets of the table hold: the extra record at 742, the
  // scan header at 758 and the y data at 1190. Each case patches its own copy, so damage does not
  // add up. Some values aim at the arithmetic: INT32_MAX - 3 plus a 6-byte record header no longer
  // fits 32 bits, and an extra record of size -742 at 742 steps back to offset 0.
  const Bytes valid = register_like_builder(2, 3, true).build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = valid;
    if (c.wide) {
      put_be32(bytes, c.offset, c.value);
    } else {
      put_be16(bytes, c.offset, static_cast<int16_t>(c.value));
    }
    probe_every_lookup(bytes);
  }
}

TEST(Accessors, ExtremeCountsTogetherStayInside) {
  // Every count at its largest at once: sizes far beyond 64 bits if multiplied out.
  Bytes bytes = register_like_builder(2, 3, true).build();
  for (size_t field : {offsetof(NqxDataHeader, point_count), offsetof(NqxDataHeader, y_per_point),
                       offsetof(NqxDataHeader, x_per_point), offsetof(NqxDataHeader, row_count),
                       offsetof(NqxDataHeader, column_count)}) {
    put_be16(bytes, 206 + static_cast<int32_t>(field), 32767);
  }
  put_be16(bytes, 206 + static_cast<int32_t>(offsetof(NqxDataHeader, y_data_format)), NQX_FORMAT_FLOAT64);
  put_be16(bytes, 758 + static_cast<int32_t>(offsetof(NqxScanHeader, scan_count)), 32767);
  probe_every_lookup(bytes);
  for (int16_t spacing : {3, 4}) {
    put_be16(bytes, 206 + static_cast<int32_t>(offsetof(NqxDataHeader, x_spacing)), spacing);
    // The file has no x data, so the lookup would stop there. Pointing it at the y data record at
    // 1190 gives it a real record to start from and lets it reach the size arithmetic.
    put_be32(bytes, header_field(offsetof(NqxFileHeader, x_data_offset)), 1190);
    // 32766 is the last valid index for a count of 32767, so null must come from the size of the
    // tables and not from the index check.
    for (int16_t r : {0, 1, 32766}) EXPECT_EQ(x_vector_address(image_of(bytes), 0, r, 32766), nullptr);
    EXPECT_EQ(y_vector_address(image_of(bytes), 0, 32766, 32766, 32766), nullptr);
  }
}

}  // namespace

namespace {

// The list walker returns what the lookups find, and ends a list where it can
// no longer be read, saying why.
TEST(ListWalker, EndsAListWhereItCanNoLongerBeRead) {
  const struct Case {
    const char* what;
    // The patch replaces the record size of the first data header, which the walker uses as its
    // step to the second.
    int32_t patch_at;  // a big-endian 32-bit patch of the data header list; -1 none
    int32_t value;     // -1: the bytes from the list to the end of the file
    int16_t found;
    ListWalker::End end;
  } cases[] = {
      {"sound", -1, 0, 2, ListWalker::End::complete},
      {"record size 0 never moves on", 206 + 2, 0, 1, ListWalker::End::no_progress},
      {"second record past the file", 206 + 2, -1, 1, ListWalker::End::not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = two_result_file(0, 1);
    // With the step set to file size - 206, the second record would begin exactly at the end of
    // the file, the nearest place where no byte of it can be read.
    if (c.patch_at >= 0) put_be32(bytes, c.patch_at, c.value >= 0 ? c.value : static_cast<int32_t>(bytes.size()) - 206);
    const NqxImage image = image_of(bytes);
    ListWalker walker(image, NqxList::data_headers);
    int16_t found = 0;
    while (const unsigned char* record = walker.next()) {
      EXPECT_EQ(record, data_header_at(image, found));
      ++found;
    }
    EXPECT_EQ(found, c.found);
    // After the end, index() is the number of records returned, not the number that the file
    // header announces.
    EXPECT_EQ(walker.index(), c.found);
    EXPECT_EQ(walker.end(), c.end);
    EXPECT_EQ(walker.next(), nullptr);  // stays at the end
    EXPECT_EQ(list_records(image, NqxList::data_headers).size(), static_cast<size_t>(c.found));
  }
}

// The builder already brings one extra record, so the two added here are numbers 1 and 2. The walk
// stops at number 2 because of its type, and the lookup gives null for the same index.
TEST(ListWalker, StepsThroughExtraRecordsAsTheLookupDoes) {
  NqxImageBuilder builder = register_like_builder(1, 3, false);
  builder.extras.push_back({2000, std::vector<unsigned char>(4, 7)});
  builder.extras.push_back({NQX_DATA_HEADER, {}});  // a format type ends the list
  const Bytes bytes = builder.build();
  const NqxImage image = image_of(bytes);
  ListWalker walker(image, NqxList::extra_records);
  int16_t i = 0;
  while (const unsigned char* record = walker.next()) {
    EXPECT_EQ(record, extra_record_at(image, i)) << i;
    ++i;
  }
  EXPECT_EQ(i, 2);
  EXPECT_EQ(extra_record_at(image, 2), nullptr);
  EXPECT_EQ(walker.end(), ListWalker::End::not_found);
  // The announced count, including the record that ended the walk; the records found are one
  // fewer.
  EXPECT_EQ(walker.count(), 3);
}

}  // namespace
