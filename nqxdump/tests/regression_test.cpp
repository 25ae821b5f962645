// Inputs found by fuzzing, read by every part of nqxdump (the JSON and the
// page too): each must complete
// and the damaged ones must be reported as damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "nqxdump/csv.h"
#include "nqxdump/html.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/records_json.h"
#include "nqx/layout.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"

using namespace nqx;
using namespace nqxdump;

namespace {

std::string regression_input(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/nqxdump/tests/regressions/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  const char* name;
  size_t size;
  bool exported;  // whether the CSV and the chart are written
};

TEST(FuzzRegression, DamagedInputsAreReadInBoundedTime) {
  const Case cases[] = {
      // Scan and vector counts that multiply into billions of vectors.
      {"many-scans-timeout.nqx", 825, false},
      // 256 data headers of record size 0 with no rows but thousands of
      // columns and scans: billions of empty passes.
      {"empty-rows-timeout.nqx", 973, false},
      // 22021 data headers of record size 0 with stored x values: the check
      // located the x table of each by stepping through all before it.
      {"repeated-headers-check-timeout.nqx", 654, false},
      // x values of a few subnormal doubles on a logarithmic chart axis.
      {"tiny-x-chart-timeout.nqx", 652, true},
      // The x data offset names a record of the scan header's type 8 bytes
      // before the end: the JSON read its value format beyond the file.
      {"short-scan-type-record-json-overflow.nqx", 264, true},
  };
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = regression_input(c.name);
    ASSERT_EQ(bytes.size(), c.size);
    const NqxImage image{reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size())};
    EXPECT_FALSE(check_layout(image).sound());
    print_records(sink, image, c.name);
    const HeldImage held = held_as_is({image.bytes, bytes.size()});
    print_values(sink, held);
    EXPECT_EQ(write_csv(sink, held), c.exported);
    EXPECT_EQ(write_svg(sink, held), c.exported);
    JsonWriter json(sink);
    write_file_json(json, held, c.name, check_layout(image), true);
    EXPECT_EQ(write_html(sink, held, c.name, check_layout(image)), c.exported);
  }
  std::fclose(sink);
}

}  // namespace
