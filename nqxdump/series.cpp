#include "nqxdump/series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "nqx/byte_order.h"
#include "nqx/lists.h"
#include "nqx/vectors.h"

namespace nqxdump {

using namespace nqx;

namespace {

// Bytes of y values that lie inside both the y data record and the image.
int64_t y_bytes_inside(NqxImage image) {
  const unsigned char* y = y_data_of(image);
  if (y == nullptr) return 0;
  const int64_t after_prefix = int64_t{image.size} - offset_in(image, y) - NQX_RECORD_HEADER_SIZE;
  const int64_t announced = int64_t{load_be32(y + offsetof(NqxRecordHeader, record_size))} -
                            NQX_RECORD_HEADER_SIZE;
  return std::max<int64_t>(0, std::min(after_prefix, announced));
}


// Reads the series' y values and their bytes from the file.
void read_values(Series& series) {
  const size_t element = static_cast<size_t>(element_size(series.y_format));
  series.y_bytes.resize(series.y_count * element);
  series.file->read(series.y_offset, series.y_bytes.data(), series.y_bytes.size());
  series.y.resize(series.y_count);
  for (size_t i = 0; i < series.y_count; ++i) series.y[i] = element_value(&series.y_bytes[i * element], series.y_format);
}

// Walks the series; `x_store` gives the vector that holds a series' new x values.
bool walk_series(const HeldImage& file, bool with_y, const Slice& slice,
                 const std::function<std::vector<double>&()>& x_store, const std::function<void(Series&)>& visit) {
  const NqxImage image = file.view();
  size_t visited = 0;
  // Each vector of a sound file takes at least two bytes of y data; a damaged
  // file gets a few vectors more, to show what is wrong with them.
  const size_t limit = static_cast<size_t>(y_bytes_inside(image) / 2) + 16;
  // Data headers stepped through by all lookups together: well under a second.
  constexpr int64_t kLookupSteps = 50'000'000;
  int64_t steps = 0;
  int64_t total_values = 0;
  if (!has_file_header(image)) return true;  // nothing to walk
  // The one series given to `visit`, refilled for each vector; its x values
  // stay while the vectors of a data header share them.
  const unsigned char* x_for = nullptr;
  Series series{};
  series.file = &file;
  ListWalker headers(image, NqxList::data_headers);
  while (const unsigned char* h = headers.next()) {
    const int16_t d = static_cast<int16_t>(headers.index() - 1);
    const int16_t rows = be16(h, offsetof(NqxDataHeader, row_count));
    const int16_t columns = be16(h, offsetof(NqxDataHeader, column_count));
    if (rows <= 0 || columns <= 0) continue;  // no vectors in any scan
    const int32_t scans = scans_of(image, h);
    const int64_t per_scan = int64_t{rows} * columns;
    const int64_t vectors = per_scan * std::max(scans, 0);
    const int16_t format = be16(h, offsetof(NqxDataHeader, y_data_format));
    // One pass per vector, scan by scan, column by column, row by row: every
    // pass adds a series, so the series limit bounds the walk.
    for (int64_t v = 0; v < vectors; ++v) {
      const auto s = static_cast<int16_t>(v / per_scan);
      const auto c = static_cast<int16_t>(v % per_scan / rows);
      const auto r = static_cast<int16_t>(v % rows);
      steps += headers.count();
      if (visited >= limit || steps > kLookupSteps) return false;
      if (!slice.holds_scan(s)) continue;
      series.data_header = d;
      series.row = r;
      series.column = c;
      series.scan = s;
      series.ordinal = int32_t{c} * rows + r;
      series.points = std::max<int32_t>(0, be16(h, offsetof(NqxDataHeader, point_count)));
      series.per_point = std::max<int32_t>(0, be16(h, offsetof(NqxDataHeader, y_per_point)));
      series.complex = be16(h, offsetof(NqxDataHeader, y_is_complex)) != 0;
      series.y.clear();
      series.y_bytes.clear();
      series.y_format = format;
      series.y_count = 0;
      series.y_offset = y_vector_offset(image, d, r, c, s);
      series.readable = series.y_offset >= 0;
      if (series.readable) {
        const int64_t count_of_values =
            int64_t{series.points} * series.per_point * (series.complex ? 2 : 1);
        // A sound file holds at most one value per two bytes; a damaged
        // one whose vectors overlap is not read beyond that.
        total_values += count_of_values;
        if (total_values > image.size) return false;
        series.y_count = static_cast<size_t>(count_of_values);
        if (with_y) read_values(series);
        // x values not stored per vector are the same for all of a data header's.
        if (count_of_values > 0 &&
            (x_for != h || be16(h, offsetof(NqxDataHeader, x_spacing)) == NQX_X_VECTOR_TABLES)) {
          std::vector<double> x = x_values(image, d, r, c);
          if (x.empty() || !std::ranges::equal(x, series.x)) {
            std::vector<double>& held = x_store();
            held = std::move(x);
            series.x = held;
          }
          x_for = h;
        }
      }
      if (!series.readable || series.y_count == 0) {
        series.x = {};
        x_for = nullptr;
      }
      ++visited;
      visit(series);
    }
  }
  // Data headers read from the bytes of earlier ones hold no vectors of their own.
  return headers.end() != ListWalker::End::no_progress;
}

}  // namespace

bool for_each_series(const HeldImage& file, bool with_y, const std::function<void(const Series&)>& visit,
                     const Slice& slice) {
  std::vector<double> x;
  return walk_series(file, with_y, slice, [&x]() -> std::vector<double>& { return x; }, visit);
}

SeriesList collect_series(const HeldImage& file, bool* complete, const Slice& slice) {
  SeriesList list;
  *complete = walk_series(
      file, false, slice, [&list]() -> std::vector<double>& { return list.x_values.emplace_back(); },
      [&list](Series& s) { list.series.push_back(s); });
  return list;
}

void read_y(const Series& series, size_t first, size_t count, double* out) {
  const auto element = static_cast<int64_t>(element_size(series.y_format));
  series.file->read_elements(series.y_offset + static_cast<int64_t>(first) * element, series.y_format, count, out);
}

Series with_values(const Series& series) {
  Series loaded = series;
  if (loaded.readable && loaded.y.size() != loaded.y_count) read_values(loaded);
  return loaded;
}

double magnitude_at(const Series& series, int32_t i) {
  const size_t width = static_cast<size_t>(series.per_point) * (series.complex ? 2 : 1);
  const size_t at = static_cast<size_t>(i) * width;
  if (width == 0 || at >= series.y.size()) return NAN;
  if (!series.complex) return std::fabs(series.y[at]);
  return std::hypot(series.y[at], series.y[at + 1]);
}

}  // namespace nqxdump
