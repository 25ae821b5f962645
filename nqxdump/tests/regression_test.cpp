// Inputs found by fuzzing, read by every part of nqxdump: each must complete
// and the damaged ones must be reported as damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "nqxdump/csv.h"
#include "nqxdump/layout.h"
#include "nqxdump/listing.h"
#include "nqxdump/svg.h"

namespace {

std::string regression_input(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/nqxdump/tests/regressions/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FuzzRegression, HugeVectorCountsAreNotWalkedOneByOne) {
  const std::string bytes = regression_input("many-scans-timeout.nqx");
  ASSERT_EQ(bytes.size(), 825u);
  const NqxImage image{reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size())};
  EXPECT_FALSE(check_layout(image).empty());
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  print_records(sink, image, "many-scans-timeout.nqx");
  print_values(sink, image);
  EXPECT_FALSE(write_csv(sink, image));
  EXPECT_FALSE(write_svg(sink, image));
  std::fclose(sink);
}

}  // namespace
