// A chart reduced for the page: every column keeps actual values of the
// file, its extremes over the column's points and the row's scans, in the
// order they lie, at x values of its points; the columns share the points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nqx/codes.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqxdump/plot.h"
#include "nqxdump/reduced_plot.h"
#include "nqxdump/series.h"

using namespace nqx;
using namespace nqxdump;

namespace {

struct Case {
  const char* what;
  int16_t scans, points;
  bool complex, time;
  size_t bytes;  // the chart's budget
  int32_t per_column, per_row;
};

// A waterfall whose values swing through both signs, with a run of zeros
// (points without a phase) and a value beyond the float range where it has
// that many values.
std::vector<unsigned char> waterfall(const Case& c) {
  NqxImageBuilder b = register_like_builder(c.scans, c.points, c.complex);
  if (c.time) b.data[0].x_domain = NQX_DOMAIN_TIME;
  b.scan_values.clear();
  for (int i = 1; i <= std::max<int>(c.scans, 99); ++i) b.scan_values.push_back(static_cast<float>(i));
  for (size_t i = 0; i < b.y_values.size(); ++i) {
    b.y_values[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * (1 + static_cast<double>(i % 13)));
  }
  for (size_t i = 40; i < 48 && i < b.y_values.size(); ++i) b.y_values[i] = 0;
  if (b.y_values.size() > 101) b.y_values[101] = INFINITY;
  return b.build();
}

// What a column's values are measured by: the drawn value (signed for
// time data, else the magnitude), and for complex values also the phase.
std::vector<double> measures(const Plot& plot, double re, double im) {
  if (!plot.complex) return {plot.signed_values ? re : std::fabs(re)};
  if (re == 0 && im == 0) return {std::hypot(re, im)};
  return {std::hypot(re, im), std::atan2(im, re)};
}

TEST(ReducedPlot, EachColumnKeepsItsExtremesAsTheyLie) {
  const Case cases[] = {
      {"a time waterfall: columns and rows", 400, 3000, false, true, 1000, 12, 2},
      {"a complex waterfall: magnitude and phase", 2000, 64, true, false, 1000, 1, 7},
      {"few scans: columns only", 3, 900, false, true, 1000, 4, 1},
      {"few points: rows only", 700, 20, false, true, 100000, 1, 3},
      {"rows, and columns of two points", 700, 600, false, true, 566400, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> bytes = waterfall(c);
    const HeldImage held = held_as_is(bytes);
    bool complete = false;
    const SeriesList all = collect_series(held, &complete);
    ASSERT_TRUE(complete);
    const std::vector<Plot> plots = make_plots(held.view(), all.series, -1);
    ASSERT_EQ(plots.size(), 1u);
    const Plot& plot = plots[0];
    const Reduction r = reduction_of(plot, c.bytes);
    ASSERT_TRUE(r.reduces());
    EXPECT_EQ(r.per_column, c.per_column);
    EXPECT_EQ(r.per_row, c.per_row);
    EXPECT_LT(reduced_bytes(plot, r), page_bytes(plot));
    // The columns share the points evenly, each of at least as many as it keeps.
    EXPECT_EQ(r.column_from(0), plot.first);
    EXPECT_EQ(r.column_to(r.columns - 1), plot.last);
    for (int32_t j = 0; j < r.columns; ++j) {
      const int32_t length = r.column_to(j) - r.column_from(j) + 1;
      EXPECT_LE(length, r.per_column);
      if (r.per_row == 1 && r.per_column > 1) {
        EXPECT_GT(length, r.kept);
      }
    }
    const std::vector<double> x = reduced_x(r, plot.lines.front().series->x);
    std::vector<Series> values;
    for (const PlotLine& line : plot.lines) values.push_back(with_values(*line.series));
    const size_t width = plot.complex ? 2 : 1;
    int32_t rows = 0;
    for_each_reduced_line(held.view(), plot, r, [&](const ReducedLine& line) {
      ++rows;
      EXPECT_EQ(line.y.size(), x.size() * width);
      const int32_t first_scan = line.row * r.per_row, last_scan = std::min<int32_t>(first_scan + r.per_row, c.scans) - 1;
      EXPECT_EQ(line.name, last_scan > first_scan ? "scans " + std::to_string(first_scan + 1) + "\u2013" + std::to_string(last_scan + 1)
                                         : "scan " + std::to_string(first_scan + 1));
      size_t place = 0;
      for (int32_t j = 0; j < r.columns; ++j) {
        // The column's values over the row's scans, and their extremes.
        std::vector<std::pair<double, double>> inside;
        std::vector<double> low(2, INFINITY), high(2, -INFINITY);
        for (int32_t s = first_scan; s <= last_scan; ++s) {
          for (int32_t i = r.column_from(j); i <= r.column_to(j); ++i) {
            const Series& series = values[static_cast<size_t>(s)];
            const double re = series.y[static_cast<size_t>(i) * width];
            const double im = plot.complex ? series.y[static_cast<size_t>(i) * width + 1] : NAN;
            inside.emplace_back(re, im);
            const std::vector<double> m = measures(plot, re, im);
            if (!is_drawable(m[0])) continue;
            for (size_t k = 0; k < m.size(); ++k) {
              low[k] = std::min(low[k], m[k]);
              high[k] = std::max(high[k], m[k]);
            }
          }
        }
        std::vector<double> kept_low(2, INFINITY), kept_high(2, -INFINITY);
        const int32_t n = r.places(j);
        for (int32_t t = 0; t < n; ++t, ++place) {
          const double re = line.y[place * width], im = plot.complex ? line.y[place * width + 1] : NAN;
          // An actual value of the column, at an x value of its points.
          EXPECT_TRUE(std::ranges::any_of(inside, [&](const auto& v) {
            return (v.first == re || (std::isnan(v.first) && std::isnan(re))) &&
                   (v.second == im || (std::isnan(v.second) && std::isnan(im)));
          })) << "column " << j << " place " << t;
          EXPECT_GE(x[place], plot.lines.front().series->x[static_cast<size_t>(r.column_from(j))]);
          EXPECT_LE(x[place], plot.lines.front().series->x[static_cast<size_t>(r.column_to(j))]);
          const std::vector<double> m = measures(plot, re, im);
          for (size_t k = 0; k < m.size(); ++k) {
            kept_low[k] = std::min(kept_low[k], m[k]);
            kept_high[k] = std::max(kept_high[k], m[k]);
          }
        }
        for (size_t k = 0; k < (plot.complex ? 2u : 1u); ++k) {
          if (!(low[k] <= high[k])) continue;
          EXPECT_EQ(kept_low[k], low[k]) << "column " << j << " measure " << k;
          EXPECT_EQ(kept_high[k], high[k]) << "column " << j << " measure " << k;
        }
      }
    });
    EXPECT_EQ(rows, (c.scans + r.per_row - 1) / r.per_row);
    // Places of a single scan rise, as the page's search for the nearest one needs.
    if (r.per_row == 1) {
      EXPECT_EQ(std::ranges::adjacent_find(x, std::greater_equal<>()), x.end());
    }
  }
}

// A plot that no reduction makes smaller is not reduced.
TEST(ReducedPlot, APlotOfFewPointsAndScansIsNotReduced) {
  const std::vector<unsigned char> small = waterfall({"", 4, 5, false, true, 0, 1, 1});
  const HeldImage held = held_as_is(small);
  bool complete = false;
  const SeriesList all = collect_series(held, &complete);
  const std::vector<Plot> plots = make_plots(held.view(), all.series, -1);
  ASSERT_EQ(plots.size(), 1u);
  EXPECT_FALSE(reduction_of(plots[0], 10).reduces());
}

}  // namespace
