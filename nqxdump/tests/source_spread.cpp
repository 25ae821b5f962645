#include "nqxdump/tests/source_spread.h"

#include <cstdint>
#include <iterator>

namespace nqxdump_testing {

using namespace reg;
using namespace trace;

namespace {

RegisterEntryFields entry_of(uint8_t process, int words, bool complex_words) {
  RegisterEntryFields fields;
  fields.process = process;
  fields.span = 3;
  fields.real = peak_words(words, words / 3, 2000);
  if (complex_words) fields.imag = std::vector<int16_t>(static_cast<size_t>(words), 7);
  return fields;
}

}  // namespace

std::vector<TraceCase> trace_cases() {
  std::vector<TraceCase> cases;
  // Every data type the mapping tells apart, and one it does not know.
  for (int16_t data_type : {1, 2, 3, 4, 5, 10, 16, 17}) {
    for (int channels : {0, 1, 2}) {
      for (bool complex_values : {false, true}) {
        TraceShape shape;
        shape.channels = channels;
        shape.points = 5;
        shape.complex_values = complex_values;
        TraceFixture f = make_trace(shape);
        f.measurement.data_type = data_type;
        cases.push_back({"data type " + std::to_string(data_type) + ", " + std::to_string(channels) +
                             " channels, " + (complex_values ? "complex" : "real"),
                         f});
      }
    }
  }
  // Each form, with no points, one point and a few; windows and zoom.
  for (int points : {0, 1, 9}) {
    for (int form = 0; form < 3; ++form) {
      TraceShape shape;
      shape.text_form = form == 0;
      shape.double_values = form == 2;
      shape.points = points;
      shape.complex_values = points == 9;
      cases.push_back({std::to_string(points) + " points, form " + std::to_string(form), make_trace(shape)});
    }
  }
  for (int16_t window : {1, 2, 3, 5, 6, 9}) {
    TraceShape shape;
    shape.channels = 2;
    TraceFixture f = make_trace(shape);
    f.measurement.data_type = 2;
    f.measurement.zoom_mode = window % 2;
    for (TraceChannelHeader& c : f.channels) c.windowing_function = window;
    cases.push_back({"window " + std::to_string(window), f});
  }
  return cases;
}

std::vector<RegisterCase> register_cases() {
  std::vector<RegisterCase> cases;
  // Every row of the kind table and a process code outside it; octave rows
  // (64, 128, 172, 187) as real and as complex entries.
  // Each with another of the channel units the converter knows, or one it
  // does not ("EU"), and now and then an integration ("V*s").
  const char* const units[] = {"V", "g", "in\xFE", "m\xFE", "in", "m", "lbf", "kgf", "SPL", "psi", "volt"};
  size_t row = 0;
  for (uint8_t process : {0, 1, 2, 4, 8, 16, 17, 32, 34, 64, 68, 128, 136, 153, 172, 187, 99}) {
    for (bool complex_words : {false, true}) {
      const int words = (process & 64) || (process & 128) ? 12 : 401;
      RegisterEntryFields entry = entry_of(process, words, complex_words);
      entry.yunit = units[row % std::size(units)];
      entry.weighting = row % 5 == 4 ? 1 : 0;
      ++row;
      cases.push_back({"process " + std::to_string(process) + (complex_words ? ", complex" : ", real") + ", unit " +
                           entry.yunit + (entry.weighting ? ", integrated" : ""),
                       {entry}});
    }
  }
  // Results of zero points: a spectrum of one word (its bins end before the
  // first), a time record and an octave entry of no words; and one of no
  // band: an octave entry of one word, its one point the extra one.
  const struct {
    uint8_t process;
    int words;
  } empty[] = {{0, 1}, {8, 0}, {128, 0}, {128, 1}};
  for (const auto& e : empty) {
    cases.push_back({"process " + std::to_string(e.process) + ", " + std::to_string(e.words) + " words",
                     {entry_of(e.process, e.words, false)}});
  }
  RegisterEntryFields zoomed = entry_of(0, 401, true);
  zoomed.zoom_mode = 1;
  zoomed.weighting = 2;
  cases.push_back({"zoomed, double integration", {zoomed}});
  for (uint8_t process : {0, 128, 8}) {
    for (bool complex_words : {false, true}) {
      std::vector<RegisterEntryFields> scans;
      for (int s = 1; s <= 3; ++s) {
        RegisterEntryFields fields = entry_of(process, process == 128 ? 12 : 401, complex_words);
        fields.extension = "W0" + std::to_string(s);
        scans.push_back(fields);
      }
      cases.push_back({"waterfall, process " + std::to_string(process) + (complex_words ? ", complex" : ", real"),
                       scans});
    }
  }
  return cases;
}

}  // namespace nqxdump_testing
