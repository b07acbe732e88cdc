#pragma once
// Small numeric rules every raster routine shares: NaN-aware min/max/clamp,
// saturating float-to-integer conversion, rounding half away from zero and
// the clamp of screen coordinates to +-2^30 so they can be added safely.
// std::max/std::min are not used on floats: their NaN result depends on the
// argument order, and these rules must not.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/fixed_math.h"

namespace tavu::view3d {

// The smallest stored or interpolated depth: the f32 nearest to 1000.001.
inline constexpr float kMinDepth = 1000.0009765625f;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Below this an inverse depth counts as zero (the f32 9.999999960041972e-13).
inline constexpr float kTinyInverse = 1e-12f;
// The near plane, mm in front of the eye.
inline constexpr float kNearDepth = 1000.0f;
// 2^-23 and 2^-19, the flatness limits of the edge and area tests.
inline constexpr float kEpsilon23 = 1.1920929e-7f;
inline constexpr double kAreaEpsilon = 1.9073486328125e-6;
inline constexpr std::int32_t kScreenMin = -1073741824;
inline constexpr std::int32_t kScreenMax = 1073741823;

// max/min that ignore a NaN operand (NaN only when both are NaN).
inline float fmax_ign(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}
inline float fmin_ign(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
// clamp that keeps a NaN value.
inline float fclamp(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Truncating conversion that saturates at the i32 range; NaN gives 0.
inline std::int32_t sat_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
inline std::int32_t sat_i32(float v) { return sat_i32(static_cast<double>(v)); }

// The depth of an interpolated inverse depth: the row's mean where the
// inverse is too small to invert, never nearer than kMinDepth.
[[gnu::always_inline]] inline float depth_of_inverse(float w, float mean_z) {
  if (!(w > kTinyInverse)) return mean_z;
  const float z = 1.0f / w;
  return z < kMinDepth ? kMinDepth : z;
}

// A colour word 0xAABBGGRR from its channels (each 0..255).
constexpr std::uint32_t colour_word(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Clamp to -2^30 .. 2^30-1.
inline std::int32_t clamp_screen(std::int64_t v) {
  return static_cast<std::int32_t>(core::clamp_range(v, kScreenMin, kScreenMax));
}

// Round half away from zero, then saturate and clamp to the screen range.
inline std::int32_t round_screen(float v) { return clamp_screen(sat_i32(std::round(v))); }

inline std::uint32_t float_bits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

using core::sat_add_u32;

}  // namespace tavu::view3d
