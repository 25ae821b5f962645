// The charts as an engineer reads them: units and labels, bars for bands,
// only the points that carry data, scans by their numbers, magnitude and
// phase, sizes; each chart also rendered to PNG where a renderer is installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nqx/fixture/nqx_image_builder.h"
#include "frame/testing/temp_dir.h"
#include "nqx/codes.h"
#include "nqx/units.h"
#include "nqxdump/chart_axes.h"
#include "nqxdump/plot.h"
#include "nqxdump/series.h"
#include "nqxdump/svg.h"

using namespace nqx;
using namespace nqxdump;

namespace {

using Bytes = std::vector<unsigned char>;

std::string chart_of(const Bytes& bytes, const ChartOptions& options) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_TRUE(write_svg(out, held_as_is(bytes), options));
  std::fclose(out);
  std::string chart(text, size);
  std::free(text);
  return chart;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests pass class attributes or single path letters, which cannot overlap
// themselves.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Renders the chart with rsvg-convert, when installed; false when it fails.
bool renders(const std::string& chart, const std::string& name) {
  // Without the renderer the chart counts as rendered, so the tests pass on a machine that lacks
  // it; the checks on the SVG text still run there.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return true;
  const frame::TempDir dir;
  // Both paths go into a shell command between single quotes, so `name` must hold no quote and no
  // slash. The callers pass short fixed names.
  const std::string svg = dir.file(name + ".svg"), png = dir.file(name + ".png");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter reads it.
  std::ofstream(svg) << chart;
  // Opened at its end, the picture's position is its size. A file that cannot be opened gives -1,
  // so a missing picture fails the comparison just as a tiny one does.
  const bool ok = std::system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()) == 0 &&
                  std::ifstream(png, std::ios::ate).tellg() > 1000;
  return ok;
}

// Values run through five decades and start again, 1, 0.1, 0.01, 0.001, 0.0001, 1 and so on over
// 16 points. As powers these are 0 to -40 dB, which is where the tick labels expected of the
// decibel and logarithmic axes come from.
NqxImageBuilder power_spectrum(int16_t unit) {
  NqxImageBuilder b = trace_like_builder(1, 16, false);
  b.data[0].y_is_power = 1;
  b.data[0].data_type = 2;
  b.vectors[0].column_channel = 0;
  b.vectors[0].column_power = 48;
  set_unit(&b.channels[0].eu_unit, unit);
  for (size_t i = 0; i < b.y_values.size(); ++i) b.y_values[i] = static_cast<float>(std::pow(10.0, -static_cast<double>(i % 5)));
  return b;
}

// A power spectrum whose data header states the unit of its values, as a
// trace's y axis label does.
NqxImageBuilder stated_power_unit(const char* label) {
  // The label field is filled with blanks and the text laid over its start without a NUL, so
  // `label` must not be longer than the field. An empty label leaves only blanks, which the chart
  // has to treat as no stated unit.
  NqxImageBuilder b = power_spectrum(UNIT_G);
  b.data[0].y_unit_valid = 1;
  std::memset(b.data[0].y_unit.label, ' ', sizeof b.data[0].y_unit.label);
  std::memcpy(b.data[0].y_unit.label, label, std::strlen(label));
  return b;
}

// Octave (type 11) or third-octave (type 12) bands from 10^1.2 Hz, `valid` of
// `points` carrying data.
NqxImageBuilder bands(int16_t type, int16_t points, int16_t valid) {
  // Neighbouring centres differ by a factor of 10^0.3 for octaves and 10^0.1 for third octaves.
  // The last valid index and the measurement's stop index are both set to `valid` - 1, so with 12
  // points and 11 valid the last octave drawn is 10^(1.2 + 10 * 0.3) = 10^4.2 Hz, labelled 16k.
  NqxImageBuilder b = register_like_builder(1, points, false);
  b.data[0].data_type = type;
  b.data[0].x_domain = 6;
  b.data[0].x_spacing = 1;
  b.data[0].x_start = std::pow(10.0, 1.2);
  b.data[0].x_increment = std::pow(10.0, type == 11 ? 0.3 : 0.1);
  b.data[0].last_valid_index = static_cast<int16_t>(valid - 1);
  b.meas.stop_index = static_cast<int16_t>(valid - 1);
  return b;
}

// The pixels of a chart's first colour map: the PNG that it embeds, whose
// rows lie in stored deflate blocks, each after its filter byte (none).
struct MapPixels {
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

MapPixels map_pixels(const std::string& chart) {
  const std::string mark = "href=\"data:image/png;base64,";
  const size_t from = chart.find(mark) + mark.size();
  const std::string text = chart.substr(from, chart.find('"', from) - from);
  std::vector<unsigned char> png;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* d = std::strchr(digits, c);
    if (c == '=' || d == nullptr) break;
    group = group << 6 | static_cast<uint32_t>(d - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      png.push_back(static_cast<unsigned char>(group >> bits));
    }
  }
  const auto be32 = [&](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  MapPixels pixels;
  std::vector<unsigned char> zlib;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(at);
    const std::string type(png.begin() + static_cast<ptrdiff_t>(at + 4), png.begin() + static_cast<ptrdiff_t>(at + 8));
    if (type == "IHDR") {
      pixels.width = be32(at + 8);
      pixels.height = be32(at + 12);
    }
    if (type == "IDAT") zlib.insert(zlib.end(), png.begin() + static_cast<ptrdiff_t>(at + 8), png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  std::vector<unsigned char> raw;
  for (size_t at = 2; at + 5 <= zlib.size();) {
    const size_t length = zlib[at + 1] | size_t{zlib[at + 2]} << 8;
    raw.insert(raw.end(), zlib.begin() + static_cast<ptrdiff_t>(at + 5), zlib.begin() + static_cast<ptrdiff_t>(at + 5 + length));
    if (zlib[at] & 1) break;
    at += 5 + length;
  }
  for (uint32_t y = 0; y < pixels.height; ++y) {
    const size_t row = size_t{y} * (size_t{pixels.width} * 3 + 1) + 1;
    pixels.rgb.insert(pixels.rgb.end(), raw.begin() + static_cast<ptrdiff_t>(row),
                      raw.begin() + static_cast<ptrdiff_t>(row + size_t{pixels.width} * 3));
  }
  return pixels;
}

// A waterfall of time records, each point pair +1 then -6 (V), more points
// and scans than the map has pixels.
NqxImageBuilder swinging_time_records(int16_t scans, int16_t points) {
  NqxImageBuilder b = register_like_builder(scans, points, false);
  b.data[0].x_domain = NQX_DOMAIN_TIME;
  b.data[0].data_type = 0;
  for (size_t i = 0; i < b.y_values.size(); ++i) b.y_values[i] = i % 2 == 0 ? 1.0f : -6.0f;
  return b;
}

TEST(Chart, UnitsAndScalesOfTheYAxis) {
  struct Case {
    const char* name;
    NqxImageBuilder builder;
    ChartOptions options;
    std::vector<std::string> texts;
  } cases[] = {
      {"power", power_spectrum(UNIT_G), {}, {">Power (g\u00b2)</text>", ">Frequency (Hz)</text>"}},
      // Decibels re the reference of the quantity, or of the one asked for.
      {"power-db", power_spectrum(UNIT_G), {.decibels = true}, {">Power (dB re (1 \u00b5m/s\u00b2)\u00b2)</text>", ">100</text>", ">140</text>"}},
      {"power-db-ref", power_spectrum(UNIT_G), {.decibels = true, .db_reference = 1.0}, {">Power (dB re (1 g)\u00b2)</text>", ">-40</text>", ">0</text>"}},
      {"compound-unit", power_spectrum(UNIT_IN_PER_S2), {}, {">Power ((in/s^2)\u00b2)</text>"}},
      {"log-y", power_spectrum(UNIT_G), {.log_y = true}, {">10\u207b\u2074</text>", ">10\u2070</text>", ">Power (g\u00b2)</text>"}},
      {"linear-db", trace_like_builder(1, 16, false), {.decibels = true}, {">Magnitude (dB re 1 V)</text>"}},
      {"stated-power-unit", stated_power_unit("V^2"), {}, {">Power (V^2)</text>"}},
      {"stated-power-unit-db", stated_power_unit("V^2"), {.decibels = true}, {">Power (dB re 1 V^2)</text>"}},
      {"blank-stated-unit", stated_power_unit(""), {}, {">Power (g\u00b2)</text>"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chart = chart_of(c.builder.build(), c.options);
    for (const std::string& text : c.texts) EXPECT_TRUE(has(chart, text)) << text;
    EXPECT_EQ(count(chart, "class=\"line\""), 1u);
    EXPECT_TRUE(renders(chart, c.name));
  }
}

TEST(Chart, DecibelsOfPowersAndOfMagnitudes) {
  const Bytes power = power_spectrum(UNIT_G).build();
  const Bytes linear = trace_like_builder(1, 4, false).build();
  bool complete = false;
  const HeldImage power_file = held_as_is(power), linear_file = held_as_is(linear);
  const SeriesList p = collect_series(power_file, &complete);
  const SeriesList l = collect_series(linear_file, &complete);
  const Plot power_plot = make_plots(power_file.view(), p.series, -1).at(0);
  const Plot linear_plot = make_plots(linear_file.view(), l.series, -1).at(0);
  // g² re (1 µm/s²)²: 1 g is 9.80665 m/s².
  EXPECT_DOUBLE_EQ(decibels(power_plot, 100), 20 + 120 + 20 * std::log10(static_cast<double>(9.80665f)));
  const Plot power_re_1 = make_plots(power_file.view(), p.series, -1, 1.0).at(0);
  EXPECT_DOUBLE_EQ(decibels(power_re_1, 100), 20);
  EXPECT_DOUBLE_EQ(decibels(linear_plot, 100), 40);  // volts: re 1 V
  EXPECT_EQ(decibels(linear_plot, 0), -INFINITY);  // below every axis
}

// One bar is expected per valid point, 11 of the octave's 12. Labels are the rounded nominal
// centres: the octave's point 6 is 10^(1.2 + 1.8) = 1000 Hz, shown as 1k, and the last third
// octave is 10^2.3 = 199.5 Hz, shown as 200.
TEST(Chart, BandsAreBarsLabelledWithNominalCentres) {
  struct Case {
    const char* name;
    NqxImageBuilder builder;
    size_t bars;
    std::vector<std::string> texts;
  } cases[] = {
      {"octave", bands(11, 12, 11), 11, {">Octave bands, centre frequency (Hz)</text>", ">16</text>", ">31.5</text>", ">63</text>", ">125</text>", ">1k</text>", ">16k</text>"}},
      {"third-octave", bands(12, 12, 12), 12, {">Third-octave bands, centre frequency (Hz)</text>", ">16</text>", ">20</text>", ">25</text>", ">31.5</text>", ">40</text>", ">200</text>"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chart = chart_of(c.builder.build(), {});
    EXPECT_EQ(count(chart, "class=\"bar\""), c.bars);
    EXPECT_EQ(count(chart, "class=\"line\""), 0u);
    for (const std::string& text : c.texts) EXPECT_TRUE(has(chart, text)) << text;
    EXPECT_TRUE(renders(chart, c.name));
  }
  const std::string octave = chart_of(bands(11, 12, 11).build(), {});
  EXPECT_FALSE(has(octave, ">32k</text>"));  // the extra point behind the last valid one
}

// The y and height attributes of every element of `kind`.
std::vector<std::pair<double, double>> heights(const std::string& chart, const std::string& kind) {
  // Both attributes must follow `kind` within its element, as nothing here checks that they were
  // found. The leading blank in each pattern keeps it from matching the tail of a longer attribute
  // name. The offsets 4 and 9 are the pattern lengths, and strtod stops at the closing quote.
  std::vector<std::pair<double, double>> found;
  for (size_t at = chart.find(kind); at != std::string::npos; at = chart.find(kind, at + 1)) {
    const size_t y = chart.find(" y=\"", at), h = chart.find(" height=\"", at);
    found.emplace_back(std::strtod(chart.c_str() + y + 4, nullptr), std::strtod(chart.c_str() + h + 9, nullptr));
  }
  return found;
}

// SVG's y grows downwards, so y plus height is the foot of a bar and must meet the foot of the
// frame; 0.02 allows for the rounding of written coordinates. The minimum height shows that the
// axis reaches below the smallest value, or the lowest band would be a bar of no height.
TEST(Chart, DecibelBarsStandOnTheBottomOfTheAxisAndShowTheLowestBand) {
  const std::string chart = chart_of(bands(11, 12, 11).build(), {.decibels = true});
  const auto frame = heights(chart, "class=\"frame\"");
  ASSERT_EQ(frame.size(), 1u);
  const double bottom = frame[0].first + frame[0].second;
  for (const auto& [y, height] : heights(chart, "class=\"bar\"")) {
    EXPECT_NEAR(y + height, bottom, 0.02);
    EXPECT_GT(height, 5);  // the lowest band too
  }
  EXPECT_TRUE(renders(chart, "octave-db"));
}

// Equality is exact, so the result must be the nominal number itself: 10^1.5 = 31.62 gives 31.5,
// and 10^-0.5 = 0.3162 gives 0.315, the same digits two decades lower. A negative value has no
// decade and comes back unchanged.
TEST(Chart, NominalBandCentres) {
  const struct {
    double exact, nominal;
  } cases[] = {{std::pow(10.0, 1.2), 16}, {std::pow(10.0, 1.5), 31.5}, {std::pow(10.0, 1.8), 63}, {std::pow(10.0, 2.1), 125}, {std::pow(10.0, 3.3), 2000}, {std::pow(10.0, 1.3), 20}, {std::pow(10.0, 1.4), 25}, {std::pow(10.0, 1.6), 40}, {std::pow(10.0, 4.2), 16000}, {std::pow(10.0, -0.5), 0.315}, {-3, -3}};
  for (const auto& c : cases) EXPECT_EQ(nominal_band_centre(c.exact), c.nominal) << c.exact;
}

// Two limits meet here: the measurement covers points 2 to 8, the data header ends at 5. The chart
// must take their overlap, points 2 to 5. With steps of 25 Hz that is 50 to 125 Hz.
TEST(Chart, OnlyThePointsThatCarryDataAreDrawn) {
  NqxImageBuilder b = trace_like_builder(1, 10, false);
  b.meas.start_index = 2;
  b.meas.stop_index = 8;
  b.data[0].last_valid_index = 5;
  const std::string chart = chart_of(b.build(), {});
  const size_t path = chart.find("class=\"line\"");
  ASSERT_NE(path, std::string::npos);
  // Cuts from the class attribute to the quote that closes the path data. Each point is one M or L
  // command, so the two counts together give the number of points.
  const std::string d = chart.substr(path, chart.find("\"", chart.find(" d=\"", path) + 4) - path);
  EXPECT_EQ(count(d, "M") + count(d, "L"), 4u);                                         // points 2 to 5
  EXPECT_TRUE(has(chart, "class=\"x-tick\" x=\"84.00\"") || has(chart, ">60</text>"));  // from 50 Hz, point 2
  EXPECT_FALSE(has(chart, ">140</text>"));                                              // to 125 Hz, point 5
}

// Scan 7 takes its name from the stored scan value, while the other two keep the builder's 2 and
// 3. A label made from the position in the file would give 1 for the first.
TEST(Chart, ScansAreNamedByTheirNumbersAndComplexDataHasAPhasePanel) {
  NqxImageBuilder b = register_like_builder(3, 32, true);
  b.scan_values[0] = 7;  // the source's own numbering
  const std::string chart = chart_of(b.build(), {});
  EXPECT_EQ(count(chart, "class=\"frame\""), 2u);
  EXPECT_EQ(count(chart, "class=\"line\""), 6u);  // three scans, magnitude and phase
  EXPECT_TRUE(has(chart, ">Phase (degrees)</text>"));
  EXPECT_TRUE(has(chart, ">-180</text>"));
  for (const char* name : {">scan 7</text>", ">scan 2</text>", ">scan 3</text>"}) EXPECT_TRUE(has(chart, name)) << name;
  EXPECT_TRUE(renders(chart, "waterfall"));
}

// A point of magnitude 0 has no phase: none is drawn there, where atan2 would
// give 0 and a spike in the phase panel.
TEST(Chart, PointsOfMagnitudeZeroHaveNoPhase) {
  NqxImageBuilder b = trace_like_builder(1, 4, true);
  const float values[] = {1, 1, 0, 0, -0.0f, 0, 0, -2};
  b.y_values.assign(std::begin(values), std::end(values));
  const Bytes bytes = b.build();
  bool complete = false;
  const HeldImage file = held_as_is(bytes);
  const SeriesList list = collect_series(file, &complete);
  ASSERT_EQ(list.series.size(), 1u);
  const Series series = with_values(list.series[0]);
  EXPECT_DOUBLE_EQ(phase_degrees(series, 0), 45);
  EXPECT_TRUE(std::isnan(phase_degrees(series, 1)));
  EXPECT_TRUE(std::isnan(phase_degrees(series, 2)));
  EXPECT_DOUBLE_EQ(phase_degrees(series, 3), -90);
}

// The second data header begins at vector 1 and its values are appended behind the first's eight,
// because y values lie in vector order. The height asked for is that of one chart: two charts of
// 400 make an image 800 high, and choosing one data header makes it a single chart again.
TEST(Chart, OneChartPerDataHeaderInTheSizeAsked) {
  NqxImageBuilder b = trace_like_builder(2, 8, false);
  NqxDataHeader second = b.data[0];
  std::strcpy(second.data_label, "Second");
  second.first_vector_index = 1;
  b.data.push_back(second);
  NqxVectorHeader vector = b.vectors[0];
  vector.row_channel = 1;
  b.vectors.push_back(vector);
  for (int i = 0; i < 8; ++i) b.y_values.push_back(static_cast<float>(i));
  const Bytes bytes = b.build();

  std::string chart = chart_of(bytes, {.width = 640, .height = 400});
  EXPECT_TRUE(has(chart, "width=\"640\" height=\"800\""));
  EXPECT_EQ(count(chart, "class=\"chart\""), 2u);
  EXPECT_TRUE(has(chart, ": Second</text>"));
  EXPECT_TRUE(renders(chart, "two"));

  chart = chart_of(bytes, {.data_header = 1});
  EXPECT_TRUE(has(chart, "width=\"800\" height=\"500\""));
  EXPECT_EQ(count(chart, "class=\"chart\""), 1u);
  EXPECT_TRUE(has(chart, ": Second</text>"));
}

// Compared without tolerance, since repeated multiplication would drift from the round numbers.
// Exponents add up: 0.9 + 7 * 0.3 = 3 and 0.7 + 23 * 0.1 = 3 must both give 1000 exactly, while a
// plain ratio works as 20 * 2^3 = 160.
TEST(Chart, LogarithmicXIsExactAsTheStoredValuesGiveIt) {
  const double start = std::pow(10.0, 0.9), ratio = std::pow(10.0, 0.3);
  EXPECT_EQ(logarithmic_x(start, ratio, 0), start);
  EXPECT_EQ(logarithmic_x(start, ratio, 7), 1000.0);
  EXPECT_EQ(logarithmic_x(std::pow(10.0, 0.7), std::pow(10.0, 0.1), 23), 1000.0);
  EXPECT_EQ(logarithmic_x(20, 2, 3), 160.0);
  EXPECT_EQ(logarithmic_x(3, 1.5, 2), 6.75);
}

// A mantissa of 1 is left out, so 1e-7 is the bare power of ten, while 2e-7 keeps its factor.
// Negative numbers carry the true minus sign, not a hyphen.
TEST(Chart, TickLabelsWritePowersOfTenWhereANumberNeedsAnExponent) {
  const struct {
    double value;
    const char* label;
  } cases[] = {{0, "0"},          {0.001, "0.001"},           {1e-7, "10\u207b\u2077"},
               {2e-7, "2\u00d710\u207b\u2077"}, {-5e-9, "\u22125\u00d710\u207b\u2079"}, {1e12, "10\u00b9\u00b2"},
               {250000, "250000"}, {1.5e20, "1.5\u00d710\u00b2\u2070"}};
  for (const auto& c : cases) EXPECT_EQ(tick_label(c.value), c.label) << c.value;
}

// What a chart draws besides its lines, as an engineer checks it.
TEST(Chart, LogAxesClippedPointsMarkersAndUnwrappedPhase) {
  NqxImageBuilder few = power_spectrum(UNIT_G);
  // Points 8 and 13 still hold 0.001 and points 4, 9 and 14 hold 0.0001, so the axis keeps its
  // range and exactly one point is clipped. On a linear axis the same zero is an ordinary value
  // and gets no note.
  few.y_values[3] = 0;  // no decibels and no log of 0: below the axis
  NqxImageBuilder many = register_like_builder(1, 400, true);
  for (size_t i = 0; i < many.y_values.size(); i += 2) {
    // One point advances by 2/40 = 0.05 radians, about 3 degrees, so unwrapping cannot mistake a
    // step for a turn. The last point, at i = 798, has 19.95 radians or 1143 degrees, hence the
    // tick at 1080 expected of the unwrapped panel.
    const double phase = static_cast<double>(i) / 40;  // turns twice and more over the points
    many.y_values[i] = static_cast<float>(std::cos(phase));
    many.y_values[i + 1] = static_cast<float>(std::sin(phase));
  }
  NqxImageBuilder decades = power_spectrum(UNIT_G);
  // Values of 0.01 to 0.05 stay within one decade, where the main ticks alone would say little and
  // the minor ones matter.
  for (size_t i = 0; i < decades.y_values.size(); ++i) decades.y_values[i] = static_cast<float>(0.01 * (1 + i % 5));
  struct Case {
    const char* name;
    NqxImageBuilder builder;
    ChartOptions options;
    std::vector<std::string> texts;   // each in the chart
    std::vector<std::string> absent;  // none in the chart
    std::pair<const char*, size_t> counted;
  } cases[] = {
      {"log", few, {.log_y = true}, {">10\u207b\u2074</text>", "\u25be 1 point below the axis, drawn on its bottom</text>"},
       {"e-0"}, {"class=\"clipped\"", 1}},
      {"db", few, {.decibels = true}, {"\u25be 1 point below the axis, drawn on its bottom</text>"}, {}, {"class=\"clipped\"", 1}},
      {"few-points", few, {}, {}, {"below the axis"}, {"class=\"marker\"", 16}},
      {"minor-ticks", decades, {.log_y = true}, {">0.01</text>", ">0.1</text>"}, {}, {"class=\"minor-tick\"", 12}},
      {"many-points", many, {}, {">Phase (degrees)</text>", ">180</text>"}, {"class=\"marker\""}, {"class=\"line\"", 2}},
      {"unwrapped", many, {.unwrap = true}, {">Phase, unwrapped (degrees)</text>", ">1080</text>"}, {}, {"class=\"line\"", 2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chart = chart_of(c.builder.build(), c.options);
    for (const std::string& text : c.texts) EXPECT_TRUE(has(chart, text)) << text;
    for (const std::string& text : c.absent) EXPECT_FALSE(has(chart, text)) << text;
    EXPECT_EQ(count(chart, c.counted.first), c.counted.second) << c.counted.first;
    EXPECT_TRUE(renders(chart, c.name));
  }
}

// Nine scans are enough to switch from lines to a map. The map shows decibels without being asked
// because the data is a power, and the scan axis takes its unit from the scan header. One infinite
// value checks that gaps are counted in the note.
TEST(Chart, ManyScansAreAColourMapAndLinesHaveTheirLegendBesideThePlot) {
  NqxImageBuilder b = register_like_builder(9, 32, false);
  b.data[0].y_is_power = 1;
  set_unit(&b.scan.scan_var_unit, UNIT_RPM);
  for (int s = 0; s < 9; ++s) b.scan_values[static_cast<size_t>(s)] = static_cast<float>(1000 + 250 * s);
  b.y_values[5] = INFINITY;
  const Bytes bytes = b.build();
  const std::string map = chart_of(bytes, {});
  EXPECT_EQ(count(map, "class=\"colour-map\""), 1u);
  EXPECT_EQ(count(map, "class=\"line\""), 0u);
  for (const char* text : {">Scan (rpm)</text>", ">Power (dB re 1 V\u00b2)</text>", "class=\"colour-bar\"",
                           "href=\"data:image/png;base64,iVBORw0KGgo", ">1 value infinite or beyond the float range, drawn as gaps</text>"}) {
    EXPECT_TRUE(has(map, text)) << text;
  }
  EXPECT_TRUE(renders(map, "map"));

  const std::string lines = chart_of(bytes, {.lines = true});
  EXPECT_EQ(count(lines, "class=\"colour-map\""), 0u);
  EXPECT_EQ(count(lines, "class=\"line\""), 9u);
  // The legend's box starts right of the frame.
  const size_t frame = lines.find("class=\"frame\" x=\"");
  // The numbers 17, 7 and 27 are the lengths of the patterns searched for, so each strtod starts
  // at the first digit. Left edge plus width is the frame's right edge, which the legend must
  // clear.
  const double right = std::strtod(lines.c_str() + frame + 17, nullptr) +
                       std::strtod(lines.c_str() + lines.find("width=\"", frame) + 7, nullptr);
  const size_t legend = lines.find("<g class=\"legend\"><rect x=\"");
  ASSERT_NE(legend, std::string::npos);
  EXPECT_GT(std::strtod(lines.c_str() + legend + 27, nullptr), right);
  EXPECT_TRUE(has(lines, ">scan 1000</text>") || has(lines, ">scan 1</text>"));
  EXPECT_TRUE(renders(lines, "lines"));
}

// A pixel of a colour map that stands for many points and scans shows, of
// signed values, the one of largest magnitude with its sign, on a blue to red
// scale symmetric about zero; of magnitudes the highest, on the map's
// scale from the lowest. Either way the chart says how many points and scans
// a pixel stands for, and a line's pixel column draws its points' range.
TEST(Chart, PixelsThatStandForManyPointsShowThemTruly) {
  const std::string map = chart_of(swinging_time_records(600, 2000).build(), {});
  EXPECT_TRUE(has(map, " points \u00d7 2 scans a pixel, shown by the one of largest magnitude, with its sign</text>"));
  EXPECT_TRUE(has(map, "<stop offset=\"0.0000\" stop-color=\"#053061\"/>"));  // blue for the most negative
  EXPECT_TRUE(has(map, ">-6</text>"));
  EXPECT_TRUE(has(map, ">6</text>"));
  const MapPixels pixels = map_pixels(map);
  ASSERT_GT(pixels.width, 100u);
  EXPECT_LT(pixels.height, 600u);  // two scans a row
  // Every pixel shows -6, the most negative colour: none +1, light red.
  size_t most_negative = 0;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const unsigned char* rgb = pixels.at(x, y);
      most_negative += rgb[0] == 5 && rgb[1] == 48 && rgb[2] == 97;
    }
  }
  EXPECT_EQ(most_negative, size_t{pixels.width} * pixels.height);
  EXPECT_TRUE(renders(map, "signed-map"));

  // Magnitudes (a power spectrum's) keep the map's scale: the highest of a
  // pixel's points.
  NqxImageBuilder spectra = register_like_builder(20, 2000, false);
  spectra.data[0].y_is_power = 1;
  spectra.meas.stop_index = 1999;
  for (size_t i = 0; i < spectra.y_values.size(); ++i) spectra.y_values[i] = i % 2 == 0 ? 1.0f : 100.0f;
  const std::string magnitudes = chart_of(spectra.build(), {});
  EXPECT_TRUE(has(magnitudes, " points \u00d7 1 scan a pixel, shown by the highest</text>"));
  EXPECT_TRUE(has(magnitudes, "<stop offset=\"1.0000\" stop-color=\"#fde725\"/>"));
  const MapPixels spectrum_pixels = map_pixels(magnitudes);
  const unsigned char* middle = spectrum_pixels.at(spectrum_pixels.width / 2, spectrum_pixels.height / 2);
  EXPECT_EQ(std::vector<unsigned char>(middle, middle + 3), (std::vector<unsigned char>{253, 231, 37}));

  // A line of more points than pixel columns.
  const std::string line = chart_of(swinging_time_records(1, 8000).build(), {});
  EXPECT_TRUE(has(line, " points a pixel column, drawn from their lowest to their highest value</text>"));
  EXPECT_TRUE(renders(line, "envelope"));
  // Few points: no such note.
  EXPECT_FALSE(has(chart_of(swinging_time_records(1, 100).build(), {}), "a pixel"));
}

}  // namespace
