#include "core/fixed_math.h"

#include <gtest/gtest.h>

namespace tavu::core {
namespace {
TEST(FixedMath, Placeholder) { EXPECT_EQ(sin_mdeg(90000), 1000000); }
}  // namespace
}  // namespace tavu::core
