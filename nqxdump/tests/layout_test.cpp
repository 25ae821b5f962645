#include "nqx/layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "nqx/fixture/nqx_image_builder.h"
#include "nqxdump/csv.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"

using namespace nqx;
using namespace nqxdump;

namespace {

using Bytes = std::vector<unsigned char>;

// The image is made from the vector's pointer and length, so the vector must stay alive and keep
// its size while the image is in use. The cast to 32 bits is harmless at the sizes built here, a
// few thousand bytes.
NqxImage image_of(const Bytes& bytes) { return {bytes.data(), static_cast<int32_t>(bytes.size())}; }

// Every finding as --check prints it, one per line.
std::string joined(const LayoutReport& report) {
  // An empty result means no findings at all, remarks included, which is stricter than sound().
  std::string all;
  for (const LayoutFinding& finding : report.findings) all += finding_line(finding) + "\n";
  return all;
}

Bytes with_stored_x() {
  NqxImageBuilder b = trace_like_builder(1, 4, false);
  // Spacing 3 takes the x values from an x data record instead of computing them, one for each of
  // the four points.
  b.data[0].x_spacing = 3;
  b.has_x_data = true;
  b.x_values = {1, 2, 4, 8};
  return b.build();
}

Bytes two_results_three_scans() {
  NqxImageBuilder b = register_like_builder(3, 4, false);
  NqxDataHeader second = b.data[0];
  second.y_is_complex = 1;
  // The second result refers to the vector header added below. Left at 0, both results would share
  // one vector. The -1 on the next line stands for no attached record.
  second.first_vector_index = 1;
  second.attached_record_offset = -1;
  b.data.push_back(second);
  b.vectors.push_back(b.vectors[0]);
  // Sized for both results: three scans of 4 real values and three of 4 complex ones, 12 + 24 = 36
  // floats. Another count would be reported as a wrong y data size.
  b.y_values.assign(3 * 4 + 3 * 8, 0.5f);
  return b.build();
}

TEST(LayoutCheck, SoundFilesHaveNoProblems) {
  const struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"trace file, 1 channel, real", trace_like_builder(1, 401, false).build()},
      {"trace file, 2 channels, complex", trace_like_builder(2, 401, true).build()},
      {"register file, first scan", register_like_builder(1, 512, true).build()},
      {"register file, 3 scans", register_like_builder(3, 512, false).build()},
      {"stored x values", with_stored_x()},
      {"two data headers, 3 scans", two_results_three_scans()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(joined(check_layout(image_of(c.bytes))), "");
  }
}

TEST(LayoutCheck, UnusualLayoutsAreRemarksAndTheFileStaysSound) {
  // Layouts that the converters write and stored files have.
  NqxImageBuilder no_points = register_like_builder(2, 0, true);
  no_points.scan_values.resize(99);
  Bytes no_channels = trace_like_builder(0, 4, false).build();
  // 2 + 44 is the channel header offset in the file header. The list would begin where the vector
  // header ends: 2 + 64 + 140 + 134 + 18 = 358.
  put_be32(no_channels, 2 + 44, 358);  // the list's place, given with count 0
  const struct Case {
    const char* what;
    Bytes bytes;
    const char* findings;
  } cases[] = {
      {"no channel headers, offset given", no_channels,
       "remark: file header: channel headers offset 358 given for count 0\n"},
      {"no points, 2 scans", no_points.build(), "remark: data header 0: no points (point count 0)\n"},
      {"no points in a trace", trace_like_builder(1, 0, false).build(),
       "remark: data header 0: no points (point count 0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LayoutReport report = check_layout(image_of(c.bytes));
    // Remarks appear among the findings but count neither against sound() nor as problems().
    EXPECT_TRUE(report.sound());
    EXPECT_TRUE(report.problems().empty());
    EXPECT_EQ(joined(report), c.findings);
  }
}

// A field patch of a sound register file of 2 scans of 3 complex points:
// file header at 2, measurement 66, data 206, vector 340, channels 358 and
// 550, extra record 742, scan header 758, y data 1190 (6 + 48 bytes).
struct Patch {
  const char* what;
  // Counted from the start of the image. The table writes it as record start plus field offset, so
  // 206 + 30 is the data header's point count.
  int32_t offset;
  int32_t value;
  int width;  // 2 or 4 bytes
  // Looked for at the end of a line among all findings, since one patch may cause several. The
  // word "remark: " in front may therefore be given or left out.
  const char* expected;
};

const Patch kPatches[] = {
    {"format tag", 0, 0x4100, 2, "not an NQX file: the format tag 42 00 is missing"},
    {"file header type", 2, 11, 2, "file header at 2: record type 11, expected 10"},
    {"revision", 8, 1, 2, "file header at 2: format revision 1, expected 2"},
    {"measurement header type", 66, 12, 2, "measurement header at 66: record type 12, expected 11"},
    {"measurement header size", 68, 139, 4, "measurement header at 66: record size 139, expected 140"},
    {"one data header too many", 2 + 24, 2, 2, "data header 1 at 340: record type 13, expected 12"},
    {"data headers beyond the end", 2 + 24, 32767, 2,
     "data headers at 206: 32767 records of 134 bytes run past the end of the file (1244 bytes)"},
    {"negative count", 2 + 28, -2, 2, "file header: channel headers count -2 is negative"},
    {"data headers without an offset", 2 + 36, -1, 4, "file header: 1 data header announced at offset -1"},
    {"channel headers without an offset", 2 + 44, -1, 4, "file header: 2 channel headers announced at offset -1"},
    {"one data header beyond the end", 2 + 36, 1200, 4,
     "data headers at 1200: 1 record of 48896 bytes runs past the end of the file (1244 bytes)"},
    {"offset for an empty list", 2 + 56, 0, 4, "remark: file header: x data offset 0 given for count 0"},
    {"channel headers outside", 2 + 44, 99999, 4, "channel headers at 99999: outside the file (1244 bytes)"},
    {"lists out of order", 2 + 40, 206, 4, "vector headers at 206: overlaps the data headers, which ends at 340"},
    {"data header stride 0", 206 + 2, 0, 4, "data headers at 206: record size 0 is smaller than its prefix"},
    {"extra record of a known type", 742, 14, 2, "extra record 0 at 742: record type 14 is not an extra record type"},
    {"extra record of size 2", 742 + 2, 2, 4, "extra record 0 at 742: record size 2 is smaller than its prefix"},
    {"two scan headers", 2 + 32, 2, 2, "file header: scan header count 2, at most 1"},
    {"no scans", 758 + 6, 0, 2, "scan header at 758: scan count 0, at least 1"},
    {"scan header size", 758 + 2, 35, 4,
     "scan header at 758: record size 35 is not 36 plus whole scan values of 4 bytes"},
    {"more scans than slots", 758 + 6, 100, 2, "scan header at 758: 99 scan values for 100 scans"},
    {"last scan beyond the scans", 758 + 8, 2, 2, "scan header at 758: last scan index 2 outside 0 .. 1"},
    {"no y data", 2 + 60, -1, 4, "file header: no y data record (offset -1)"},
    {"y data beyond the end", 1190 + 2, 58, 4, "y data at 1190: 58 bytes run past the end of the file (1244 bytes)"},
    {"y data short of the end", 1190 + 2, 50, 4, "y data at 1190: 4 bytes follow the last record"},
    {"y data size", 1190 + 2, 50, 4,
     "y data at 1190: 44 bytes of values, the data headers and scans call for 48"},
    {"y data type", 1190, 16, 2, "y data at 1190: record type 16, expected 17"},
    {"more points than values", 206 + 30, 4, 2,
     "y data at 1190: 48 bytes of values, the data headers and scans call for 64"},
    {"no points", 206 + 30, 0, 2, "remark: data header 0: no points (point count 0)"},
    {"negative points", 206 + 30, -3, 2, "data header 0: point count -3 is negative"},
    {"x spacing", 206 + 42, 7, 2, "data header 0: x spacing 7 outside 0 .. 4"},
    {"stored x values missing", 206 + 42, 3, 2,
     "data header 0: stored x values of row 0, column 0 lie outside the x data"},
    {"vector beyond the list", 206 + 60, 1, 4, "data header 0: vectors 1 to 1, the file has 1 vector headers"},
    {"no rows", 206 + 64, 0, 2, "data header 0: 0 rows and 1 columns of vectors, at least 1 each"},
    {"attached record not extra", 206 + 6, 358, 4,
     "data header 0: attached record at 358 has type 14, not an extra record"},
    {"attached record outside", 340 + 6, 5000, 4, "vector header 0: attached record offset 5000 outside the file"},
};

TEST(LayoutCheck, DamagedFieldsAreNamed) {
  const Bytes sound = register_like_builder(2, 3, true).build();
  // Guards the table's offsets: 1190 + 6 + 2 * 3 * 2 * 4 = 1244. If the builder changes, the test
  // stops here instead of patching the wrong fields.
  ASSERT_EQ(sound.size(), 1244u);
  for (const Patch& p : kPatches) {
    SCOPED_TRACE(p.what);
    // A fresh copy for each patch, so that damage does not add up.
    Bytes bytes = sound;
    if (p.width == 2) {
      put_be16(bytes, p.offset, static_cast<int16_t>(p.value));
    } else {
      put_be32(bytes, p.offset, p.value);
    }
    const std::string problems = joined(check_layout(image_of(bytes)));
    EXPECT_NE(problems.find(std::string(p.expected) + "\n"), std::string::npos) << problems;
  }
}

TEST(LayoutCheck, TrailingBytesAndUnalignedListsAreProblems) {
  Bytes longer = trace_like_builder(1, 4, false).build();
  longer.push_back(0);
  EXPECT_EQ(joined(check_layout(image_of(longer))), "y data at 550: 1 byte follows the last record\n");

  // An extra record that claims 8 of its 16 bytes: the walk through the
  // records no longer reaches the scan header and the y data behind it.
  Bytes short_extra = register_like_builder(2, 3, true).build();
  put_be32(short_extra, 742 + 2, 8);
  const std::string problems = joined(check_layout(image_of(short_extra)));
  EXPECT_NE(problems.find("scan header at 758: not on a record boundary of the walk from offset 2\n"
                          "y data at 1190: not on a record boundary of the walk from offset 2\n"),
            std::string::npos)
      << problems;
}

// Runs every reader of the program over an image, its output thrown away;
// the sanitizer build catches a read outside the image.
void read_everything(const Bytes& bytes) {
  const NqxImage image = image_of(bytes);
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  check_layout(image);
  if (has_format_tag(image)) {
    print_records(sink, image, "damaged");
    const HeldImage held = held_as_is(bytes);
    print_values(sink, held);
    write_csv(sink, held);
    write_svg(sink, held);
  }
  std::fclose(sink);
}

TEST(LayoutCheck, EveryTruncationIsAProblemAndReadsStayInside) {
  for (const Bytes& sound : {register_like_builder(2, 3, true).build(), with_stored_x(),
                             two_results_three_scans()}) {
    // Starts at an empty image and stops one byte short of the whole, which is the one length that
    // would be sound.
    for (size_t length = 0; length < sound.size(); ++length) {
      SCOPED_TRACE(length);
      // Copied into a vector of its own, so that the allocation ends where the image does. With a
      // shorter length over the full buffer, a read past the end would hit valid memory and go
      // unnoticed.
      const Bytes truncated(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(check_layout(image_of(truncated)).sound());
      read_everything(truncated);
    }
  }
}

// A vector too large for 32 bits (as a fuzzed file of the older revision had:
// 27396 points of 28773 complex values) is a problem, not a reason to stop
// checking the y data size: the reader cannot place it.
TEST(LayoutCheck, AVectorBeyondAnyRecordIsAProblem) {
  Bytes bytes = register_like_builder(2, 3, true).build();
  // 27396 * 28773 is 788265108 values; at 8 bytes for a complex float that is about 6.3 * 10^9
  // bytes, more than a 32-bit size can hold.
  put_be16(bytes, 206 + 30, 27396);  // points
  put_be16(bytes, 206 + 50, 28773);  // values per point
  const LayoutReport report = check_layout(image_of(bytes));
  EXPECT_FALSE(report.sound());
  EXPECT_NE(joined(report).find("data header 0: one vector of 27396 points of 28773 values needs more than "
                                "2147483647 bytes\n"),
            std::string::npos)
      << joined(report);
  read_everything(bytes);
}

TEST(LayoutCheck, DamagedFieldsReadStayInside) {
  const Bytes sound = register_like_builder(2, 3, true).build();
  for (const Patch& p : kPatches) {
    SCOPED_TRACE(p.what);
    // Cast to 16 bits, INT32_MAX becomes -1 and INT32_MIN becomes 0, so the narrow fields are
    // tried with those values too. No findings are expected here; the test is that the reads stay
    // inside.
    for (int32_t value : {p.value, 32767, -32768, INT32_MAX, INT32_MIN}) {
      Bytes bytes = sound;
      if (p.width == 2) {
        put_be16(bytes, p.offset, static_cast<int16_t>(value));
      } else {
        put_be32(bytes, p.offset, value);
      }
      read_everything(bytes);
    }
  }
}

TEST(LayoutCheck, ExtremeCountsTogetherStayInside) {
  // Every count at its largest at once: sizes far beyond 64 bits if multiplied out.
  Bytes bytes = register_like_builder(2, 3, true).build();
  // Points, values per point, rows and columns at 32767 multiply to nearly 2^60, and the scans set
  // below bring that to about 2^75.
  for (int32_t field : {30, 50, 64, 66}) put_be16(bytes, 206 + field, 32767);  // points .. columns
  put_be16(bytes, 206 + 48, NQX_FORMAT_FLOAT64);
  put_be16(bytes, 206 + 42, 4);  // stored x values, one table per vector
  put_be16(bytes, 206 + 46, 32767);
  put_be16(bytes, 758 + 6, 32767);  // scans
  put_be16(bytes, 2 + 26, 32767);   // vector headers
  EXPECT_FALSE(check_layout(image_of(bytes)).sound());
  read_everything(bytes);

  // Empty x tables for 2^30 vectors: one lookup tells that all lie inside.
  put_be16(bytes, 206 + 46, 0);
  put_be32(bytes, 2 + 56, 1190);  // the y data serve as x data
  put_be16(bytes, 2 + 34, 1);
  // The fault is named once for the data header, with no finding for a single row. Visiting the
  // 2^30 vectors one by one would make this call very slow.
  const std::string problems = joined(check_layout(image_of(bytes)));
  EXPECT_NE(problems.find("data header 0: stored x values with 0 per point\n"), std::string::npos);
  EXPECT_EQ(problems.find("stored x values of row"), std::string::npos) << problems;
}

}  // namespace
