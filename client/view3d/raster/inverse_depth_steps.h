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

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

struct InverseRun {
  std::uint32_t bits = 0;  // w at the run's first pixel
  std::int32_t step = 0;   // bit-pattern increment per pixel
  // Pixel k >= 1 has bits + k * step exactly while the magnitude part of
  // that pattern (the low 31 bits, taken without wrapping) lies in
  // [low, high]; the patterns are monotone, so a stretch of pixels holds
  // when its last one does. Empty (low > high) when only w is known.
  std::int64_t low = 1;
  std::int64_t high = 0;
};

inline float float_from_bits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Bit pattern and value of pixel k of the run (while it holds).
inline std::uint32_t inverse_run_bits(const InverseRun& run, std::int64_t k) {
  return run.bits +
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(std::int64_t{run.step}));
}
inline float inverse_run_at(const InverseRun& run, std::int64_t k) { return float_from_bits(inverse_run_bits(run, k)); }

// The run of w[k + 1] = w[k] + a from w.
inline InverseRun exact_inverse_run(float w, float a) {
  InverseRun run;
  run.bits = float_bits(w);
  const std::uint32_t exponent = (run.bits >> 23) & 0xFFu;
  if (exponent == 0 || exponent == 0xFFu) return run;
  // a in ulps of w, exact in f64: a power-of-two scale of an f32. Steps
  // toward zero shrink the magnitude of a negative w, so its sign turns.
  const std::uint64_t scale_bits = std::uint64_t{1023 + 150 - exponent} << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  double ulps = static_cast<double>(a) * scale;
  if ((run.bits >> 31) != 0) ulps = -ulps;
  // A step of 2^23 ulps or more leaves the binade at once (and NaN fails here).
  if (!(ulps > -8388608.0 && ulps < 8388608.0)) return run;
  const std::int64_t whole = static_cast<std::int64_t>(ulps);
  const double fraction = ulps - static_cast<double>(whole);  // exact
  if (fraction == 0.5 || fraction == -0.5) return run;        // ties round to even: the step alternates
  run.step = static_cast<std::int32_t>(whole + (fraction > 0.5 ? 1 : (fraction < -0.5 ? -1 : 0)));
  // Every w of the run must keep its exact sum w[k - 1] + a (within half an
  // ulp of it) strictly inside the binade, so its mantissa stays one ulp
  // off either edge.
  const std::int64_t binade = std::int64_t{exponent} << 23;
  run.low = binade + 1;
  run.high = binade + 0x7FFFFF;
  return run;
}

// How many pixels after the first the run holds (for checks and tests).
inline std::int64_t inverse_run_length(const InverseRun& run) {
  if (run.low > run.high) return 0;
  const std::int64_t magnitude = run.bits & 0x7FFFFFFFu;
  if (run.step > 0) return (run.high - magnitude) / run.step;
  if (magnitude < run.low) return 0;
  if (run.step < 0) return (magnitude - run.low) / -std::int64_t{run.step};
  return std::int64_t{1} << 40;
}

}  // namespace tavu::view3d
