#include "nqxdump/slice.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace nqxdump {

std::pair<int32_t, int32_t> Slice::points(int32_t begin, int32_t end, std::span<const double> x) const {
  const int32_t from = std::max(begin, first_point);
  const int32_t to = last_point < INT32_MAX ? std::min(end, last_point + 1) : end;
  if (x_low == -INFINITY && x_high == INFINITY) return {from, std::max(from, to)};
  int32_t first = -1, last = -1;
  for (int32_t i = from; i < to; ++i) {
    const bool inside = static_cast<size_t>(i) < x.size() && x[static_cast<size_t>(i)] >= x_low &&
                        x[static_cast<size_t>(i)] <= x_high;
    if (!inside) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return {from, from};
  return {first, last + 1};
}

namespace {

bool whole_number(const std::string& text, int32_t* number) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *number = std::stoi(text);
  return true;
}

bool real_number(const std::string& text, double* number) {
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, *number);
  return read.ec == std::errc() && read.ptr == end && std::isfinite(*number);
}

}  // namespace

bool parse_index_range(const std::string& option, const std::string& text, int32_t* first, int32_t* last,
                       std::string* error) {
  const size_t colon = text.find(':');
  const std::string low = text.substr(0, colon), high = colon == std::string::npos ? low : text.substr(colon + 1);
  const bool read = (colon != std::string::npos && low.empty()) || whole_number(low, first);
  const bool read_high = (colon != std::string::npos && high.empty()) || whole_number(high, last);
  if (colon != std::string::npos && low.empty()) *first = 0;
  if (colon != std::string::npos && high.empty()) *last = INT32_MAX;
  if (!read || !read_high || text == ":" || *first > *last) {
    *error = "option '" + option + "' takes A:B, A:, :B or N, counting from 0 (A not above B), not '" + text + "'";
    return false;
  }
  return true;
}

bool parse_x_range(const std::string& text, double* low, double* high, std::string* error) {
  const size_t colon = text.find(':');
  const std::string lo = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string hi = colon == std::string::npos ? "" : text.substr(colon + 1);
  *low = -INFINITY;
  *high = INFINITY;
  const bool read = colon != std::string::npos && text != ":" && (lo.empty() || real_number(lo, low)) &&
                    (hi.empty() || real_number(hi, high)) && *low <= *high;
  if (!read) {
    *error = "option '--x-range' takes LO:HI in the x unit (LO: or :HI, LO not above HI), not '" + text + "'";
    return false;
  }
  return true;
}

}  // namespace nqxdump
