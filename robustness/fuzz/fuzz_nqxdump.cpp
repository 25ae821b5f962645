// nqxdump's readers on every input as an NQX image: the layout check, the
// listing with values, the CSV and the SVG chart (output to /dev/null), and the
// record library's in-place routines on a copy.
#include <cstdio>
#include <vector>

#include "frame/program.h"
#include "nqxdump/dump.h"
#include "nqx/accessors.h"
#include "nqxdump/csv.h"
#include "nqx/layout.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"
#include "robustness/fuzz/memory_file.h"

using namespace nqx;
using namespace nqxdump;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const sink = std::fopen("/dev/null", "w");
  if (size > 1 << 24) return 0;
  const frame::ProgramScope scope(nqxdump::program);
  const NqxImage image{data, static_cast<int32_t>(size)};
  check_layout(image);
  if (has_format_tag(image)) {
    print_records(sink, image, "input");
    print_values(sink, image);
    write_csv(sink, image);
    write_svg(sink, image);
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
