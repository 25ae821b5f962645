// Writing NQX files: a file read and saved, unedited and edited, and new files
// built from values, each read back and checked; the errors of writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/temp_dir.h"
#include "nqx/file_layout.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqx/nqx.h"
#include "nqx/write.h"

using namespace frame;
using namespace nqx;

namespace {

using Bytes = std::vector<unsigned char>;

// Runs the call and returns the message of the nqx::Error it throws, or "" when it throws nothing.
// An exception of another type is not caught here, so it fails the test instead of passing for an
// expected message.
std::string error_of(const auto& call) {
  try {
    call();
  } catch (const nqx::Error& error) {
    return error.what();
  }
  return "";
}

// The offsets at which two images of one size differ.
std::vector<size_t> differences(const Bytes& a, const Bytes& b) {
  std::vector<size_t> at;
  // Only the common length is compared, so a caller has to check first that the sizes are equal.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

TEST(Save, UneditedGivesTheFileItRead) {
  NqxImageBuilder odd = register_like_builder(3, 5, true);
  // A float field holding a not-a-number pattern that the byte-order routine
  // of the records would turn into a number, and text after a NUL.
  const Bytes patterned = [&] {
    Bytes b = odd.build();
    // Storing -1 sets all 32 bits, which read as a float is a not-a-number: every exponent bit is
    // set and the fraction is not zero.
    put_be32(b, NQX_CHANNEL_HEADER_AT + offsetof(NqxChannelHeader, delay), -1);
    b[NQX_CHANNEL_HEADER_AT + offsetof(NqxChannelHeader, aux_label) + 5] = 'x';
    return b;
  }();
  NqxImageBuilder older = trace_like_builder(2, 9, false);
  // A data header of 114 bytes is shorter than the current one, so the reader has to widen it.
  older.data_header_size = 114;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"trace-like", trace_like_builder(2, 401, true).build()},
      {"register-like waterfall", register_like_builder(3, 5, true).build()},
      {"register-like, one scan", register_like_builder(1, 5, false).build()},
      {"odd bytes", patterned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole images are compared, so bytes that no field gives a meaning to have to survive as
    // well.
    EXPECT_EQ(File::from_bytes(c.bytes).saved_bytes(), c.bytes);
  }
  // A file of the older revision is saved in the current layout, as read.
  const File widened = File::from_bytes(older.build());
  // Checked first, because the comparison below would say nothing about widening if the file had
  // been read as current.
  ASSERT_TRUE(widened.upgraded());
  EXPECT_EQ(widened.saved_bytes(), widened.bytes());
}

TEST(Save, AnEditChangesOnlyTheBytesOfItsFields) {
  const Bytes original = register_like_builder(2, 5, false).build();
  File file = File::from_bytes(original);
  file.channels()[1].point_number = 7;
  file.channels()[1].direction = NQX_DIRECTION_Z;
  file.measurement().span = 25600.0;
  file.data()[0].header().y_is_valid = 0;
  std::strcpy(file.data()[0].header().data_label, "Edited");
  const Bytes saved = file.saved_bytes();
  ASSERT_EQ(saved.size(), original.size());

  // Channel headers lie one behind the other, so the second starts one header size after the
  // first.
  const size_t channel_1 = NQX_CHANNEL_HEADER_AT + NQX_CHANNEL_HEADER_SIZE;
  const size_t label = NQX_DATA_HEADER_AT + offsetof(NqxDataHeader, data_label);
  std::vector<size_t> expected;
  // A double takes eight bytes, and each is listed as a candidate; those that come out equal are
  // dropped further down.
  for (size_t i = 0; i < 8; ++i) expected.push_back(NQX_MEAS_HEADER_AT + offsetof(NqxMeasHeader, span) + i);
  // "Linear Spectral" becomes "Edited": the letters and the NUL after them.
  for (size_t i = 0; i <= 6; ++i) {
    if (original[label + i] != saved[label + i]) expected.push_back(label + i);
  }
  // Candidates only: strcpy writes nothing behind the NUL, so old text can remain there, and the
  // erase_if below drops every offset whose byte is the same in both images.
  for (size_t i = 7; i < 16; ++i) {
    if (original[label + i] != 0) expected.push_back(label + i);
  }
  // The fields are 16-bit and big-endian, so a change between two small values shows only in the
  // second byte, hence the + 1 here and in the next two lines.
  expected.push_back(NQX_DATA_HEADER_AT + offsetof(NqxDataHeader, y_is_valid) + 1);
  expected.push_back(channel_1 + offsetof(NqxChannelHeader, direction) + 1);
  expected.push_back(channel_1 + offsetof(NqxChannelHeader, point_number) + 1);
  // The offsets were collected field by field, not in file order, while differences() returns them
  // ascending; the vectors compare equal only in the same order.
  std::sort(expected.begin(), expected.end());
  std::vector<size_t> changed = differences(original, saved);
  // Bytes of span that happen to be equal in both values do not change.
  std::erase_if(expected, [&](size_t i) { return original[i] == saved[i]; });
  EXPECT_EQ(changed, expected);

  const File again = File::from_bytes(saved);
  // The unary plus hands EXPECT_EQ, which takes its arguments by reference, a plain number instead
  // of the header's own field.
  EXPECT_EQ(+again.channels()[1].point_number, 7);
  EXPECT_EQ(+again.channels()[1].direction, NQX_DIRECTION_Z);
  EXPECT_EQ(+again.measurement().span, 25600.0);
  EXPECT_EQ(again.data()[0].label(), "Edited");
  // The values are those of the file read.
  EXPECT_EQ(again.data()[0].y(1, 0, 0), File::from_bytes(original).data()[0].y(1, 0, 0));
}

TEST(Save, AnEditThatMakesTheFileUnsoundIsRefused) {
  File file = File::from_bytes(trace_like_builder(1, 9, false).build(), "t.nqx");
  // The header now claims far more points than the file has values for.
  file.data()[0].header().point_count = 9000;
  // rfind with position 0 finds the text only at the very start, so this checks the prefix, with
  // the name given to from_bytes, and leaves the rest of the message open.
  EXPECT_EQ(error_of([&] { file.saved_bytes(); }).rfind("t.nqx as edited: ", 0), 0u);
  TempDir dir;
  EXPECT_NE(error_of([&] { file.save(dir.file("out.nqx")); }), "");
  // The refused save must leave neither the target nor a temporary file behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{});

  File scanned = File::from_bytes(register_like_builder(2, 5, false).build(), "w.nqx");
  // Emptying the optional would take a whole record out of the file, which is more than an edit of
  // fields.
  scanned.scan_header().reset();
  EXPECT_EQ(error_of([&] { scanned.saved_bytes(); }),
            "w.nqx as edited: a scan header can be edited, not added or removed");
}

TEST(Save, WritesTheFileWholeAndReplacesOnlyWhenAsked) {
  TempDir dir;
  const Bytes original = trace_like_builder(2, 401, true).build();
  const std::string path = dir.file("1.DAT");
  write_file(path, original);
  File file = File::open(path);
  file.channels()[0].point_number = 9;

  // Without the second argument an existing target is refused, even when it is the file that was
  // read.
  EXPECT_EQ(error_of([&] { file.save(path); }), "File '" + path + "' exists");
  EXPECT_EQ(read_bytes(path), original);
  // Over the file it was read from, which it keeps reading as it was.
  file.save(path, true);
  EXPECT_EQ(+File::open(path).channels()[0].point_number, 9);
  // The open File must still give the values it was read with, although the file at its path has
  // been replaced.
  EXPECT_EQ(file.data()[0].y_complex(0, 0, 0), File::from_bytes(original).data()[0].y_complex(0, 0, 0));
  // The single name shows that replacing left no temporary file in the directory.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"1.DAT"});

  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {"", "File open of '' failed: the file name is empty"},
      {dir.file("missing/x.nqx"), "File open of '" + dir.file("missing/x.nqx") + "' failed: No such file or directory"},
      {dir.path() + "/a\nb.nqx", "File '" + dir.path() + "/a\\x0ab.nqx' exists"},
  };
  // Has to exist before the loop, since the third case expects the "exists" error. Its name holds
  // a newline, which the message shows as \x0a and so stays on one line.
  write_file(dir.path() + "/a\nb.nqx", std::string("kept"));
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(error_of([&] { file.save(r.path); }), r.error);
  }
  EXPECT_EQ(read_file(dir.path() + "/a\nb.nqx"), "kept");
}

// Bit patterns, so that a not-a-number compares.
std::vector<uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (const float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// Test values by index: a not-a-number at 3, minus infinity at 4, otherwise a sine wave of
// amplitude 1000, so sample(1) is about 99.83. Every case that has points holds more than five
// values and thus includes both special ones.
float sample(size_t i) {
  if (i == 3) return std::numeric_limits<float>::quiet_NaN();
  if (i == 4) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(std::sin(0.1 * static_cast<double>(i)) * 1000.0);
}

// One new file to build. The shape counts scans, rows, columns and points; with complex set, each
// point takes two floats.
struct NewCase {
  const char* what;
  Shape shape;
  bool complex;
  bool with_x;
};

TEST(Builder, NewFilesReadBackWithTheirValuesUnitsAndLabel) {
  const NewCase cases[] = {
      {"real spectrum", {1, 1, 1, 513}, false, false},
      {"complex spectrum", {1, 1, 1, 401}, true, false},
      {"waterfall of a matrix", {3, 2, 4, 17}, false, false},
      {"complex waterfall with x", {5, 1, 1, 33}, true, true},
      {"with x", {1, 2, 1, 9}, false, true},
      {"no points", {1, 1, 1, 0}, false, false},
  };
  TempDir dir;
  for (const NewCase& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t vectors = static_cast<size_t>(c.shape.scans) * c.shape.rows * c.shape.columns;
    // The matrix waterfall has 3 * 2 * 4 = 24 vectors of 17 points, 408 floats; the complex
    // spectrum has 401 points and so 802 floats.
    const size_t count = vectors * static_cast<size_t>(c.shape.points) * (c.complex ? 2 : 1);
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = sample(i);
    std::vector<double> x(static_cast<size_t>(c.shape.points));
    // Uneven steps (0, 0.5, 2, 4.5), which no start and increment could reproduce.
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * static_cast<double>(i * i);

    Builder builder;
    if (c.complex) {
      // The standard lays out a complex<float> as two floats, real part first, so the float array
      // can be viewed as half as many complex values.
      builder.y(std::span(reinterpret_cast<const std::complex<float>*>(values.data()), count / 2), c.shape);
    } else {
      builder.y(values, c.shape);
    }
    if (c.with_x) builder.x(x);
    // The even axis is set in every case, also after explicit x values, which have to win over it
    // in the check below.
    builder.x_axis(10.0, 2.5).x_unit("Hz").y_unit("m/s").label("My result");
    builder.channel(c.shape.rows - 1).point_number = 42;
    const std::string path = dir.file(std::string(c.what) + ".nqx");
    builder.write(path);

    // check() lists what it finds wrong with a file; a newly written one must give an empty list.
    EXPECT_EQ(check(path), std::vector<std::string>{});
    const File file = File::open(path);
    ASSERT_EQ(file.data().size(), 1u);
    const DataSet& set = file.data()[0];
    EXPECT_EQ(set.label(), "My result");
    EXPECT_EQ(set.x_unit(), "Hz");
    EXPECT_EQ(set.y_unit(), "m/s");
    EXPECT_EQ(set.scans(), c.shape.scans);
    EXPECT_EQ(set.rows(), c.shape.rows);
    EXPECT_EQ(set.columns(), c.shape.columns);
    EXPECT_EQ(set.points(), c.shape.points);
    EXPECT_EQ(set.is_complex(), c.complex);
    EXPECT_EQ(set.valid().count, c.shape.points);
    ASSERT_EQ(file.channels().size(), static_cast<size_t>(c.shape.rows));
    EXPECT_EQ(+file.channels().back().point_number, 42);
    // Only the last channel was given 42. With a single row the first channel is also the last;
    // otherwise it keeps the default number 1.
    EXPECT_EQ(+file.channels().front().point_number, c.shape.rows == 1 ? 42 : 1);
    if (c.shape.points > 0) {
      std::vector<double> expected_x = x;
      if (!c.with_x) {
        // Without explicit values the axis is start plus index times step: 10, 12.5, 15 and so on.
        // These and the squares above are multiples of 0.5 that a double holds exactly, so the
        // comparison can be exact.
        for (size_t i = 0; i < expected_x.size(); ++i) expected_x[i] = 10.0 + 2.5 * static_cast<double>(i);
      }
      EXPECT_EQ(set.x(), expected_x);
    }
    // Vector (s, r, c) holds the values of [s][r][c] of the array.
    const size_t per_vector = static_cast<size_t>(c.shape.points) * (c.complex ? 2 : 1);
    for (int s = 0; s < c.shape.scans; ++s) {
      for (int r = 0; r < c.shape.rows; ++r) {
        for (int col = 0; col < c.shape.columns; ++col) {
          // Columns vary fastest, then rows, then scans. In the 3 x 2 x 4 case, scan 1, row 1,
          // column 2 is vector (1 * 2 + 1) * 4 + 2 = 14, whose 17 floats start at index 238.
          const size_t vector = (static_cast<size_t>(s) * c.shape.rows + r) * c.shape.columns + col;
          const std::vector<float> expected(values.begin() + static_cast<std::ptrdiff_t>(vector * per_vector),
                                            values.begin() + static_cast<std::ptrdiff_t>((vector + 1) * per_vector));
          std::vector<float> got(per_vector);
          if (c.complex) {
            set.y_complex_into(s, r, col, std::span(reinterpret_cast<std::complex<float>*>(got.data()), per_vector / 2));
          } else {
            set.y_into(s, r, col, got);
          }
          // Compared as bits, because a not-a-number is unequal even to itself and would fail a
          // comparison of floats.
          EXPECT_EQ(bits_of(got), bits_of(expected)) << s << " " << r << " " << col;
        }
      }
    }
  }
}

TEST(Builder, WithoutUnitsOrLabelReadsBackWithout) {
  const std::vector<float> values = {1.0f, 2.0f, 3.0f};
  const File file = File::from_bytes(Builder().y(values, {.points = 3}).bytes());
  EXPECT_EQ(file.data()[0].label(), "");
  EXPECT_EQ(file.data()[0].x_unit(), "");
  EXPECT_EQ(file.data()[0].y_unit(), "");
  // With no axis given, x starts at 0 and goes up by 1.
  EXPECT_EQ(file.data()[0].x(), (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(file.data()[0].y(0, 0, 0), values);
  // The shape names only its points; the resulting single scan needs no scan header.
  EXPECT_FALSE(file.scan_header().has_value());
}

TEST(Builder, RefusesWhatTheFormatCannotHold) {
  const std::vector<float> three = {1.0f, 2.0f, 3.0f};
  const std::vector<double> two_x = {0.0, 1.0};
  const struct {
    const char* what;
    std::string error;
    // Most cases end at a setter, which shows that the setter itself throws; the x count and the
    // missing values are taken as far as bytes(). The long texts are each one character over their
    // limit: 10 for the unit, 16 for the label.
    std::function<void()> call;
  } cases[] = {
      {"count", "the values are 3, the shape 1 x 1 x 1 x 4 holds 4", [&] { Builder().y(three, {.points = 4}); }},
      {"no scans", "a data set has 1 to 32767 scans, not 0", [&] { Builder().y(std::span<const float>(), {.scans = 0, .points = 3}); }},
      {"too many points", "a data set has 0 to 32767 points, not 40000",
       [&] { Builder().y(std::span<const float>(), {.points = 40000}); }},
      {"x count", "the x values are 2, one per point is 3", [&] { Builder().y(three, {.points = 3}).x(two_x).bytes(); }},
      {"no values", "a new file needs its values", [&] { Builder().bytes(); }},
      {"long unit", "the x unit 'kilometres' is longer than the 9 characters of a unit label",
       [&] { Builder().x_unit("kilometres"); }},
      {"odd unit", "the y unit holds a character that is not printable ASCII", [&] { Builder().y_unit("\xc2\xb5m"); }},
      {"blank", "the y unit 'V ' ends in a blank", [&] { Builder().y_unit("V "); }},
      {"long label", "the label 'a label too long' is longer than the 15 characters of a data label",
       [&] { Builder().label("a label too long"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.call), c.error);
  }
  // With the default single row there is only channel 0, so index 1 is the first one out of range.
  EXPECT_THROW(Builder().y(three, {.points = 3}).channel(1), std::out_of_range);
}

TEST(Builder, WritesWholeAndReplacesOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir.file("new.nqx");
  write_file(path, std::string("old"));
  const std::vector<float> values = {1.0f};
  const Builder builder = Builder().y(values, {.points = 1});
  EXPECT_EQ(error_of([&] { builder.write(path); }), "File '" + path + "' exists");
  EXPECT_EQ(read_file(path), "old");
  // A mode that a newly created file would not get under the common umask of 022 (that gives
  // 0644), so finding it afterwards shows that it was carried over.
  chmod(path.c_str(), 0640);
  builder.write(path, true);
  EXPECT_EQ(read_bytes(path), builder.bytes());
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask removes the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_EQ(dir.names(), std::vector<std::string>{"new.nqx"});
}

// Values of more than a piece of the writes (1 MiB), in vectors that do not
// divide it: written in place and in pieces they give the bytes of the file
// made whole; a file opened from disk (read from its head) and saved, with
// and without an edit, of the current and the older revision, gives the
// bytes that saved_bytes() makes whole.
TEST(Builder, LargeFilesWrittenAndSavedInPiecesAreTheWholeFile) {
  const Shape shape{3, 2, 3, 20011};
  std::vector<std::complex<float>> values(static_cast<size_t>(shape.scans * shape.rows * shape.columns * shape.points));
  for (size_t i = 0; i < values.size(); ++i) values[i] = {sample(i), sample(values.size() + i)};
  const Bytes whole = Builder().y(values, shape).x_unit("Hz").bytes();
  const Builder in_place = Builder().y_in_place(values, shape).x_unit("Hz");
  EXPECT_EQ(in_place.bytes(), whole);
  TempDir dir;
  in_place.write(dir.file("new.nqx"));
  EXPECT_EQ(read_bytes(dir.file("new.nqx")), whole);

  NqxImageBuilder older = register_like_builder(40, 4000, true);
  older.data_header_size = 114;
  write_file(dir.file("older.nqx"), older.build());
  for (const char* name : {"new.nqx", "older.nqx"}) {
    SCOPED_TRACE(name);
    File file = File::open(dir.file(name));
    file.save(dir.file("saved.nqx"), true);
    EXPECT_EQ(read_bytes(dir.file("saved.nqx")), file.saved_bytes());
    file.channels()[0].point_number = 7;
    file.save(dir.file("edited.nqx"), true);
    EXPECT_EQ(read_bytes(dir.file("edited.nqx")), file.saved_bytes());
  }
  EXPECT_EQ(read_bytes(dir.file("saved.nqx")), File::from_bytes(older.build()).bytes());
}

}  // namespace

namespace {

TEST(Builder, EditedRecordsDescribeTheMeasurementAndKeepTheLayout) {
  const std::vector<float> y(6 * 8, 0.5f);
  nqx::Builder builder;
  builder.y(y, {.scans = 3, .rows = 2, .columns = 1, .points = 8}).x_unit("Hz").y_unit("g");
  builder.channel_count(3).scan_values(std::vector<float>{600, 700, 800});
  builder.edit_records([](const nqx::Builder::Records& r) {
    r.file.year = 2026;
    r.file.y_data_offset = 7;  // lays the file out: the builder's stays
    r.measurement.average_count = 32;
    r.data.data_type = nqx::NQX_TYPE_FREQUENCY_RESPONSE;
    r.data.point_count = 99;  // likewise
    r.vectors[1].column_channel = 2;
    r.vectors[1].column_power = -nqx::NQX_POWER_SCALE;
    ASSERT_NE(r.scan, nullptr);
    r.scan->scan_count = 1;  // likewise
    std::memcpy(r.scan->scan_var_unit.label, "rpm", 4);
  });
  const nqx::File file = nqx::File::from_bytes(builder.bytes());
  EXPECT_EQ(+file.file_header().year, 2026);
  EXPECT_EQ(+file.measurement().average_count, 32);
  const nqx::DataSet& d = file.data()[0];
  EXPECT_EQ(+d.header().data_type, nqx::NQX_TYPE_FREQUENCY_RESPONSE);
  EXPECT_EQ(d.points(), 8);
  EXPECT_EQ(file.channels().size(), 3u);
  EXPECT_EQ(+file.vectors()[1].column_channel, 2);
  EXPECT_EQ(d.y_unit(), "g");  // as stated
  EXPECT_EQ(file.scan_values(), (std::vector<double>{600, 700, 800}));
  EXPECT_EQ(+file.scan_header()->scan_count, 3);
  // What the edit throws stops the writing.
  builder.edit_records([](const nqx::Builder::Records&) { throw nqx::Error("refused"); });
  EXPECT_THROW(builder.bytes(), nqx::Error);
  EXPECT_THROW(builder.scan_values(std::vector<float>{1}).bytes(), nqx::Error);
  EXPECT_THROW(builder.channel_count(-1), nqx::Error);
}

}  // namespace
