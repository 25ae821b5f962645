#include "nqxdump/reduced_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nqx/values.h"

namespace nqxdump {

using namespace nqx;

namespace {

constexpr int32_t kMostColumns = 4096;  // the page's chart is 792 pixels wide: a zoom of 5 and more
constexpr int32_t kLeastColumns = 256;
constexpr int32_t kMostMapRows = 300;   // the page's colour map is 300 pixels high
constexpr size_t kBlockValues = size_t{1} << 18;  // read at a time

int64_t divided_up(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool has_own_x(const Plot& plot, const PlotLine& line) {
  const std::span<const double> x = line.series->x, first = plot.lines.front().series->x;
  if (x.data() == first.data() && x.size() == first.size()) return false;  // kept once, as mostly
  return !std::ranges::equal(x, first);
}

size_t value_bytes(const Plot& plot) {
  const Series& first = *plot.lines.front().series;
  return static_cast<size_t>(element_size(first.y_format)) * (plot.complex ? 2 : 1);
}

// The vectors of the plot, each once.
size_t vectors_of(const Plot& plot) {
  std::vector<int32_t> ordinals;
  for (const PlotLine& line : plot.lines) {
    if (std::ranges::find(ordinals, line.series->ordinal) == ordinals.end()) ordinals.push_back(line.series->ordinal);
  }
  return ordinals.size();
}

// The lines of the reduced plot: one per vector and row.
size_t reduced_lines(const Plot& plot, const Reduction& r) {
  return r.per_row > 1 ? static_cast<size_t>(r.rows) * vectors_of(plot) : plot.lines.size();
}

// One value a column keeps: the point's place among the column's points of
// its row (for the order in which they lie) and its value or pair.
struct Kept {
  int64_t order = -1;  // -1: none yet
  double measure = 0;  // what it is the extreme of
  double re = NAN, im = NAN;
};

// The kept values of one vector over one row, column by column.
class RowOfVector {
 public:
  RowOfVector(const Plot& plot, const Reduction& r, const PlotLine* first)
      : plot_(&plot), r_(&r), first_(first), last_scan_(first->series->scan),
        kept_(static_cast<size_t>(r.columns) * static_cast<size_t>(r.kept)) {}

  const PlotLine* first() const { return first_; }
  int32_t last_scan() const { return last_scan_; }
  size_t not_drawn() const { return not_drawn_; }

  // Takes in the values of one scan of the vector.
  void add(const Series& series) {
    last_scan_ = series.scan;
    const int64_t scan_in_row = (series.scan - plot_->first_scan) % r_->per_row;
    const size_t stride = static_cast<size_t>(series.per_point) * (series.complex ? 2 : 1);
    const int32_t block = static_cast<int32_t>(std::max<size_t>(1, kBlockValues / stride));
    std::vector<double> values;
    Column column = column_at(0);
    for (int32_t from = r_->first; from < r_->first + r_->points; from += block) {
      const int32_t count = std::min(block, r_->first + r_->points - from);
      values.resize(static_cast<size_t>(count) * stride);
      read_y(series, static_cast<size_t>(from) * stride, values.size(), values.data());
      for (int32_t k = 0; k < count;) {
        while (from + k > column.to) column = column_at(column.index + 1);
        // The points of this block in this column.
        const int32_t end = std::min(count, column.to - from + 1);
        if (!column.exact && !series.complex) {
          take_real(column, &values[static_cast<size_t>(k) * stride], stride, from + k, end - k, scan_in_row);
          k = end;
          continue;
        }
        for (; k < end; ++k) {
          const int32_t point = from + k;
          const double* v = &values[static_cast<size_t>(k) * stride];
          take(column, point, static_cast<int64_t>(point) * r_->per_row + scan_in_row, v[0],
               series.complex ? v[1] : NAN);
        }
      }
    }
  }

  // The values of the places, column by column.
  std::vector<double> places() {
    std::vector<double> y;
    for (int32_t j = 0; j < r_->columns; ++j) {
      Kept* kept = column(j);
      const int32_t n = r_->places(j);
      if (!exact(j)) {
        // An extreme that the column has none of (no phase where every
        // magnitude is 0) takes the first that it has, so that the line
        // goes on through the column.
        const Kept* any = std::find_if(kept, kept + n, [](const Kept& k) { return k.order >= 0; });
        if (any != kept + n) std::replace_if(kept, kept + n, [](const Kept& k) { return k.order < 0; }, *any);
        std::sort(kept, kept + n, [](const Kept& a, const Kept& b) { return a.order < b.order; });
      }
      for (int32_t t = 0; t < n; ++t) {
        y.push_back(kept[t].re);
        if (plot_->complex) y.push_back(kept[t].im);
      }
    }
    return y;
  }

 private:
  Kept* column(int32_t j) { return &kept_[static_cast<size_t>(j) * static_cast<size_t>(r_->kept)]; }
  bool exact(int32_t j) const { return r_->places(j) == r_->column_to(j) - r_->column_from(j) + 1 && r_->per_row == 1; }

  // A column as the walk through the points meets it.
  struct Column {
    int32_t index, from, to;
    bool exact;
    Kept* kept;
  };
  Column column_at(int32_t j) {
    return {j, r_->column_from(j), r_->column_to(j), j < r_->columns && exact(j),
            j < r_->columns ? column(j) : nullptr};
  }

  // The real values of `count` points from `point` on, of one column: their
  // lowest and highest drawn value found in one pass, then taken as take()
  // takes them (the first of equal values stays).
  void take_real(const Column& column, const double* values, size_t stride, int32_t point, int32_t count,
                 int64_t scan_in_row) {
    double low = INFINITY, high = -INFINITY;
    int32_t low_at = -1, high_at = -1;
    for (int32_t t = 0; t < count; ++t) {
      const double v = values[static_cast<size_t>(t) * stride];
      const double drawn = plot_->signed_values ? v : std::fabs(v);
      if (!keep_drawable(drawn)) continue;
      if (low_at < 0 || drawn < low) {
        low = drawn;
        low_at = t;
      }
      if (high_at < 0 || drawn > high) {
        high = drawn;
        high_at = t;
      }
    }
    if (low_at < 0) return;
    const auto kept_at = [&](int32_t t) {
      const int32_t at = point + t;
      return Kept{static_cast<int64_t>(at) * r_->per_row + scan_in_row, 0, values[static_cast<size_t>(t) * stride], NAN};
    };
    extreme(&column.kept[0], kept_at(low_at), low, std::less<>());
    extreme(&column.kept[1], kept_at(high_at), high, std::greater<>());
  }

  void take(const Column& column, int32_t point, int64_t order, double re, double im) {
    Kept* kept = column.kept;
    if (column.exact) {
      // Few points: each as it is, as the page of every value holds it.
      kept[point - column.from] = {order, 0, re, im};
      return;
    }
    const Kept value{order, 0, re, im};
    if (!plot_->complex) {
      const double drawn = plot_->signed_values ? re : std::fabs(re);
      if (!keep_drawable(drawn)) return;
      extreme(&kept[0], value, drawn, std::less<>());
      extreme(&kept[1], value, drawn, std::greater<>());
      return;
    }
    const double magnitude = std::hypot(re, im);
    if (!keep_drawable(magnitude)) return;
    extreme(&kept[0], value, magnitude, std::less<>());
    extreme(&kept[1], value, magnitude, std::greater<>());
    if (re == 0 && im == 0) return;  // no phase
    const double phase = std::atan2(im, re);
    extreme(&kept[2], value, phase, std::less<>());
    extreme(&kept[3], value, phase, std::greater<>());
  }

  // False for a point without a value, or one the page cannot draw (counted).
  bool keep_drawable(double drawn) {
    if (std::isnan(drawn)) return false;
    if (is_drawable(drawn)) return true;
    ++not_drawn_;
    return false;
  }

  template <typename Beyond>
  static void extreme(Kept* kept, Kept value, double measure, Beyond beyond) {
    if (kept->order >= 0 && !beyond(measure, kept->measure)) return;
    value.measure = measure;
    *kept = value;
  }

  const Plot* plot_;
  const Reduction* r_;
  const PlotLine* first_;
  int32_t last_scan_;
  std::vector<Kept> kept_;
  size_t not_drawn_ = 0;
};

}  // namespace

int32_t Reduction::places(int32_t j) const {
  const int32_t length = column_to(j) - column_from(j) + 1;
  return per_row == 1 && length <= kept ? length : kept;
}

size_t held_values(const Plot& plot, const Series& series, bool up_to_last) {
  if (!up_to_last) return series.y_count;
  return (static_cast<size_t>(plot.last) + 1) * static_cast<size_t>(series.per_point) * (series.complex ? 2 : 1);
}

size_t page_bytes(const Plot& plot, bool up_to_last) {
  const auto x_bytes = [&](const Series& series) {
    return (up_to_last ? std::min(series.x.size(), static_cast<size_t>(plot.last) + 1) : series.x.size()) *
           sizeof(double);
  };
  size_t bytes = x_bytes(*plot.lines.front().series);
  for (const PlotLine& line : plot.lines) {
    bytes += held_values(plot, *line.series, up_to_last) * static_cast<size_t>(element_size(line.series->y_format));
    if (has_own_x(plot, line)) bytes += x_bytes(*line.series);
  }
  return bytes;
}

Reduction reduction_of(const Plot& plot, size_t bytes) {
  Reduction r;
  r.first = plot.first;
  r.points = plot.last - plot.first + 1;
  if (plot.x_scale == XScale::bands || r.points <= 0 || plot.lines.empty()) return r;
  const int32_t scans = scans_in(plot);
  r.per_row = scans > kMostScansAsLines ? static_cast<int32_t>(divided_up(scans, std::min(scans, kMostMapRows))) : 1;
  r.rows = static_cast<int32_t>(divided_up(scans, r.per_row));
  r.kept = plot.complex ? 4 : 2;
  const bool own_x = std::ranges::any_of(plot.lines, [&plot](const PlotLine& line) { return has_own_x(plot, line); });
  const size_t lines = reduced_lines(plot, r);
  const size_t column_bytes =
      static_cast<size_t>(r.kept) * (sizeof(double) * (own_x ? lines : 1) + lines * value_bytes(plot));
  const auto columns = static_cast<int32_t>(
      std::clamp<size_t>(bytes / column_bytes, kLeastColumns, kMostColumns));
  r.per_column = static_cast<int32_t>(divided_up(r.points, columns));
  // Columns of a single scan with no more points than they keep hold each
  // of them: no reduction. A row of many scans keeps as many values of a
  // column of any width.
  if (r.per_row == 1 && r.per_column <= r.kept) r.per_column = 1;
  r.columns = static_cast<int32_t>(divided_up(r.points, r.per_column));
  return r;
}

size_t reduced_bytes(const Plot& plot, const Reduction& r) {
  size_t places = 0;
  for (int32_t j = 0; j < r.columns; ++j) places += static_cast<size_t>(r.places(j));
  const bool own_x = std::ranges::any_of(plot.lines, [&plot](const PlotLine& line) { return has_own_x(plot, line); });
  const size_t lines = reduced_lines(plot, r);
  return places * (sizeof(double) * (own_x ? lines : 1) + lines * value_bytes(plot));
}

std::vector<double> reduced_x(const Reduction& r, std::span<const double> x) {
  std::vector<double> places;
  for (int32_t j = 0; j < r.columns; ++j) {
    const int32_t from = r.column_from(j), length = r.column_to(j) - from + 1, n = r.places(j);
    for (int32_t t = 0; t < n; ++t) {
      // Spread over the column's points, from its first to its last.
      const int32_t at = n == length ? from + t
                                     : from + static_cast<int32_t>(std::lround(double{1} * t * (length - 1) / (n - 1)));
      places.push_back(static_cast<size_t>(at) < x.size() ? x[static_cast<size_t>(at)] : NAN);
    }
  }
  return places;
}

void for_each_reduced_line(NqxImage image, const Plot& plot, const Reduction& r,
                           const std::function<void(const ReducedLine&)>& visit) {
  std::vector<RowOfVector> row;  // the vectors of the row at hand, as they come
  int32_t row_index = -1;
  const auto flush = [&]() {
    for (RowOfVector& vector : row) {
      ReducedLine line;
      line.row = row_index;
      line.first = vector.first()->series;
      line.name = r.per_row == 1 ? vector.first()->name
                                 : scans_line_name(image, plot, *vector.first()->series, vector.last_scan());
      line.not_drawn = vector.not_drawn();
      line.y = vector.places();
      visit(line);
    }
    row.clear();
  };
  for (const PlotLine& plot_line : plot.lines) {
    const Series& series = *plot_line.series;
    const int32_t index = (series.scan - plot.first_scan) / r.per_row;
    if (index != row_index) {
      flush();
      row_index = index;
    }
    auto vector = std::ranges::find_if(
        row, [&series](const RowOfVector& v) { return v.first()->series->ordinal == series.ordinal; });
    if (vector == row.end()) vector = row.insert(row.end(), RowOfVector(plot, r, &plot_line));
    vector->add(series);
  }
  flush();
}

}  // namespace nqxdump
