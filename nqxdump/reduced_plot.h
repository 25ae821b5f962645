// A chart whose values are more than a page holds, reduced to what the page
// can show: its points in columns (a few thousand across, so that the page's
// zoom goes some way in before a column is wider than a pixel) and, of a
// colour map, its scans in rows (no more than the map has pixels up). Each
// column keeps the values of its extremes, as actual values of the file: of
// real values the lowest and the highest drawn value (of signed values the
// signed value, else the magnitude), of complex values the lowest and
// highest magnitude and phase, in the order in which they lie, placed at x
// values of the column's points. The page then draws an envelope through
// them: no peak and no trough is lost, and a colour map's pixel shows the
// value of largest magnitude with its sign (signed maps) or the highest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nqx/accessors.h"
#include "nqxdump/plot.h"

namespace nqxdump {

struct Reduction {
  int32_t first = 0;       // the plot's first point
  int32_t points = 0;      // from first on
  int32_t per_column = 1;  // points of a column, at most (they share the points evenly)
  int32_t columns = 0;
  int32_t per_row = 1;  // scans of a row: of a colour map, else 1
  int32_t rows = 0;     // of scans, from the plot's first scan
  int32_t kept = 2;     // values kept of a column that stands for more points than that
  bool reduces() const { return per_column > 1 || per_row > 1; }
  // The points of column j: [from, to].
  int32_t column_from(int32_t j) const {
    return first + static_cast<int32_t>(int64_t{j} * points / std::max(columns, 1));
  }
  int32_t column_to(int32_t j) const { return column_from(j + 1) - 1; }
  // The places a column holds: each of its points where it has no more
  // than `kept` of a single scan, else `kept`.
  int32_t places(int32_t j) const;
};

// The values a page in full holds of a series of the plot: all of them, or
// with `up_to_last` (a page of a slice of points) those of its points up to
// the plot's last.
size_t held_values(const Plot& plot, const Series& series, bool up_to_last = true);

// Bytes of values (as the page holds them, before they are put in text)
// of the plot's page in full: x and y values of every point held.
size_t page_bytes(const Plot& plot, bool up_to_last = false);

// The plot reduced to take about `bytes` of values; reduces() is false when
// no reduction holds fewer (bands are never reduced: they have few points).
Reduction reduction_of(const Plot& plot, size_t bytes);

// Bytes of values that the plot takes on the page reduced so.
size_t reduced_bytes(const Plot& plot, const Reduction& reduction);

// The x value of each place, over the x values of a line.
std::vector<double> reduced_x(const Reduction& reduction, std::span<const double> x);

// One line of a reduced plot: one vector over the scans of one row.
struct ReducedLine {
  std::string name;
  int32_t row;              // from the plot's first scan, in rows
  const Series* first;      // the row's first series of the vector
  std::vector<double> y;    // per place its value, or its pair for complex data; NAN where none
  size_t not_drawn = 0;     // values left out: infinite or beyond the float range
};

// Each line of the reduced plot, row by row, vector by vector; every series'
// values are read from the file a block at a time. Throws nqx::Error when
// the file cannot be read.
void for_each_reduced_line(nqx::NqxImage image, const Plot& plot, const Reduction& reduction,
                           const std::function<void(const ReducedLine&)>& visit);

}  // namespace nqxdump
