// The options that both converters take, and the one place that acts on them:
// /U (and its alias /?) shows the usage screen, /O, /H and /A each turn a
// switch of the run over. A converter's option table begins with these rows
// and adds its own (10TONQX's /P); its scan takes its own letters and its file
// names and hands every other option letter to take_converter_option.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/options.h"

namespace frame {

// What /O, /H and /A ask of a run; each converter's options are built on it.
struct ConverterSwitches {
  bool overwrite = false;     // /O
  bool show_headers = false;  // /H
  bool show_data = false;     // /A
};

// The shared rows, in the order of the usage screen.
inline constexpr std::array<OptionEntry, 5> kConverterOptions = {{
    {'?', '\0', nullptr, nullptr, {}},
    {'U', '\0', nullptr, "Show this usage", {}},
    {'O', '\0', nullptr, "Overwrite <dfile> if it exists", {}},
    {'H', '\0', nullptr, "Print headers to the screen", {}},
    {'A', '\0', nullptr, "Print headers and data to the screen", {}},
}};

// A converter's option rows: the shared ones, then its own.
template <typename... Own>
constexpr std::array<OptionEntry, kConverterOptions.size() + sizeof...(Own)> converter_options(const Own&... own) {
  std::array<OptionEntry, kConverterOptions.size() + sizeof...(Own)> rows{};
  size_t at = 0;
  for (const OptionEntry& row : kConverterOptions) rows[at++] = row;
  ((rows[at++] = own), ...);
  return rows;
}

// Takes option `c` of the scan, one that is not the converter's own: /U and
// /? end the run with the usage screen, /O, /H and /A turn their switch over,
// and any other letter ends the run as unknown_option does.
void take_converter_option(const OptionScan& scan, int16_t c, ConverterSwitches* switches);

}  // namespace frame
