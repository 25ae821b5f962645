#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/testing/temp_dir.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqx/units.h"

using namespace frame;
using namespace nqx;

namespace {

using Bytes = std::vector<unsigned char>;

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The text of the error that reading `bytes` under `name` raises; empty when
// it reads.
std::string error_of(const Bytes& bytes, const std::string& name = "f.nqx") {
  // Catches nqx::Error alone: another type of exception passes through and fails the test.
  try {
    nqx::File::from_bytes(bytes, name);
  } catch (const nqx::Error& error) {
    return error.what();
  }
  return "";
}

std::string open_error(const std::string& path) {
  try {
    nqx::File::open(path);
  } catch (const nqx::Error& error) {
    return error.what();
  }
  return "";
}

TEST(File, GivesTheRecordsInHostOrder) {
  const nqx::File file = nqx::File::from_bytes(register_like_builder(3, 5, true).build());
  // The unary + makes a temporary int of the member. EXPECT_EQ takes its arguments by reference,
  // and a reference cannot be bound to a packed field.
  EXPECT_EQ(+file.file_header().producer_code, 3);
  EXPECT_EQ(+file.file_header().data_header_offset, 206);
  EXPECT_EQ(+file.measurement().record_type, NQX_MEAS_HEADER);
  EXPECT_STREQ(file.measurement().meas_title, "Trace fixture");
  ASSERT_EQ(file.vectors().size(), 1u);
  EXPECT_EQ(+file.vectors()[0].row_power, 48);
  ASSERT_EQ(file.channels().size(), 2u);
  EXPECT_EQ(nqx::text_of(file.channels()[1].channel_label, 30), "Channel 2");
  EXPECT_EQ(nqx::text_of(file.channels()[1].instrument_model, 12), "KV4710D");
  ASSERT_TRUE(file.scan_header().has_value());
  EXPECT_EQ(+file.scan_header()->scan_count, 3);
  EXPECT_FALSE(file.upgraded());
}

TEST(File, DataSetShapeUnitsAndValues) {
  struct Case {
    const char* name;
    Bytes bytes;
    int scans;
    bool complex;
  };
  const Case cases[] = {
      {"trace, real", trace_like_builder(1, 6, false).build(), 1, false},
      {"trace, complex", trace_like_builder(2, 6, true).build(), 1, true},
      {"register, one scan", register_like_builder(1, 6, true).build(), 1, true},
      {"register, three scans", register_like_builder(3, 6, false).build(), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nqx::File file = nqx::File::from_bytes(c.bytes);
    ASSERT_EQ(file.data().size(), 1u);
    const nqx::DataSet& set = file.data()[0];
    EXPECT_EQ(set.points(), 6);
    EXPECT_EQ(set.scans(), c.scans);
    EXPECT_EQ(set.rows(), 1);
    EXPECT_EQ(set.columns(), 1);
    EXPECT_EQ(set.is_complex(), c.complex);
    EXPECT_EQ(set.x_unit(), "Hz");
    EXPECT_EQ(set.x(), (std::vector<double>{0, 25, 50, 75, 100, 125}));
    // The builders number the values through all scans.
    int32_t i = 0;
    // One counter runs through the scans without a restart, and a complex value takes two numbers,
    // real part first. A scan read from the wrong place therefore shows as shifted numbers.
    for (int s = 0; s < c.scans; ++s) {
      if (c.complex) {
        for (const std::complex<float>& value : set.y_complex(s, 0, 0)) {
          EXPECT_EQ(value.real(), sample_value(i++));
          EXPECT_EQ(value.imag(), sample_value(i++));
        }
      } else {
        for (float value : set.y(s, 0, 0)) EXPECT_EQ(value, sample_value(i++));
      }
    }
    // Guards the loops above, which would pass over empty vectors unnoticed: three real scans of 6
    // points must use 18 numbers, one complex scan 12.
    EXPECT_EQ(i, 6 * c.scans * (c.complex ? 2 : 1));
  }
}

// Clears first, so that nothing of a longer label stays behind the new one. text must fit the
// label's 10 bytes together with its NUL.
void set_label(NqxUnit& unit, const char* text) {
  std::memset(unit.label, 0, sizeof unit.label);
  std::strcpy(unit.label, text);
}

// The y unit that the data header states, or else its first vector's
// channels', squared for powers, a ratio for a frequency response.
TEST(File, UnitsAreDerivedOnceForEveryReader) {
  struct Case {
    const char* name;
    void (*edit)(NqxImageBuilder&);
    const char* x_unit;
    const char* y_unit;
  };
  // A blank stated unit counts as not stated. A power gets a superscript 2, with parentheses
  // around a compound unit, since the square would otherwise bind to its last factor alone. Equal
  // units cancel in a ratio, and a control byte becomes a question mark.
  const Case cases[] = {
      {"the channel's unit", [](NqxImageBuilder&) {}, "Hz", "V"},
      {"stated", [](NqxImageBuilder& b) { b.data[0].y_unit_valid = 1; set_label(b.data[0].y_unit, "V^2"); }, "Hz", "V^2"},
      {"stated blank: the channel's",
       [](NqxImageBuilder& b) { b.data[0].y_unit_valid = 1; set_label(b.data[0].y_unit, "  "); }, "Hz", "V"},
      {"power", [](NqxImageBuilder& b) { b.data[0].y_is_power = 1; set_unit(&b.channels[0].eu_unit, UNIT_G); },
       "Hz", "g\u00b2"},
      {"power of a compound unit",
       [](NqxImageBuilder& b) { b.data[0].y_is_power = 1; set_label(b.channels[0].eu_unit, "m/s*s"); }, "Hz",
       "(m/s*s)\u00b2"},
      {"ratio",
       [](NqxImageBuilder& b) {
         set_unit(&b.channels[1].eu_unit, UNIT_G);
         // Row channel 1 over column channel 0, with the powers 48 and -48, makes the ratio: g
         // from channel 1 over V from channel 0 gives g/V.
         b.vectors[0] = {NQX_VECTOR_HEADER, NQX_VECTOR_HEADER_SIZE, -1, 1, 0, 48, -48};
       },
       "Hz", "g/V"},
      {"ratio of one unit", [](NqxImageBuilder& b) { b.vectors[0] = {NQX_VECTOR_HEADER, NQX_VECTOR_HEADER_SIZE, -1, 1, 0, 48, -48}; },
       "Hz", ""},
      {"ratio of a response without a unit",
       [](NqxImageBuilder& b) {
         // A denominator is not shown alone: without a unit for the response the result is empty,
         // not 1/V.
         set_label(b.channels[1].eu_unit, " ");
         b.vectors[0] = {NQX_VECTOR_HEADER, NQX_VECTOR_HEADER_SIZE, -1, 1, 0, 48, -48};
       },
       "Hz", ""},
      {"normalized", [](NqxImageBuilder& b) { b.data[0].y_is_normalized = 1; }, "Hz", ""},
      {"control bytes and a blank x unit",
       [](NqxImageBuilder& b) { set_label(b.channels[0].eu_unit, "m\x01s"); set_label(b.data[0].x_unit, " "); }, "",
       "m?s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NqxImageBuilder builder = trace_like_builder(2, 3, false);
    c.edit(builder);
    const nqx::File file = nqx::File::from_bytes(builder.build());
    EXPECT_EQ(file.data()[0].x_unit(), c.x_unit);
    EXPECT_EQ(file.data()[0].y_unit(), c.y_unit);
  }
}

TEST(File, ValidRangeOfSpectraBandsAndTimeData) {
  struct Case {
    const char* name;
    int16_t domain, points, last_valid, start, stop;
    nqx::ValidRange valid;
  };
  const Case cases[] = {
      {"padded spectrum", NQX_DOMAIN_FREQUENCY, 512, 511, 0, 400, {0, 401}},
      {"zoomed spectrum", NQX_DOMAIN_FREQUENCY, 512, 511, 56, 456, {56, 401}},
      {"octave bands and their extra point", NQX_DOMAIN_OCTAVE, 12, 10, 0, 400, {0, 11}},
      {"time data: every point", NQX_DOMAIN_TIME, 512, 511, 0, 400, {0, 512}},
      {"start after stop: up to the last valid index", NQX_DOMAIN_FREQUENCY, 512, 300, 9, 2, {0, 301}},
      {"negative start", NQX_DOMAIN_FREQUENCY, 512, 511, -1, 400, {0, 512}},
      {"last valid index outside the points", NQX_DOMAIN_FREQUENCY, 20, 99, 0, 400, {0, 20}},
      {"unspecified last valid index", NQX_DOMAIN_FREQUENCY, 20, -99, 5, 400, {5, 15}},
      {"no points", NQX_DOMAIN_FREQUENCY, 0, -1, 0, 400, {0, 0}},
      // Where the file says that nothing is valid, nothing is.
      {"octave entry without bands", NQX_DOMAIN_OCTAVE, 1, -1, 0, -1, {0, 0}},
      {"last valid index -1: no valid point", NQX_DOMAIN_TIME, 20, -1, 0, 400, {0, 0}},
      {"stop one before start: no line", NQX_DOMAIN_FREQUENCY, 512, 511, 10, 9, {10, 0}},
      {"start beyond the last valid index", NQX_DOMAIN_FREQUENCY, 512, 300, 400, 450, {0, 301}},
      {"stop beyond the last valid index", NQX_DOMAIN_FREQUENCY, 512, 300, 10, 450, {10, 291}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NqxImageBuilder builder = trace_like_builder(1, c.points, false);
    builder.data[0].x_domain = c.domain;
    builder.data[0].last_valid_index = c.last_valid;
    builder.meas.start_index = c.start;
    builder.meas.stop_index = c.stop;
    const nqx::ValidRange valid = nqx::File::from_bytes(builder.build()).data()[0].valid();
    EXPECT_EQ(valid.first, c.valid.first);
    EXPECT_EQ(valid.count, c.valid.count);
  }
}

TEST(File, TimestampOfTheFileHeaderFields) {
  struct Case {
    int16_t year, month_day, hour_minute;
    const char* iso;  // null: no date
  };
  // Month and day share one number, as do hour and minute: 1224 is 12 * 100 + 24, and 905 is
  // 09:05. 2000 was a leap year and 1900 was not, so 229 is a date in the first alone. Month 13,
  // 31 April, hour 24, minute 60 (960) and negative numbers give no date either.
  const Case cases[] = {
      {1991, 1224, 905, "1991-12-24T09:05"}, {2005, 101, 0, "2005-01-01T00:00"},
      {2000, 229, 2359, "2000-02-29T23:59"}, {0, 0, 0, nullptr},
      {1991, 0, 905, nullptr},               {1900, 229, 0, nullptr},
      {1991, 1301, 0, nullptr},              {1991, 431, 0, nullptr},
      {1991, 1224, 2400, nullptr},           {1991, 1224, 960, nullptr},
      {1991, -1224, 905, nullptr},           {1991, 1224, -905, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " " + std::to_string(c.month_day) + " " + std::to_string(c.hour_minute));
    NqxImageBuilder builder = trace_like_builder(1, 3, false);
    builder.file.year = c.year;
    builder.file.month_day = c.month_day;
    builder.file.hour_minute = c.hour_minute;
    const std::optional<nqx::Timestamp> time = nqx::File::from_bytes(builder.build()).timestamp();
    // Past this line time and c.iso are both set or both absent, so the comparison below never
    // meets a null iso.
    ASSERT_EQ(time.has_value(), c.iso != nullptr);
    if (time) {
      EXPECT_EQ(time->iso8601(), c.iso);
    }
  }
}

// x(i) = x_start + i * x_increment, the first point too.
TEST(File, LinearXOfEveryPointFollowsTheFormula) {
  NqxImageBuilder builder = trace_like_builder(1, 3, false);
  builder.data[0].x_start = 10;
  builder.data[0].x_increment = 0.1;
  EXPECT_EQ(nqx::File::from_bytes(builder.build()).data()[0].x(), (std::vector<double>{10, 10.1, 10.2}));
  // Not a number or infinite: x(0) = 10 + 0 * increment is not a number.
  for (const double increment : {NAN, INFINITY}) {
    builder.data[0].x_increment = increment;
    const std::vector<double> x = nqx::File::from_bytes(builder.build()).data()[0].x();
    EXPECT_TRUE(std::isnan(x[0])) << x[0];
    // With an infinite increment, i * INFINITY is infinite and adding 10 leaves it so; x(0) alone
    // is not a number. With NAN every point is.
    for (size_t i = 1; i < x.size(); ++i) EXPECT_EQ(std::isnan(x[i]), std::isnan(increment)) << x[i];
  }
}

TEST(File, WrongKindOrIndexIsRefused) {
  const nqx::File file = nqx::File::from_bytes(register_like_builder(2, 4, false).build());
  const nqx::DataSet& set = file.data()[0];
  // out_of_range is itself a logic_error, so the indices here are valid ones and the kind alone is
  // wrong.
  EXPECT_THROW(set.y_complex(0, 0, 0), std::logic_error);
  for (const auto& [s, r, c] : {std::tuple{2, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}) {
    EXPECT_THROW(set.y(s, r, c), std::out_of_range);
  }
  EXPECT_THROW(set.x(0, 1), std::out_of_range);
}

TEST(File, LogarithmicAndStoredXValues) {
  NqxImageBuilder octave = trace_like_builder(1, 4, false);
  // With spacing 1 the increment is a ratio: x(i) = 31.25 * 2^i gives 31.25, 62.5, 125 and 250,
  // all exact in binary.
  octave.data[0].x_spacing = 1;
  octave.data[0].x_start = 31.25;
  octave.data[0].x_increment = 2.0;
  EXPECT_EQ(nqx::File::from_bytes(octave.build()).data()[0].x(),
            (std::vector<double>{31.25, 62.5, 125, 250}));

  NqxImageBuilder stored = trace_like_builder(1, 4, false);
  // Spacing 3 takes x from the stored values, one for each of the 4 points, not from x_start and
  // x_increment.
  stored.data[0].x_spacing = 3;
  stored.has_x_data = true;
  stored.x_values = {1, 2, 4, 8};
  EXPECT_EQ(nqx::File::from_bytes(stored.build()).data()[0].x(),
            (std::vector<double>{1, 2, 4, 8}));
}

TEST(File, DataSetOutlivesItsFile) {
  std::vector<nqx::DataSet> sets;
  {
    const nqx::File file = nqx::File::from_bytes(trace_like_builder(1, 3, false).build());
    // The copied data sets must keep the source alive by themselves: file is gone at the closing
    // brace, and the values are read after it.
    sets = file.data();
  }
  EXPECT_EQ(sets[0].y(0, 0, 0), (std::vector<float>{sample_value(0), sample_value(1), sample_value(2)}));
}

// Opening reads the headers; each vector's values are read from the file
// when they are asked for, into the caller's buffer if it likes.
TEST(File, ValuesAreReadFromTheFileWhenAskedFor) {
  TempDir dir;
  const std::string path = dir.file("w.nqx");
  write_file(path, register_like_builder(3, 4, false).build());
  const nqx::File file = nqx::File::open(path);
  const nqx::DataSet set = file.data()[0];
  // The values begin behind the y record's own type (2 bytes) and size (4 bytes).
  const int32_t values_at = file.file_header().y_data_offset + 6;

  // A value changed in the file after opening is the one read.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // 7.5 as a big-endian float: 0x40F00000 is 1.875 * 2^2.
  const unsigned char seven_and_a_half[4] = {0x40, 0xF0, 0x00, 0x00};
  // A scan has 4 points of 4 bytes, so 16 bytes in lies the first value of scan 1.
  ASSERT_EQ(::pwrite(fd, seven_and_a_half, 4, values_at + 4 * 4), 4);
  EXPECT_EQ(set.y(1, 0, 0)[0], 7.5f);
  std::vector<float> out(4);
  set.y_into(2, 0, 0, out);
  EXPECT_EQ(out, set.y(2, 0, 0));
  std::vector<float> wrong(5);
  EXPECT_THROW(set.y_into(0, 0, 0, wrong), std::invalid_argument);

  // A file cut since it was opened, or closed, gives an error, never a value.
  ASSERT_EQ(::ftruncate(fd, values_at + 4 * 4), 0);
  ::close(fd);
  // The cut left 16 bytes of values, all of scan 0, so that scan still reads while scan 1 begins
  // at the new end.
  EXPECT_EQ(set.y(0, 0, 0).size(), 4u);
  try {
    set.y(1, 0, 0);
    ADD_FAILURE() << "read beyond the end of the file";
  } catch (const nqx::Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "File error on '" + path + "': unexpected end of file at offset " + std::to_string(values_at + 16) +
                  ": the file was cut since it was opened");
  }
  nqx::File(file).close();  // a copy shares the file
  try {
    // set was copied out before the close, yet it is refused too, because it reads from the shared
    // file.
    set.y(0, 0, 0);
    ADD_FAILURE() << "read a closed file";
  } catch (const nqx::Error& error) {
    EXPECT_EQ(std::string(error.what()), path + ": the file is closed");
  }
}

TEST(File, ComplexValuesIntoTheCallersBuffer) {
  const nqx::File file = nqx::File::from_bytes(register_like_builder(2, 3, true).build());
  const nqx::DataSet& set = file.data()[0];
  std::vector<std::complex<float>> out(3);
  set.y_complex_into(1, 0, 0, out);
  EXPECT_EQ(out, set.y_complex(1, 0, 0));
  // Scan 0 used 3 points of two numbers each, so scan 1 starts with numbers 6 and 7.
  EXPECT_EQ(out[0], std::complex<float>(sample_value(6), sample_value(7)));
  // The size fits, so the error must be about the kind of values: the invalid_argument for a wrong
  // size is a logic_error too and would also satisfy the line below.
  std::vector<float> real(3);
  EXPECT_THROW(set.y_into(0, 0, 0, real), std::logic_error);
}

// Part of a vector, read on its own, is that part of the whole vector, for
// every start and length; a part outside the points is refused.
TEST(File, PointsOfAVectorReadAlone) {
  TempDir dir;
  for (const bool complex : {false, true}) {
    const std::string path = dir.file(complex ? "complex.nqx" : "real.nqx");
    write_file(path, register_like_builder(3, 7, complex).build());
    const nqx::File file = nqx::File::open(path);
    const nqx::DataSet& set = file.data()[0];
    for (int scan = 0; scan < 3; ++scan) {
      const std::vector<float> whole = complex ? std::vector<float>() : set.y(scan, 0, 0);
      const std::vector<std::complex<float>> whole_complex =
          complex ? set.y_complex(scan, 0, 0) : std::vector<std::complex<float>>();
      for (int32_t first = 0; first <= 7; ++first) {
        for (int32_t count = 0; first + count <= 7; ++count) {
          if (complex) {
            std::vector<std::complex<float>> part(static_cast<size_t>(count));
            set.y_complex_into(scan, 0, 0, first, part);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole_complex.begin() + first)) << first << "+" << count;
          } else {
            std::vector<float> part(static_cast<size_t>(count));
            set.y_into(scan, 0, 0, first, part);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + first)) << first << "+" << count;
          }
        }
      }
    }
    std::vector<float> two(2);
    std::vector<std::complex<float>> two_complex(2);
    const auto read_two = [&](int scan, int32_t first) {
      if (complex) {
        set.y_complex_into(scan, 0, 0, first, two_complex);
      } else {
        set.y_into(scan, 0, 0, first, two);
      }
    };
    EXPECT_THROW(read_two(0, 6), std::out_of_range);
    EXPECT_THROW(read_two(0, -1), std::out_of_range);
    EXPECT_THROW(read_two(3, 0), std::out_of_range);
    if (complex) {
      EXPECT_THROW(set.y_into(0, 0, 0, 0, two), std::logic_error);
    } else {
      EXPECT_THROW(set.y_complex_into(0, 0, 0, 0, two_complex), std::logic_error);
    }
  }
}

// A file of 2000 MB: opening and checking it read its head alone.
TEST(File, AHugeSparseFileOpensFromItsHead) {
  TempDir dir;
  int64_t size = 0;
  const Bytes head = waterfall_head(32000, 8192, &size);
  const std::string path = dir.file("huge.nqx");
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  EXPECT_TRUE(nqx::check(path).empty());
  const nqx::File file = nqx::File::open(path);
  const nqx::DataSet& set = file.data()[0];
  EXPECT_EQ(set.scans(), 32000);
  const std::vector<std::complex<float>> last = set.y_complex(31999, 0, 0);
  EXPECT_EQ(last.size(), 8192u);
  EXPECT_EQ(last.back(), std::complex<float>(0, 0));
  std::vector<std::complex<float>> tail(3);
  set.y_complex_into(31999, 0, 0, 8189, tail);
  EXPECT_EQ(tail[2], std::complex<float>(0, 0));
}

// A file whose layout reaches behind its head (a record said to lie among
// the y values) is checked as a whole: the texts are those of its bytes.
TEST(File, ACheckThatNeedsMoreThanTheHeadReadsTheWholeFile) {
  Bytes good = register_like_builder(2, 300, false).build();
  const int32_t y_at = 1190;
  Bytes attached_behind = good;  // a sound file: the attached record's type is no format type
  // The data header is at 206 and its attached record offset 6 bytes in. The target is the third y
  // value: 6 bytes of type and size, then 8 bytes for two floats.
  put_be32(attached_behind, 206 + 6, y_at + 6 + 8);
  Bytes vectors_behind = good;
  put_be32(vectors_behind, 2 + offsetof(NqxFileHeader, vector_header_offset), y_at + 100);
  Bytes no_y_data = good;
  put_be32(no_y_data, 2 + offsetof(NqxFileHeader, y_data_offset), -1);
  Bytes trailing = good;
  trailing.resize(trailing.size() + 4096);
  TempDir dir;
  for (const Bytes* bytes : {&good, &attached_behind, &vectors_behind, &no_y_data, &trailing}) {
    const std::string path = dir.file("f.nqx");
    write_file(path, *bytes);
    // The check of the bytes in memory sets the expected texts; the check by path must name the
    // same problems in the same order.
    std::vector<std::string> named = nqx::check(*bytes);
    for (std::string& problem : named) problem = path + ": " + problem;
    EXPECT_EQ(nqx::check(path), named);
    EXPECT_EQ(open_error(path), named.empty() ? "" : named.front());
  }
  EXPECT_TRUE(nqx::check(attached_behind).empty());
}

// The error of an unsound file is the check's first problem, after the name.
TEST(File, UnsoundFilesRaiseTheFirstProblemOfTheCheck) {
  Bytes good = register_like_builder(2, 4, true).build();
  Bytes wrong_tag = good;
  wrong_tag[0] = 'X';
  Bytes wrong_size = good;
  // The size is the second field of a record, 2 bytes in.
  put_be32(wrong_size, 1190 + 2, 7);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes cut(good.begin(), good.begin() + 1000);
  for (const Bytes* bytes : {&wrong_tag, &wrong_size, &trailing, &cut}) {
    const std::vector<std::string> problems =
        check_layout({bytes->data(), static_cast<int32_t>(bytes->size())}).problems();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(error_of(*bytes), "f.nqx: " + problems.front());
    EXPECT_EQ(error_of(*bytes, ""), problems.front());
    EXPECT_EQ(nqx::check(*bytes), problems);
  }
  EXPECT_EQ(error_of(wrong_tag), "f.nqx: not an NQX file: the format tag 42 00 is missing");
  EXPECT_TRUE(nqx::check(good).empty());
}

// Every prefix of a file is refused with an error, never read outside.
TEST(File, EveryTruncationIsRefused) {
  const Bytes good = register_like_builder(2, 3, true).build();
  // Runs from the empty file to one byte short of the whole. Each prefix gets a vector of its own,
  // so a read past its end also leaves that vector's elements.
  for (size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_NE(error_of(Bytes(good.begin(), good.begin() + static_cast<long>(size))), "");
  }
}

TEST(File, OpenReadsAFileAndNamesWhatCannotBeRead) {
  TempDir dir;
  const Bytes bytes = trace_like_builder(1, 3, false).build();
  write_file(dir.file("a.nqx"), bytes);
  const nqx::File file = nqx::File::open(dir.file("a.nqx"));
  EXPECT_EQ(file.name(), dir.file("a.nqx"));
  EXPECT_EQ(file.bytes(), bytes);

  EXPECT_EQ(open_error(dir.file("missing.nqx")),
            "File open of '" + dir.file("missing.nqx") + "' failed: No such file or directory");
  // A directory can be opened for reading on Linux and fails afterwards, hence the text of a file
  // error and not of a failed open.
  EXPECT_EQ(open_error(dir.path()), "File error on '" + dir.path() + "': Is a directory");
  EXPECT_EQ(open_error(""), "File open of '' failed: the file name is empty");
  // A name with a line feed or a byte that is not UTF-8 cannot split or spoil the text.
  EXPECT_EQ(open_error(dir.file("a\nb\xff.nqx")),
            "File open of '" + dir.path() + "/a\\x0ab\\xff.nqx' failed: No such file or directory");
  EXPECT_THROW(nqx::check(std::filesystem::path(dir.file("missing.nqx"))), nqx::Error);
}

// A regular file beyond the largest size the format can address is refused
// by its size, before anything is read.
TEST(File, AFileTooLargeForTheFormatIsRefused) {
  TempDir dir;
  const std::string path = dir.file("huge.nqx");
  write_file(path, trace_like_builder(1, 3, false).build());
  // off_t keeps the sum, 2147483648, from overflowing int.
  ASSERT_EQ(truncate(path.c_str(), off_t{INT32_MAX} + 1), 0);
  EXPECT_EQ(open_error(path), path + ": too large for an NQX file (more than 2147483647 bytes)");
}

// A device or pipe is read only as far as an NQX file can reach: a stream of
// zero bytes is refused after its first two.
TEST(File, SourcesThatAreNotRegularFiles) {
  EXPECT_EQ(open_error("/dev/zero"), "/dev/zero: not an NQX file: the format tag 42 00 is missing");
  EXPECT_EQ(open_error("/dev/null"), "/dev/null: not an NQX file: the format tag 42 00 is missing");

  const Bytes bytes = register_like_builder(3, 300, true).build();  // more than a pipe holds
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A second thread writes, since a write into a full pipe blocks until the reader takes bytes
  // out.
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      // write may take less than it was given, so the loop goes on from done.
      const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The reader sees the end of the stream only once the write end is closed.
    close(ends[1]);
  });
  const std::string path = "/dev/fd/" + std::to_string(ends[0]);
  // The outcome is kept until the thread is joined: an exception leaving the test with a joinable
  // std::thread would end the program.
  std::string error;
  Bytes read;
  try {
    const nqx::File file = nqx::File::open(path);
    read = file.bytes();
  } catch (const nqx::Error& e) {
    error = e.what();
  }
  // Joined before the read end closes, as a write to a pipe without a reader raises SIGPIPE.
  writer.join();
  close(ends[0]);
  EXPECT_EQ(error, "");
  EXPECT_EQ(read, bytes);
}

// A file whose headers have the older, shorter layout reads as the same file
// in the current layout: every offset behind a widened record follows it,
// the attached record offset too.
TEST(File, OlderRevisionIsReadInTheCurrentLayout) {
  const NqxImageBuilder current = register_like_builder(2, 4, true);
  NqxImageBuilder older = current;
  // The current records have 140, 134 and 192 bytes, so these are shorter by 38, 20 and 46.
  older.meas_header_size = 102;
  older.data_header_size = 114;
  older.channel_header_size = 146;
  // 742 is the end of the channel headers in the current layout (358 + 2 * 192). With the shorter
  // measurement, data and two channel headers in front, the same place is 742 - 38 - 20 - 92 =
  // 592.
  older.data[0].attached_record_offset = 742 - 38 - 20 - 2 * 46;
  // What the older layout cannot hold takes the values the upgrade gives.
  NqxImageBuilder expected = current;
  // The doubles lie in the part the older header lacks, so they come from their float twins.
  expected.meas.center_freq = older.meas.center_freq_f;
  expected.meas.span = older.meas.span_f;
  expected.meas.spare_118 = 0.0;
  expected.meas.meas_code = -99;
  expected.meas.real_time = 0;
  expected.meas.spare_130 = -99;
  expected.meas.spare_132 = 0.0;
  expected.data[0].per_scan = 1;
  expected.data[0].freq_domain_flag = 1;
  for (NqxChannelHeader& channel : expected.channels) {
    channel.spare_146 = 0;
    channel.filter_flag = 1;
    channel.spare_150 = 0;
    channel.spare_152 = 1.0;
    channel.spare_160 = channel.spare_168 = channel.spare_176 = channel.spare_184 = 0.0;
  }

  const Bytes older_bytes = older.build();
  // Proves that the input is not in the current layout already: the plain layout check refuses it,
  // while File and check accept it.
  ASSERT_FALSE(check_layout({older_bytes.data(), static_cast<int32_t>(older_bytes.size())}).sound());
  const nqx::File file = nqx::File::from_bytes(older_bytes);
  EXPECT_TRUE(file.upgraded());
  // bytes() gives the upgraded image, not the bytes passed in, so it can be compared whole with a
  // build in the current layout.
  const Bytes read = file.bytes();
  EXPECT_EQ(read, expected.build());
  EXPECT_TRUE(nqx::check(older_bytes).empty());
}

// The shipped examples read with the shape the builders gave them.
TEST(File, ShippedExamples) {
  struct Case {
    const char* name;
    int scans;
    bool complex;
    int16_t spacing;
  };
  const Case cases[] = {
      {"octave.nqx", 1, false, 1},
      {"spectrum.nqx", 1, true, 0},
      {"waterfall.nqx", 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nqx::File file = nqx::File::open(std::string(EXAMPLES_DIR) + "/nqx/" + c.name);
    ASSERT_EQ(file.data().size(), 1u);
    const nqx::DataSet& set = file.data()[0];
    EXPECT_EQ(set.scans(), c.scans);
    EXPECT_EQ(set.is_complex(), c.complex);
    EXPECT_EQ(+set.header().x_spacing, c.spacing);
    EXPECT_EQ(static_cast<int32_t>(set.x().size()), set.points());
    for (int s = 0; s < c.scans; ++s) {
      // The kind picks the method, since asking for values of the wrong kind throws.
      const size_t values = c.complex ? set.y_complex(s, 0, 0).size() : set.y(s, 0, 0).size();
      EXPECT_EQ(static_cast<int32_t>(values), set.points());
    }
  }
}

}  // namespace
