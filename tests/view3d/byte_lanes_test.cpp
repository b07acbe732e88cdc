// Colour bytes worked side by side against the one-channel form they
// replace: a + (b - a) * t and byte * factor in single precision, rounded
// half away from zero, clamped to a byte.

#include "client/view3d/raster/byte_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace tavu::view3d {
namespace {

std::uint32_t channel(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  return r >= 255.0f ? 255u : static_cast<std::uint32_t>(r);
}

std::uint32_t lerp_reference(std::uint32_t a, std::uint32_t b, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFFu), cb = static_cast<float>((b >> shift) & 0xFFu);
    out |= channel(ca + (cb - ca) * t) << shift;
  }
  return out;
}

std::uint32_t scale_reference(std::uint32_t c, float factor) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= channel(static_cast<float>((c >> shift) & 0xFFu) * factor) << shift;
  return out;
}

TEST(ByteLanes, BlendMatchesTheChannelFormForEveryBytePair) {
  // Every pair of byte values in every lane position, at the ends, at exact
  // halves and at random weights.
  std::mt19937 random(11);
  std::vector<float> weights = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0f / 3.0f, 0.49999997f, 0.50000006f, 1e-30f};
  for (int i = 0; i < 24; ++i) weights.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t wa = a | (b << 8) | ((255 - a) << 16) | (((a * 7) & 255) << 24);
      const std::uint32_t wb = b | (a << 8) | ((255 - b) << 16) | (((b * 13) & 255) << 24);
      for (const float t : weights) ASSERT_EQ(lerp_bytes_unit(wa, wb, t), lerp_reference(wa, wb, t)) << a << " " << b;
    }
  }
}

TEST(ByteLanes, ScaleMatchesTheChannelFormAndClampsToAByte) {
  std::mt19937 random(5);
  std::vector<float> factors = {0.0f, 1.0f, 0.5f, 1.5f, 2.0f, 1.0f / 255.0f, 0.62f, 1048576.0f, 1e-20f};
  for (int i = 0; i < 200; ++i) factors.push_back(std::uniform_real_distribution<float>(0.0f, 3.0f)(random));
  for (std::uint32_t c = 0; c < 256; ++c) {
    const std::uint32_t word = c | ((255 - c) << 8) | (((c * 3) & 255) << 16) | (((c * 29) & 255) << 24);
    for (const float f : factors) ASSERT_EQ(scale_bytes_bounded(word, f), scale_reference(word, f)) << c << " " << f;
  }
}

}  // namespace
}  // namespace tavu::view3d
