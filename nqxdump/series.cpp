#include "nqxdump/series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
  const int64_t after_prefix = image.bytes + image.size - y - NQX_RECORD_HEADER_SIZE;
  const int64_t announced = int64_t{load_be32(y + offsetof(NqxRecordHeader, record_size))} -
                            NQX_RECORD_HEADER_SIZE;
  return std::max<int64_t>(0, std::min(after_prefix, announced));
}

}  // namespace

bool for_each_series(NqxImage image, bool with_y, const std::function<void(const Series&)>& visit) {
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
    const int32_t element = element_size(format);
    // One pass per vector, scan by scan, column by column, row by row: every
    // pass adds a series, so the series limit bounds the walk.
    for (int64_t v = 0; v < vectors; ++v) {
      const auto s = static_cast<int16_t>(v / per_scan);
      const auto c = static_cast<int16_t>(v % per_scan / rows);
      const auto r = static_cast<int16_t>(v % rows);
      steps += headers.count();
      if (visited >= limit || steps > kLookupSteps) return false;
      series.data_header = d;
      series.row = r;
      series.column = c;
      series.scan = s;
      series.ordinal = int32_t{c} * rows + r;
      series.points = std::max<int32_t>(0, be16(h, offsetof(NqxDataHeader, point_count)));
      series.per_point = std::max<int32_t>(0, be16(h, offsetof(NqxDataHeader, y_per_point)));
      series.complex = be16(h, offsetof(NqxDataHeader, y_is_complex)) != 0;
      series.y.clear();
      series.y_format = format;
      series.y_count = 0;
      const unsigned char* values = y_vector_address(image, d, r, c, s);
      series.readable = values != nullptr;
      series.y_elements = values;
      if (values != nullptr) {
        const int64_t count_of_values =
            int64_t{series.points} * series.per_point * (series.complex ? 2 : 1);
        // A sound file holds at most one value per two bytes; a damaged
        // one whose vectors overlap is not read beyond that.
        total_values += count_of_values;
        if (total_values > image.size) return false;
        series.y_count = static_cast<size_t>(count_of_values);
        if (with_y) {
          series.y.resize(series.y_count);
          for (size_t i = 0; i < series.y_count; ++i) series.y[i] = element_value(values + i * element, format);
        }
        // x values not stored per vector are the same for all of a data header's.
        if (count_of_values > 0 &&
            (x_for != h || be16(h, offsetof(NqxDataHeader, x_spacing)) == NQX_X_VECTOR_TABLES)) {
          series.x = x_values(image, d, r, c);
          x_for = h;
        }
      }
      if (!series.readable || series.y_count == 0) {
        series.x.clear();
        x_for = nullptr;
      }
      ++visited;
      visit(series);
    }
  }
  // Data headers read from the bytes of earlier ones hold no vectors of their own.
  return headers.end() != ListWalker::End::no_progress;
}

std::vector<Series> collect_series(NqxImage image, bool* complete) {
  std::vector<Series> all;
  *complete = for_each_series(image, true, [&all](const Series& s) { all.push_back(s); });
  return all;
}

double y_element(const Series& series, size_t i) {
  return element_value(series.y_elements + i * static_cast<size_t>(element_size(series.y_format)), series.y_format);
}

double magnitude_at(const Series& series, int32_t i) {
  const size_t width = static_cast<size_t>(series.per_point) * (series.complex ? 2 : 1);
  const size_t at = static_cast<size_t>(i) * width;
  if (width == 0 || at >= series.y.size()) return NAN;
  if (!series.complex) return std::fabs(series.y[at]);
  return std::hypot(series.y[at], series.y[at + 1]);
}

}  // namespace nqxdump
