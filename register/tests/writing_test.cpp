// The bytes of the NQX files: fixed layout, placement and computation of the
// values, and the scans of a waterfall.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "register/tests/support.h"

using namespace frame;
using namespace nqx;
using namespace reg;

namespace {

constexpr size_t kYPrefix = 1190;

RegisterEntryFields spectrum(uint8_t process, std::vector<int16_t> real, std::vector<int16_t> imag = {}) {
  RegisterEntryFields fields;
  fields.process = process;
  fields.real = std::move(real);
  fields.imag = std::move(imag);
  return fields;
}

std::vector<int16_t> words(int count, int16_t value) { return std::vector<int16_t>(static_cast<size_t>(count), value); }

TEST(FirstScan, FixedLayoutOfALinearSpectrum) {
  // 401 complex values, no zoom, block size 1024.
  const std::vector<unsigned char> bytes = convert_in_memory({spectrum(0, words(401, 1000), words(401, -1000))});
  ASSERT_EQ(bytes.size(), 5292u);
  EXPECT_EQ(bytes[0], 0x42);
  EXPECT_EQ(bytes[1], 0x00);
  const struct {
    size_t offset;
    int16_t type;
    int32_t size;
  } records[] = {{2, 10, 64}, {66, 11, 140}, {206, 12, 134}, {340, 13, 18}, {358, 14, 192}, {550, 14, 192}, {742, 1012, 16}, {758, 15, 432}, {kYPrefix, 17, 4102}};
  for (const auto& r : records) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(be16(bytes, +r.offset), +r.type);
    EXPECT_EQ(be32(bytes, +r.offset + 2), +r.size);
  }
  const int16_t extra_values[5] = {1, 2, 0, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(be16(bytes, 748 + 2 * i), extra_values[i]);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(be_float(bytes, 794 + 4 * i), static_cast<float>(i + 1));
  // 1000 * 0.001 * sqrt(2) / 2.0 for a Hanning window.
  EXPECT_EQ(y_value(bytes, 0), 0.70710677f);
  EXPECT_EQ(y_value(bytes, 1), -0.70710677f);
  EXPECT_EQ(y_value(bytes, 2 * 400), 0.70710677f);
  for (size_t i = 401; i < 512; ++i) {
    EXPECT_EQ(y_value(bytes, 2 * i), 0.0f);
    EXPECT_EQ(y_value(bytes, 2 * i + 1), 0.0f);
  }
}

TEST(FirstScan, ZoomedSpectrumPlacesItsBins) {
  RegisterEntryFields fields = spectrum(0, peak_words(401, 200, 3000));
  fields.zoom_mode = 1;
  const std::vector<unsigned char> bytes = convert_in_memory({fields});
  ASSERT_EQ(bytes.size(), 1196u + 4 * 512);
  const RegisterEntryFields plain = spectrum(0, fields.real);
  const std::vector<unsigned char> baseband = convert_in_memory({plain});
  for (size_t i = 0; i < 56; ++i) EXPECT_EQ(y_value(bytes, i), 0.0f);
  for (size_t j = 0; j < 401; ++j) EXPECT_EQ(y_value(bytes, 56 + j), y_value(baseband, j)) << j;
  for (size_t i = 457; i < 512; ++i) EXPECT_EQ(y_value(bytes, i), 0.0f);
}

TEST(FirstScan, AutoPowerSpectrum) {
  // 1000 * 0.001 * sqrt(2) / 1.6329932 = 0.8660254, squared times 51200 / 512.
  std::vector<int16_t> imag = words(401, 0);
  imag[1] = 1000;  // still one value per point: both arrays go into it
  const std::vector<unsigned char> bytes = convert_in_memory({spectrum(2, words(401, 1000), imag)});
  ASSERT_EQ(bytes.size(), 1196u + 4 * 512);
  EXPECT_EQ(be16(bytes, 206 + 52), 0);  // y_is_complex
  EXPECT_EQ(y_value(bytes, 0), 75.0f);
  EXPECT_EQ(y_value(bytes, 1), 150.0f);
  EXPECT_EQ(y_value(bytes, 401), 0.0f);
}

TEST(FirstScan, TimeRecordWritesEveryWordOnce) {
  std::vector<int16_t> real(1024);
  for (size_t i = 0; i < real.size(); ++i) real[i] = static_cast<int16_t>(i);
  const std::vector<unsigned char> bytes = convert_in_memory({spectrum(8, real)});
  ASSERT_EQ(bytes.size(), 1196u + 4096);
  EXPECT_EQ(be32(bytes, kYPrefix + 2), 4096 + 6);
  for (size_t i = 0; i < 1024; i += 97) EXPECT_EQ(y_value(bytes, i), static_cast<float>(i * 0.001)) << i;
  EXPECT_EQ(y_value(bytes, 1023), static_cast<float>(1023 * 0.001));
}

TEST(FirstScan, Integration) {
  struct Case {
    unsigned weighting;
    uint8_t process;
    double xo;
  };
  const Case cases[] = {{1, 0, 0.0}, {2, 0, 0.0}, {1, 2, 0.0}, {2, 0, 50.0}, {3, 0, 0.0}, {1, 8, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.weighting) + " process " + std::to_string(c.process));
    RegisterEntryFields fields = spectrum(c.process, words(401, 1000));
    fields.weighting = c.weighting;
    fields.xo = c.xo;
    RegisterEntryFields plain = fields;
    plain.weighting = 0;
    const std::vector<unsigned char> bytes = convert_in_memory({fields});
    const std::vector<unsigned char> unweighted = convert_in_memory({plain});
    const bool integrates = (c.weighting == 1 || c.weighting == 2) && c.process != 8;
    for (int j : {0, 1, 7}) {
      float expected = y_value(unweighted, static_cast<size_t>(j));
      if (integrates) {
        const float scaled = static_cast<float>(1000 * 0.001 * (std::sqrt(2.0) / (c.process == 2 ? 1.6329932f : 2.0f)) + 0.0);
        double w = (j * 100.0 + c.xo) * 6.283185308;
        if (c.weighting == 2) w = w * w;
        float y0 = w == 0.0 ? 0.0f : static_cast<float>(scaled / w);
        if (c.process == 2) y0 = static_cast<float>(static_cast<double>(y0) * y0 * 100.0);
        expected = y0;
      }
      EXPECT_EQ(y_value(bytes, static_cast<size_t>(j)), expected) << j;
    }
  }
}

TEST(FirstScan, OctaveBandsEndWithTheirExtraPoint) {
  std::vector<int16_t> real;
  for (int i = 1; i <= 12; ++i) real.push_back(static_cast<int16_t>(100 * i));
  for (bool complex_words : {false, true}) {
    SCOPED_TRACE(complex_words);
    RegisterEntryFields fields = spectrum(128, real, complex_words ? words(12, 3) : std::vector<int16_t>{});
    fields.span = 3;
    const std::vector<unsigned char> bytes = convert_in_memory({fields});
    const size_t r = complex_words ? 2 : 1;
    // Every point whole, the extra one too: the y data end where their size says.
    ASSERT_EQ(bytes.size(), 1196 + 4 * 12 * r);
    EXPECT_EQ(be32(bytes, kYPrefix + 2), static_cast<int32_t>(4 * 12 * r + 6));
    for (size_t j = 0; j < 12; ++j) {
      const double v = real[j] * 0.001 * std::sqrt(2.0);
      const float y = static_cast<float>(v);
      const float expected = j < 11 ? static_cast<float>(static_cast<double>(y) * y) : static_cast<float>(v * v);
      EXPECT_EQ(y_value(bytes, j * r), expected) << j;
    }
    if (complex_words) {
      EXPECT_EQ(y_value(bytes, 11 * r + 1), 0.0f);
    }
  }
}

TEST(FirstScan, BinsBeyondTheWordsAreZero) {
  // Block length 4096 asks for bins 0 to 1600 from 401 words: only 512 points
  // are written, and bins 401 on have no word.
  RegisterEntryFields fields = spectrum(0, words(401, 1000), words(401, 1));
  fields.block_length = 4;
  const std::vector<unsigned char> bytes = convert_in_memory({fields});
  ASSERT_EQ(bytes.size(), 1196u + 4 * 512 * 2);
  EXPECT_NE(y_value(bytes, 2 * 400), 0.0f);
  for (size_t i = 401; i < 512; ++i) EXPECT_EQ(y_value(bytes, 2 * i), 0.0f);

  // A zoomed octave entry of one word: only the extra point.
  RegisterEntryFields single = spectrum(64, {500});
  const std::vector<unsigned char> one = convert_in_memory({single});
  ASSERT_EQ(one.size(), 1196u + 4);
}

TEST(Waterfall, ThreeScansBackToBack) {
  std::vector<RegisterEntryFields> scans;
  for (int s = 1; s <= 3; ++s) {
    RegisterEntryFields fields = spectrum(0, peak_words(401, 100 * s, 2000), words(401, static_cast<int16_t>(s)));
    fields.extension = "W0" + std::to_string(s);
    scans.push_back(fields);
  }
  RegisterNqxRecords records{};
  const std::vector<unsigned char> bytes = convert_in_memory(scans, &records);
  const size_t scan_bytes = 4 * 512 * 2;
  ASSERT_EQ(bytes.size(), 1196 + 3 * scan_bytes);
  EXPECT_EQ(be32(bytes, kYPrefix + 2), static_cast<int32_t>(3 * scan_bytes + 6));
  EXPECT_EQ(be16(bytes, 2 + 32), 1);     // scan_header_count
  EXPECT_EQ(be32(bytes, 2 + 52), 758);   // scan_header_offset
  EXPECT_EQ(be16(bytes, 206 + 130), 1);  // per_scan
  EXPECT_EQ(be16(bytes, 758 + 6), 3);    // scan_count
  EXPECT_EQ(be16(bytes, 758 + 8), 2);    // last_scan_index
  EXPECT_EQ(be32(bytes, 758 + 2), 432);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s + 1);
    RegisterEntryFields alone = scans[static_cast<size_t>(s)];
    alone.extension = "W01";
    const std::vector<unsigned char> single = convert_in_memory({alone});
    EXPECT_EQ(std::memcmp(bytes.data() + 1196 + s * scan_bytes, single.data() + 1196, scan_bytes), 0);
  }
  // The records stay in host order for the scans to come.
  EXPECT_EQ(+records.scan_header.scan_count, 3);
  EXPECT_EQ(+records.file_header.y_data_offset, 1190);

  const std::vector<unsigned char> first = convert_in_memory({scans[0]});
  EXPECT_EQ(be32(first, 2 + 52), -1);
  EXPECT_EQ(be16(first, 2 + 32), 0);
  EXPECT_EQ(be16(first, 206 + 130), 0);
  // Everything but the counting fields and the values is that of scan 1.
  EXPECT_EQ(std::memcmp(bytes.data() + 66, first.data() + 66, 206 + 130 - 66), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 340, first.data() + 340, 758 + 6 - 340), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 794, first.data() + 794, 396), 0);
}

}  // namespace

// A y factor that is no number makes every value one; the two no-number
// patterns that the file keeps for marks are stored as the largest floats
// instead, in every scan of a waterfall and with or without the listing of
// the values.
TEST(Values, NoNumberMarksBecomeTheLargestFloats) {
  const float negative_max = -std::numeric_limits<float>::max();
  const float positive_max = std::numeric_limits<float>::max();
  const struct {
    uint64_t y_factor_bits;  // converts to a float NaN of the mark's bytes
    float stored;            // whose host-order bytes the file holds
  } cases[] = {{0xFFFFFFFFFFFFFFFFull, negative_max}, {0xFFF0000000000000ull | (0x7FFF7Full << 29), positive_max}};
  for (const auto& c : cases) {
    for (const bool listed : {false, true}) {
      SCOPED_TRACE(std::to_string(c.y_factor_bits) + (listed ? " /A" : ""));
      std::vector<RegisterEntryFields> scans;
      for (const char* extension : {"W01", "W02", "W03"}) {
        RegisterEntryFields fields = spectrum(8, words(64, 7));
        fields.extension = extension;
        fields.yf = std::bit_cast<double>(c.y_factor_bits);
        scans.push_back(fields);
      }
      TempDir dir;
      ASSERT_TRUE(write_bytes(dir.file("src.dat"), build_register_file(scans)));
      std::vector<std::string> args{"src.dat"};
      if (listed) args.push_back("/A");
      ASSERT_EQ(run_program(args, dir.path()).status, 0);
      const std::vector<unsigned char> bytes = read_bytes(dir.file("1.DAT"));
      ASSERT_EQ(bytes.size(), 1196u + 3 * 64 * 4);
      for (size_t i = 0; i < 3 * 64; ++i) {
        ASSERT_EQ(std::memcmp(bytes.data() + 1196 + 4 * i, &c.stored, 4), 0) << i;
      }
    }
  }
}
