// nqxdump's readers on every input as an NQX image: the layout check, the
// listing with values, the CSV (also for spreadsheets), the SVG charts (also
// in decibels, on a log axis, as lines and unwrapped), the JSON documents
// with values, of the check and of a selection of fields, the selected fields
// as text and the HTML page (output to /dev/null), and the record library's
// in-place routines on a copy.
#include <cstdio>
#include <vector>

#include "frame/program.h"
#include "nqxdump/options.h"
#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/csv.h"
#include "nqxdump/field_selection.h"
#include "nqxdump/html.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/records_json.h"
#include "nqx/layout.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"
#include "robustness/fuzz/memory_file.h"

using namespace nqx;
using namespace nqxdump;

// A --show selection of fields of every kind: numbers, texts, units, a list's.
const FieldSelection& selection() {
  static const FieldSelection fields = [] {
    FieldSelection s;
    std::string error;
    FieldSelection::parse("measurement,data.x_unit.label,channel.1.point_number,scan,extra,y_data", &s, &error);
    return s;
  }();
  return fields;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const sink = std::fopen("/dev/null", "w");
  if (size > 1 << 24) return 0;
  const frame::ProgramScope scope(nqxdump::program);
  const NqxImage image{data, static_cast<int32_t>(size)};
  const HeldImage held = held_as_is({data, size});
  const LayoutReport report = check_layout(image);
  if (has_format_tag(image)) {
    print_records(sink, image, "input");
    print_values(sink, held);
    write_csv(sink, held);
    write_svg(sink, held);
    write_svg(sink, held, {.decibels = true, .log_y = true, .width = 300, .height = 200, .data_header = 0});
    write_svg(sink, held, {.log_y = true, .width = 300, .height = 200, .lines = true, .unwrap = true});
    write_csv(sink, held, {.delimiter = ';', .decimal_comma = true, .bom = true});
    JsonWriter json(sink);
    write_file_json(json, held, "input", report, true);
    write_file_check_json(json, image, "input", report);
    write_selected_json(json, image, "input", selection());
    std::string unmatched;
    selection().print(sink, image, "", false, &unmatched);
    write_html(sink, held, "input", report);
  }
  std::vector<unsigned char> copy(data, data + size);
  sync_all_records(copy.data(), static_cast<int32_t>(copy.size()));
  if (size >= 66) {
    for (int32_t at : {2, 66, 206, 340, 358}) {
      if (static_cast<size_t>(at) < size) {
        upgrade_record_in_file(copy.data() + 2, copy.data() + at, static_cast<int32_t>(size) - at);
      }
    }
  }
  return 0;
}
