#pragma once
// Round half away from zero, bit for bit what std::round gives (sign of zero
// and NaN included), written inline: the baseline x86-64 build has no
// rounding instruction, so std::round is a library call, and the per-vertex
// colour and projection steps of a frame make hundreds of thousands of them.

#include <cmath>
#include <cstdint>

namespace tavu::view3d {

inline float round_half_away(float v) {
  // From 2^23 up every float is a whole number; NaN and infinities pass too.
  if (!(std::fabs(v) < 8388608.0f)) return v;
  const float whole = static_cast<float>(static_cast<std::int32_t>(v));  // truncated, exact here
  // v - whole is v's fraction, exact; the step to the next whole number is
  // exact too. The step is 0 or 1 by arithmetic, not by a branch: fractions
  // fall on either side of one half at random, which no predictor learns.
  const float step = static_cast<float>(std::fabs(v - whole) >= 0.5f);
  return std::copysign(whole + std::copysign(step, v), v);
}

inline double round_half_away(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52
  const double whole = static_cast<double>(static_cast<std::int64_t>(v));
  const double step = static_cast<double>(std::fabs(v - whole) >= 0.5);
  return std::copysign(whole + std::copysign(step, v), v);
}

}  // namespace tavu::view3d
