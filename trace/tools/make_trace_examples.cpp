// Writes the example trace files of examples/trace/ from field values:
//   make_trace_examples <directory>
#include <cstdio>
#include <string>

#include "trace/fixture/trace_builder.h"

using namespace trace;

namespace {

// A power spectrum measured through a Hanning window, 16 float points.
TraceFixture power_spectrum() {
  TraceFixture f = make_trace({.text_form = false, .channels = 1, .points = 16});
  f.measurement.data_type = 5;
  f.measurement.x_axis_domain = 0;
  f.measurement.averaging_type = 0;
  f.measurement.num_of_averages = 10;
  set_text(f.vector.trace_label, "Power Spectrum 1");
  set_text(f.vector.x_axis_domain_label, "FREQUENCY");
  set_text(f.vector.x_axis_unit_label, "Hz");
  f.vector.x_axis_increment_between_points = 100.0;
  set_text(f.display.y_axis_eu_label, "V^2");
  f.channels[0].windowing_function = 2;
  // Counting from i + 1 keeps the first divisor off zero; the values fall as 1, 0.5, 0.333 and so
  // on, so a misplaced one shows.
  for (size_t i = 0; i < f.values.size(); ++i) f.values[i] = 1.0 / static_cast<double>(i + 1);
  return f;
}

// A complex linear spectrum with double values on channel 2 of two.
TraceFixture complex_spectrum() {
  TraceFixture f = make_trace({.text_form = false, .channels = 2, .points = 8, .complex_values = true, .double_values = true});
  f.measurement.data_type = 2;
  f.measurement.x_axis_domain = 0;
  f.measurement.zoom_mode = 1;
  // This number counts from 1 while the channels array counts from 0, so the settings of channel 2
  // go to channels[1] below.
  f.measurement.channel = 2;
  set_text(f.vector.trace_label, "Linear Spectrum 2");
  set_text(f.vector.x_axis_domain_label, "FREQUENCY");
  set_text(f.vector.x_axis_unit_label, "Hz");
  // Eight points 200 Hz apart from here put the last one at 12000 + 7 * 200 = 13400 Hz.
  f.vector.x_axis_start_point = 12000.0;
  f.vector.x_axis_increment_between_points = 200.0;
  f.channels[1].windowing_function = 3;
  f.channels[1].input_coupling = 0;
  // Even indexes are positive and odd ones negative with half the factor: 0.5, -0.5, 1.5, -1, 2.5,
  // -1.5. The bound is the size of the array, not the point count.
  for (size_t i = 0; i < f.values.size(); ++i) f.values[i] = (i % 2 == 0 ? 0.5 : -0.25) * static_cast<double>(i + 1);
  return f;
}

// A time record in the text form.
TraceFixture text_time_record() {
  TraceFixture f = make_trace({.text_form = true, .channels = 1, .points = 8});
  set_text(f.display.y_axis_eu_label, "g");
  // The values themselves stay as make_trace set them.
  f.display.internal_to_eu_conversion_factor = 9.80665;
  return f;
}

// Reports a failure itself, with the full path, so the caller only has to pass on the result.
bool write_example(const std::string& directory, const char* name, const TraceFixture& fixture) {
  const std::string path = directory + "/" + name;
  if (write_trace_file(path, fixture)) return true;
  std::fprintf(stderr, "make_trace_examples: cannot write '%s'\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_trace_examples <directory>\n");
    return 2;
  }
  const std::string directory = argv[1];
  // The && chain stops at the first failure: later fixtures are neither built nor written, while
  // files already written stay. The exit status is then 1, apart from the 2 of a usage error.
  const bool ok = write_example(directory, "power_spectrum.trc", power_spectrum()) &&
                  write_example(directory, "complex_spectrum.trc", complex_spectrum()) &&
                  write_example(directory, "time_record.txt", text_time_record());
  return ok ? 0 : 1;
}
