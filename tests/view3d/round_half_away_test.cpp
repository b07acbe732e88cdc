// The inline rounding the frame's colour and projection steps use: the same
// bits as std::round for every input, halves away from zero, signed zeros,
// the whole-number range and the values that are not numbers.

#include "client/view3d/raster/round_half_away.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavu::view3d {
namespace {

template <typename T, typename Bits>
Bits bits_of(T v) {
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(RoundHalfAway, TableOfEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    float out;
  };
  const Case cases[] = {
      {0.5f, 1.0f},
      {-0.5f, -1.0f},
      {1.5f, 2.0f},
      {2.5f, 3.0f},
      {-2.5f, -3.0f},
      {0.49999997f, 0.0f},
      {-0.49999997f, -0.0f},
      {-0.3f, -0.0f},
      {8388607.5f, 8388608.0f},
      {8388609.0f, 8388609.0f},
      {-8388607.5f, -8388608.0f},
      {1e30f, 1e30f},
      {inf, inf},
      {-inf, -inf},
      {0.0f, 0.0f},
      {-0.0f, -0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((bits_of<float, std::uint32_t>(round_half_away(c.in))), (bits_of<float, std::uint32_t>(c.out))) << c.in;
  }
  EXPECT_TRUE(std::isnan(round_half_away(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(round_half_away(2.5), 3.0);
  EXPECT_EQ(round_half_away(-1e300), -1e300);
  EXPECT_TRUE(std::signbit(round_half_away(-0.25)));
}

TEST(RoundHalfAway, SameBitsAsTheLibraryOverASweepOfFloats) {
  // Every 251st bit pattern: all exponents, both signs, halves included.
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFu; b += 251) {
    const auto u = static_cast<std::uint32_t>(b);
    float v;
    std::memcpy(&v, &u, sizeof v);
    if (std::isnan(v)) continue;
    ASSERT_EQ((bits_of<float, std::uint32_t>(round_half_away(v))), (bits_of<float, std::uint32_t>(std::round(v)))) << v;
    const double d = static_cast<double>(v) * 3.0;
    ASSERT_EQ((bits_of<double, std::uint64_t>(round_half_away(d))), (bits_of<double, std::uint64_t>(std::round(d))))
        << d;
  }
}

}  // namespace
}  // namespace tavu::view3d
