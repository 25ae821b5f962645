// The part of a file's values that an output shows: the scans of --scans,
// the points of --points and those whose x value lies in --x-range. Every
// output applies the same slice, so that a sliced output is that part of
// the whole one.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace nqxdump {

struct Slice {
  int32_t first_scan = 0, last_scan = INT32_MAX;    // --scans A:B, from 0, both shown
  int32_t first_point = 0, last_point = INT32_MAX;  // --points A:B, from 0, both shown
  double x_low = -INFINITY, x_high = INFINITY;      // --x-range LO:HI, in the x unit, both shown

  bool holds_scan(int32_t scan) const { return scan >= first_scan && scan <= last_scan; }
  bool cuts_scans() const { return first_scan > 0 || last_scan < INT32_MAX; }
  bool cuts_points() const {
    return first_point > 0 || last_point < INT32_MAX || x_low > -INFINITY || x_high < INFINITY;
  }
  // Of the points [begin, end) of a vector whose x values are `x`, those the
  // slice shows: from the first to the last that lie in its point range and
  // whose x value lies in its x range; an empty range when none does.
  std::pair<int32_t, int32_t> points(int32_t begin, int32_t end, std::span<const double> x) const;
};

// Reads "A:B", "A:", ":B" or "N" (one scan or point) of --scans or --points,
// and "LO:HI" (either may be left out) of --x-range. Returns false with the
// usage error's text.
bool parse_index_range(const std::string& option, const std::string& text, int32_t* first, int32_t* last,
                       std::string* error);
bool parse_x_range(const std::string& text, double* low, double* high, std::string* error);

}  // namespace nqxdump
