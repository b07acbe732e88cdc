/*
 * Computes sine and lattice noise from basic arithmetic, floor and integer hashing, avoiding the
 * library sine, whose last bits can differ between platforms. fractal_noise layers value_noise,
 * which blends four hashed corner values; no state is kept between calls.
 */
#include "assets/builtin/content_math.h"

#include <cmath>

namespace tavu::assets::builtin {

double det_sin(double x) {
  const double two_pi = 2.0 * kPi;
  x = x - two_pi * std::floor(x / two_pi + 0.5);  // now in [-pi, pi]
  // Fold into [-pi/2, pi/2], where the series converges fast.
  if (x > kPi / 2.0) x = kPi - x;
  if (x < -kPi / 2.0) x = -kPi - x;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n <= 9; ++n) {
    // Each Taylor term comes from the one before: n = 1 turns x into -x^3/6, n = 2 that into
    // x^5/120.
    term = term * (-x2) / static_cast<double>((2 * n) * (2 * n + 1));
    sum = sum + term;
  }
  return sum;
}

namespace {

double lattice(std::int64_t ix, std::int64_t iy, std::uint64_t seed) {
  // Hashing iy before mixing in ix keeps (1, 2) and (2, 1) apart. The top 53 bits then scale to
  // [0, 2) and shift to [-1, 1).
  const std::uint64_t h =
      mix64(seed ^ mix64(static_cast<std::uint64_t>(ix) * 0x9E3779B1ull ^ mix64(static_cast<std::uint64_t>(iy))));
  return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
}

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

}  // namespace

double value_noise(double x, double y, std::uint64_t seed) {
  // Floor, not truncation, keeps cells continuous below zero: -0.25 lies in cell -1 at fraction
  // 0.75.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = lattice(ix, iy, seed);
  const double b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed);
  const double d = lattice(ix + 1, iy + 1, seed);
  const double top = a + (b - a) * tx;
  const double bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

double fractal_noise(double x, double y, int octaves, std::uint64_t seed) {
  double sum = 0.0;
  double amplitude = 1.0;
  double total = 0.0;
  for (int o = 0; o < octaves; ++o) {
    sum = sum + amplitude * value_noise(x, y, seed + static_cast<std::uint64_t>(o) * 7919u);
    total = total + amplitude;
    x = x * 2.0;
    y = y * 2.0;
    amplitude = amplitude * 0.5;
  }
  return sum / total;
}

}  // namespace tavu::assets::builtin
