#pragma once
// 1/z along a span is stepped pixel by pixel, w[k + 1] = w[k] + a in f32,
// and the rounding of every one of those additions shows in the depths.
// While w stays inside one binade, every addition rounds onto the same ulp
// grid, so (unless a falls exactly halfway between two grid points) each
// step adds the same whole number of ulps: the serial sums are then an
// arithmetic sequence of bit patterns, and the span loops can have any
// pixel's w at once instead of waiting for the chain of additions. Where
// that does not hold (binade edges, ties, zero, subnormal or non-finite w)
// the loops take the serial step.

#include <cstdint>
#include <cstring>

#include "client/view3d/raster_math.h"

namespace tavu::view3d {

struct InverseRun {
  std::uint32_t bits = 0;   // w at the run's first pixel
  std::int32_t step = 0;    // bit-pattern increment per pixel
  std::int64_t length = 0;  // pixels k = 0 .. length have bits + k * step exactly
};

inline float float_from_bits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Bit pattern and value of pixel k of the run (0 <= k <= length).
inline std::uint32_t inverse_run_bits(const InverseRun& run, std::int64_t k) {
  return run.bits +
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(std::int64_t{run.step}));
}
inline float inverse_run_at(const InverseRun& run, std::int64_t k) { return float_from_bits(inverse_run_bits(run, k)); }

// The run of w[k + 1] = w[k] + a from w; length 0 when only w itself is known.
inline InverseRun exact_inverse_run(float w, float a) {
  InverseRun run;
  run.bits = float_bits(w);
  const std::uint32_t exponent = (run.bits >> 23) & 0xFFu;
  if (exponent == 0 || exponent == 0xFFu) return run;
  // a in ulps of w, exact in f64: a power-of-two scale of an f32. Steps
  // toward zero shrink the magnitude of a negative w, so its sign turns.
  std::uint64_t scale_bits = std::uint64_t{1023 + 150 - exponent} << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  double ulps = static_cast<double>(a) * scale;
  if ((run.bits >> 31) != 0) ulps = -ulps;
  // A step of 2^23 ulps or more leaves the binade at once (and NaN fails here).
  if (!(ulps > -8388608.0 && ulps < 8388608.0)) return run;
  const std::int64_t whole = static_cast<std::int64_t>(ulps);
  const double fraction = ulps - static_cast<double>(whole);  // exact
  if (fraction == 0.5 || fraction == -0.5) return run;        // ties round to even: the step alternates
  const std::int64_t step = whole + (fraction > 0.5 ? 1 : (fraction < -0.5 ? -1 : 0));
  // Every w of the run must keep its exact sum w[k - 1] + a (within half an
  // ulp of it) strictly inside the binade, so its mantissa stays one ulp
  // off either edge.
  constexpr std::int64_t kLow = (std::int64_t{1} << 23) + 1, kHigh = (std::int64_t{1} << 24) - 1;
  const std::int64_t mantissa = (run.bits & 0x7FFFFFu) | 0x800000u;
  run.step = static_cast<std::int32_t>(step);
  if (step > 0) {
    run.length = (kHigh - mantissa) / step;
  } else if (mantissa < kLow) {
    run.length = 0;
  } else if (step < 0) {
    run.length = (mantissa - kLow) / -step;
  } else {
    run.length = std::int64_t{1} << 40;
  }
  return run;
}

}  // namespace tavu::view3d
