// Writes the example 4710D register files of examples/register/ into the
// directory given on the command line.
#include <string>
#include <vector>

#include "nqx/fixture/fixture_tool.h"
#include "register/fixture/register_builder.h"

using namespace reg;

namespace {

RegisterEntryFields linear_spectrum() {
  RegisterEntryFields s;
  s.name = "1";
  s.extension = "W01";
  s.process = 0;
  s.real = peak_words(401, 120, 2000);
  s.imag = peak_words(401, 200, 800);
  return s;
}

// Only real words are set; imag keeps the default of RegisterEntryFields, unlike in
// linear_spectrum.
RegisterEntryFields auto_power_spectrum() {
  RegisterEntryFields s;
  s.name = "2";
  s.extension = "W01";
  s.process = 2;
  s.average_type = 1;
  s.average_number = 16;
  s.unit_1 = 1;
  s.eu_scale_factor_1 = 0.5f;
  s.yunit = "g";
  s.real = peak_words(401, 80, 1500);
  return s;
}

RegisterEntryFields zoomed_spectrum() {
  RegisterEntryFields s;
  s.name = "3";
  s.extension = "W01";
  s.process = 0;
  s.span = 3;  // 5000 Hz
  s.zoom_mode = 1;
  s.center_frequency = 10000.0f;
  s.xf = 12.5;
  // The axis starts half a span below the centre: 10000 - 5000 / 2 = 7500. With xf = 12.5, the 401
  // words reach 7500 + 400 * 12.5 = 12500, so xf, xo, span and centre must change together.
  s.xo = 7500.0;
  s.window_type = 3;  // flat top
  s.real = peak_words(401, 200, 3000);
  return s;
}

RegisterEntryFields octave_spectrum() {
  RegisterEntryFields s;
  s.name = "4";
  s.extension = "W01";
  s.process = 128;
  s.span = 2;  // 10000 Hz
  s.xunit = "Hz";
  s.yunit = "SPL";
  s.real = {120, 340, 560, 780, 900, 870, 650, 430, 310, 220, 150, 990};
  return s;
}

// The three entries share the name "5" and differ in extension, W01 to W03. The second argument of
// peak_words goes 60, 120, 180 and the third 1500, 1800, 2100, so each scan's words can be told
// apart.
std::vector<RegisterEntryFields> waterfall() {
  std::vector<RegisterEntryFields> scans;
  for (int scan = 1; scan <= 3; ++scan) {
    RegisterEntryFields s;
    s.name = "5";
    // The fixed "W0" keeps the extension at three characters only up to scan 9.
    s.extension = "W0" + std::to_string(scan);
    s.process = 2;
    // A hex escape takes in every hex digit after it, so text added behind FE may need a separate
    // literal.
    s.yunit = "m\xFE";
    s.weighting = 1;
    s.real = peak_words(401, 60 * scan, 1200 + 300 * scan);
    scans.push_back(s);
  }
  return scans;
}

}  // namespace

int main(int argc, char* argv[]) {
  const fixture::Tool tool("make_register_examples", "<directory>", argc, argv);
  const std::string directory = tool.argument();
  const struct {
    const char* name;
    std::vector<RegisterEntryFields> entries;
  } examples[] = {
      {"linear.dat", {linear_spectrum()}},
      {"autopower.dat", {auto_power_spectrum()}},
      {"zoom.dat", {zoomed_spectrum()}},
      {"octave.dat", {octave_spectrum()}},
      {"waterfall.dat", waterfall()},
  };
  for (const auto& example : examples) {
    tool.write(directory + "/" + example.name, build_register_file(example.entries));
  }
  return 0;
}
