/*
 * Checks the integer math helpers against exact 128-bit references, a brute-force angle search and
 * hand-worked values. Angles are in milli-degrees, and unit vectors and sines are scaled to
 * 1000000. The two sample functions drive the sweeps from fixed seeds, so a failing input comes
 * back on the next run. The atan2 reference is itself built on sin_mdeg, cos_mdeg and wrap_mdeg,
 * so it proves that the inverse agrees with the sine approximation, not that either is close to
 * the true angle.
 */
#include "core/fixed_math.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tavu::core {
namespace {

// Random 64-bit values with the interesting ends mixed in.
std::vector<std::int64_t> sample_i64(std::size_t n) {
  std::mt19937_64 rng(0x7a7b);
  std::vector<std::int64_t> out = {0,
                                   1,
                                   -1,
                                   2,
                                   3,
                                   4,
                                   kI64Max,
                                   kI64Max - 1,
                                   kI64Min,
                                   kI32Max,
                                   kI32Min,
                                   std::int64_t{kI32Max} * kI32Max,
                                   4611686014132420609LL,
                                   4611686014132420608LL,
                                   999999999999LL,
                                   1000000000000LL};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t r = rng();
    // A uniform 64-bit draw is nearly always huge. Keeping only the top 1 to 64 bits spreads the
    // samples over all magnitudes, and a negative value can appear only when all 64 bits are kept.
    const int bits = static_cast<int>(rng() % 64) + 1;
    out.push_back(static_cast<std::int64_t>(bits == 64 ? r : r >> (64 - bits)));
  }
  return out;
}

std::vector<std::int32_t> sample_i32(std::size_t n) {
  std::mt19937 rng(0x5eed);
  std::vector<std::int32_t> out = {0,        1,      -1,      kI32Max, kI32Min, kI32Max - 1, kI32Min + 1, 1000000,
                                   -1000000, 180000, -180000, 179999,  -179999, 360000,      90000,       -90000};
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::int32_t>(rng());
    // Every third value covers the full range. The others are shifted right by 0 to 30 bits, which
    // keeps their sign and brings in small numbers of both signs.
    out.push_back(i % 3 == 0 ? r : r >> (rng() % 31));
  }
  return out;
}

TEST(FixedMath, IsqrtIsTheExactFloorRoot) {
  for (std::int64_t n : sample_i64(20000)) {
    const std::int64_t r = isqrt(n);
    if (n <= 0) {
      EXPECT_EQ(r, 0) << n;
      continue;
    }
    // Being the floor root means r * r <= n < (r + 1) * (r + 1). The upper square needs 128 bits:
    // for kI64Max the root is 3037000499, and 3037000500 squared is already past the 64-bit range.
    const __int128 r2 = static_cast<__int128>(r) * r;
    const __int128 next = static_cast<__int128>(r + 1) * (r + 1);
    ASSERT_TRUE(r2 <= n && n < next) << n;
  }
  // Perfect squares and their neighbours, where a float root goes wrong.
  for (std::int64_t k : {1LL, 3037000499LL, 3037000498LL, 94906265LL, 94906266LL, 1LL << 31}) {
    // 3037000499 is the largest root whose square fits in 64 bits, and 94906265 and 94906266 have
    // squares on either side of 2^53, where a double stops holding every integer.
    EXPECT_EQ(isqrt(k * k), k);
    EXPECT_EQ(isqrt(k * k - 1), k - 1);
  }
  // The true root, 3037000499, does not fit in 32 bits, so the narrow version saturates.
  EXPECT_EQ(isqrt32(kI64Max), kI32Max);
}

TEST(FixedMath, MulDivMillionMatchesExactReference) {
  const std::vector<std::int32_t> values = sample_i32(400);
  for (std::int32_t a : values) {
    // Taking every seventh value as the second factor keeps the pair count down, while index 7
    // still brings in 1000000, for which the result must be the first factor unchanged.
    for (std::size_t j = 0; j < values.size(); j += 7) {
      const std::int32_t b = values[j];
      const __int128 exact = static_cast<__int128>(a) * b / 1000000;
      // A quotient outside the 32-bit range is expected to stick at the nearer end, not wrap.
      const __int128 expected = exact > kI32Max ? kI32Max : (exact < kI32Min ? kI32Min : exact);
      ASSERT_EQ(mul_div_million(a, b), static_cast<std::int32_t>(expected)) << a << " " << b;
    }
  }
  EXPECT_EQ(mul_div_million(-1, 999999), 0);  // truncates toward zero
  EXPECT_EQ(mul_div_million(-3, 1000000), -3);
}

TEST(FixedMath, WrapMdegStaysInRangeAndKeepsTheAngle) {
  for (std::int32_t a : sample_i32(20000)) {
    const std::int32_t r = wrap_mdeg(a);
    ASSERT_GE(r, -180000);
    ASSERT_LE(r, 179999);
    // A result in range could still be the wrong angle, so the difference must also be whole
    // turns. It is taken in 64 bits because a - r can overflow near the ends of the 32-bit range.
    ASSERT_EQ((std::int64_t{a} - r) % 360000, 0) << a;
  }
  EXPECT_EQ(wrap_mdeg(180000), -180000);
  EXPECT_EQ(wrap_mdeg(-180000), -180000);
  EXPECT_EQ(wrap_mdeg(540000), -180000);
}

TEST(FixedMath, SineIsBoundedAndOdd) {
  for (std::int32_t a : sample_i32(20000)) {
    const std::int32_t s = sin_mdeg(a);
    ASSERT_LE(s, 1000000);
    ASSERT_GE(s, -1000000);
    // kI32Min has no 32-bit negation, and -180000 has no positive partner in the wrapped range:
    // its negation wraps back to itself.
    if (a != kI32Min && wrap_mdeg(a) != -180000) { ASSERT_EQ(sin_mdeg(-a), -s) << a; }
  }
}

TEST(FixedMath, WorkedTrigonometryValues) {
  struct Case {
    std::int32_t angle;
    std::int32_t sine;
  };
  // These pin the approximation, not the true sine: 45 degrees gives 705882, while the real value
  // is about 707107.
  for (const Case& c : {Case{0, 0}, Case{90000, 1000000}, Case{-90000, -1000000}, Case{180000, 0}, Case{45000, 705882},
                        Case{30000, 500000}}) {
    EXPECT_EQ(sin_mdeg(c.angle), c.sine) << c.angle;
  }
  EXPECT_EQ(cos_mdeg(180000), -1000000);
  EXPECT_EQ(cos_mdeg(0), 1000000);
  // Adding a quarter turn of 90000 to kI32Max wraps to kI32Min + 89999. Since 2^32 is not a
  // multiple of 360000, this is a different angle from the unwrapped sum, and the test fixes that
  // result.
  EXPECT_EQ(cos_mdeg(kI32Max), sin_mdeg(kI32Min + 89999));  // the sum wraps

  struct Atan {
    std::int32_t y, x, expected;
  };
  // A half turn is reported as -180000, since the range ends at 179999. With y = 1 and x =
  // -1000000000 the angle off the axis rounds down to 0, and 180000 - 0 then wraps to -180000.
  for (const Atan& c : {Atan{0, -5, -180000}, Atan{5, 0, 90000}, Atan{-5, 0, -90000}, Atan{0, 0, 0}, Atan{0, 7, 0},
                        Atan{1, 1, 45000}, Atan{1, 2, 26518}, Atan{3, -4, 143144}, Atan{1, -1000000000, -180000},
                        Atan{-1, -1, -135000}, Atan{-1, 1, -45000}}) {
    EXPECT_EQ(atan2_mdeg(c.y, c.x), c.expected) << c.y << "," << c.x;
  }
}

// The largest angle whose approximated tangent does not exceed |y| / |x|,
// found by walking every milli-degree.
std::int32_t atan2_reference(std::int32_t y, std::int32_t x) {
  if (x == 0) return y == 0 ? 0 : (y > 0 ? 90000 : -90000);
  if (y == 0) return x < 0 ? -180000 : 0;
  // Widening before the negation lets kI32Min have a magnitude.
  const __int128 ax = x < 0 ? -static_cast<__int128>(x) : x;
  const __int128 ay = y < 0 ? -static_cast<__int128>(y) : y;
  std::int32_t f = 0;
  for (std::int32_t h = 1; h <= 90000; ++h) {
    // Cross-multiplying compares the tangents without a division, so nothing is lost to rounding
    // and h = 90000, where the cosine is 0, needs no special case.
    if (sin_mdeg(h) * ax > cos_mdeg(h) * ay) break;
    f = h;
  }
  // f is the first-quadrant angle, mirrored here by the signs. For y = 3, x = -4 it is 36856,
  // giving 180000 - 36856 = 143144.
  const std::int32_t r = x > 0 ? (y < 0 ? -f : f) : (y > 0 ? 180000 - f : f - 180000);
  return wrap_mdeg(r);
}

TEST(FixedMath, Atan2MatchesBruteForce) {
  // The sample is small because each reference call can walk up to 90000 steps.
  const std::vector<std::int32_t> values = sample_i32(60);
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    ASSERT_EQ(atan2_mdeg(values[i], values[i + 1]), atan2_reference(values[i], values[i + 1]))
        << values[i] << "," << values[i + 1];
  }
}

TEST(FixedMath, NormalizeUnitUsesFallbackForZero) {
  EXPECT_FALSE(normalize_unit({0, 0, 0}).has_value());
  // The length is 5, so the parts become 3 * 1000000 / 5 and 4 * 1000000 / 5.
  EXPECT_EQ(normalize_unit({3, 4, 0}), (SimVec3{600000, 800000, 0}));
  EXPECT_EQ(normalize_unit({kI32Min, 0, 0}), (SimVec3{-1000000, 0, 0}));
  // A squared length past the 64-bit range wraps to a negative value: fallback.
  EXPECT_FALSE(normalize_unit({kI32Min, kI32Min, kI32Min}).has_value());
}

TEST(FixedMath, BasisFromAttitude) {
  const SimBasis level = basis_from_attitude(0, 0, 0);
  // The world axes are x forward at heading 0, y to the left and z up, so right is negative y and
  // heading grows from x towards y.
  EXPECT_EQ(level.right, (SimVec3{0, -1000000, 0}));
  EXPECT_EQ(level.forward, (SimVec3{1000000, 0, 0}));
  EXPECT_EQ(level.up, (SimVec3{0, 0, 1000000}));
  EXPECT_EQ(basis_from_attitude(0, 0, 90000).forward, (SimVec3{0, 1000000, 0}));
  EXPECT_GT(basis_from_attitude(16131, 0, 0).forward.z, 0);  // positive pitch raises the nose
  const SimAttitude back = attitude_from_basis(basis_from_attitude(10000, -20000, 30000));
  // The round trip passes through approximated sines and their inverse, hence a tolerance of 0.2
  // degrees and not equality.
  EXPECT_NEAR(back.pitch, 10000, 200);
  EXPECT_NEAR(back.roll, -20000, 200);
  EXPECT_NEAR(back.heading, 30000, 200);
}

TEST(FixedMath, OrthonormalizeFallsBackOnDegenerateInput) {
  const SimBasis b = orthonormalize_basis({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(b.forward, (SimVec3{1000000, 0, 0}));
  EXPECT_EQ(b.up, (SimVec3{0, 0, 1000000}));
  // Up parallel to forward: the first usable candidate is taken.
  const SimBasis c = orthonormalize_basis({0, 0, 1000000}, {0, 0, 5});
  EXPECT_EQ(c.forward, (SimVec3{0, 0, 1000000}));
  EXPECT_EQ(c.up, (SimVec3{0, -1000000, 0}));
}

TEST(FixedMath, RotationsKeepUnitLength) {
  const SimBasis level = basis_from_attitude(0, 0, 0);
  // A zero axis gives no direction to turn about, so the basis must come back unchanged whatever
  // the angle.
  EXPECT_EQ(rotate_basis(level, {0, 0, 0}, 45000), level);
  EXPECT_EQ(rotate_basis(level, level.right, 0), level);
  const SimVec3 turned = rotate_vector({1000000, 0, 0}, {0, 0, 1000000}, 90000);
  EXPECT_EQ(turned, (SimVec3{0, 1000000, 0}));
  SimBasis b = level;
  // Rounding errors would build up over repeated turns about this slanted unit axis. The rows must
  // stay within 4 millionths of unit length after 500 of them.
  for (int i = 0; i < 500; ++i) b = rotate_basis(b, {300000, 400000, 866025}, 1234);
  for (const SimVec3& row : {b.right, b.forward, b.up}) EXPECT_NEAR(length32(row), 1000000, 4);
}

TEST(FixedMath, SaturatingHelpers) {
  EXPECT_EQ(sat_neg32(kI32Min), kI32Max);
  EXPECT_EQ(sat_add32(kI32Max, 1), kI32Max);
  EXPECT_EQ(sat_sub32(kI32Min, 1), kI32Min);
  EXPECT_EQ(add32(kI32Max, 1), kI32Min);
  EXPECT_EQ(sat_add64(kI64Max, 5), kI64Max);
  EXPECT_EQ(sat_sub64(kI64Min, 5), kI64Min);
  // The quotient, 2^63, does not fit, and the plain division is undefined in C++, so the helper
  // has to give the wrapped value itself.
  EXPECT_EQ(div64(kI64Min, -1), kI64Min);
  EXPECT_EQ(float_to_i32_sat(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(float_to_i32_sat(3e9f), kI32Max);
  EXPECT_EQ(float_to_i32_sat(-3e9f), kI32Min);
  EXPECT_EQ(float_to_u32_sat(-1.0f), 0u);
  EXPECT_EQ(sat_mul32(kI32Max, 2), kI32Max);
  EXPECT_EQ(sat_mul32(kI32Min, 2), kI32Min);
  // 46341 squared is 2147488281, just past the 32-bit range, so this is a near miss and not a
  // gross overflow.
  EXPECT_EQ(sat_mul32(-46341, 46341), kI32Min);
  EXPECT_EQ(sat_mul32(-7, 6), -42);
  EXPECT_EQ(clamp_u32(std::uint64_t{1} << 32), 0xFFFFFFFFu);
  EXPECT_EQ(clamp_u32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(clamp_u32(7), 7u);
}

TEST(FixedMath, CountersStopAtTheirTop) {
  std::uint32_t a = 0xFFFFFFFEu;
  increment_saturating(a);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  increment_saturating(a);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  std::uint32_t b = 10;
  add_saturating(b, 5);
  EXPECT_EQ(b, 15u);
  // The plain 32-bit sum would wrap to 4.
  add_saturating(b, 0xFFFFFFF5u);
  EXPECT_EQ(b, 0xFFFFFFFFu);
  // The counter's own width sets the top, not the amount's.
  std::uint8_t small = 250;
  add_saturating(small, 10);
  EXPECT_EQ(small, 255);
  std::uint64_t wide = 0xFFFFFFFFu;
  increment_saturating(wide);
  EXPECT_EQ(wide, 0x100000000u);
}

}  // namespace
}  // namespace tavu::core
