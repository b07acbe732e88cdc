// Deterministic helpers of the content generator: a seeded integer hash and
// generator, and sine and value noise from plain IEEE operations only, so the
// same bytes come out on every build and with either compiler.
#pragma once

#include <cstdint>

namespace tavu::assets::builtin {

// SplitMix64 finaliser: a well-mixed 64-bit value of the input.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A small seeded generator.
class Random {
 public:
  explicit constexpr Random(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return mix64(state_);
  }
  // Uniform in [0, 1).
  constexpr double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in [-1, 1).
  constexpr double signed_unit() { return unit() * 2.0 - 1.0; }
  // Uniform integer in [lo, hi].
  constexpr int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

inline constexpr double kPi = 3.14159265358979323846;

// sin(x) by range reduction to [-pi, pi] and an odd polynomial; accurate to
// about 1e-9, which is far below one step of a 16-bit sample.
double det_sin(double x);
inline double det_cos(double x) { return det_sin(x + kPi / 2.0); }

// Smooth value noise in [-1, 1] on a lattice of unit spacing.
double value_noise(double x, double y, std::uint64_t seed);
// Sum of `octaves` value-noise layers, each of half the scale and amplitude
// of the one before, normalised to [-1, 1].
double fractal_noise(double x, double y, int octaves, std::uint64_t seed);

}  // namespace tavu::assets::builtin
