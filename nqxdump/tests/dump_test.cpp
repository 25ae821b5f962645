#include "nqxdump/layout.h"

#include <gtest/gtest.h>

#include "nqx/fixture/nqx_image_builder.h"

namespace {
TEST(Dump, Placeholder) {}
}  // namespace
