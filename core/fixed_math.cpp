/*
 * Provides vector, angle and orientation arithmetic on integers, with unit vectors, sines and
 * cosines in millionths and angles in thousandths of a degree. Square roots support lengths,
 * lengths support normalising, and the bases are built from normalised cross products. The sine is
 * an approximation that the cosine and the arctangent search both reuse, so the angle functions
 * agree with one another. Divisions truncate, which is why vectors are normalised again after
 * being combined.
 */
#include "core/fixed_math.h"

#include <cmath>

namespace tavu::core {

std::int64_t isqrt(std::int64_t n) {
  if (n <= 0) return 0;
  // The double square root is correctly rounded, so it lands within one of
  // the exact floor;
  // the exact checks settle the last step. Roots stay below 2^32, so their
  // squares fit in 64 unsigned bits.
  const auto un = static_cast<std::uint64_t>(n);
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > un) --r;
  while ((r + 1) * (r + 1) <= un) ++r;
  return static_cast<std::int64_t>(r);
}

std::int32_t isqrt32(std::int64_t n) {
  const std::int64_t r = isqrt(n);
  return r > kI32Max ? kI32Max : static_cast<std::int32_t>(r);
}

std::int32_t length32(const SimVec3& v) { return isqrt32(length_sq(v)); }

// Empty for a zero vector. The length is rounded down, so short vectors come out coarse: (3, 4, 0)
// gives exactly 600000 and 800000, but (1, 1, 0) has length 1 and gives a million on both axes.
std::optional<SimVec3> normalize_unit(const SimVec3& v) {
  const std::int64_t q = length_sq(v);
  if (q <= 0) return std::nullopt;
  const std::int64_t n = isqrt32(q);
  return SimVec3{clamp_i32(std::int64_t{v.x} * kMillion / n), clamp_i32(std::int64_t{v.y} * kMillion / n),
                 clamp_i32(std::int64_t{v.z} * kMillion / n)};
}

// The result lies from -180000 up to but not including 180000, so 180000 itself becomes -180000.
std::int32_t wrap_mdeg(std::int32_t a) {
  std::int32_t r = a % 360000;
  if (r < -180000) r += 360000;
  if (r >= 180000) r -= 360000;
  return r;
}

std::int32_t sin_mdeg(std::int32_t a) {
  const std::int32_t w = wrap_mdeg(a);
  const std::uint64_t m = static_cast<std::uint64_t>(w < 0 ? -std::int64_t{w} : std::int64_t{w});
  const std::uint64_t p = (180000 - m) * m;
  // Bhaskara's rational approximation of the sine. For 30000, p is 4.5e9 and the quotient 1.8e16 /
  // 3.6e10 = 500000. As p peaks at 8.1e9, the divisor stays positive and the product fits in 64
  // bits.
  std::uint64_t s = (4'000'000ULL * p) / (40'500'000'000ULL - p);
  if (s > static_cast<std::uint64_t>(kI32Max)) s = static_cast<std::uint64_t>(kI32Max);
  const auto si = static_cast<std::int32_t>(s);
  return w < 0 ? -si : si;
}

std::int32_t cos_mdeg(std::int32_t a) { return sin_mdeg(add32(a, 90000)); }

std::int32_t atan2_mdeg(std::int32_t y, std::int32_t x) {
  if (x == 0) return y == 0 ? 0 : (y > 0 ? 90000 : -90000);
  if (y == 0) return x < 0 ? -180000 : 0;
  // Widening before negating keeps the smallest 32-bit value from overflowing.
  const __int128 ax = x < 0 ? -static_cast<__int128>(x) : x;
  const __int128 ay = y < 0 ? -static_cast<__int128>(y) : y;
  std::int32_t lo = 0;
  std::int32_t hi = 90000;
  for (;;) {
    // Bisects for the largest angle whose tangent does not exceed ay / ax; lo satisfies this
    // throughout. Rounding the midpoint up matters: with hi one above lo, rounding down would pick
    // lo again and loop forever.
    const std::int32_t h = (lo + hi + 1) / 2;
    if (sin_mdeg(h) * ax > cos_mdeg(h) * ay) {
      hi = h - 1;
      if (lo >= hi) break;
    } else {
      lo = h;
      if (h >= hi) break;
    }
  }
  const std::int32_t f = lo;
  std::int32_t r = 0;
  if (x > 0) {
    r = y < 0 ? -f : f;
  } else {
    // Mirrors the first-quadrant angle for negative x: y = 1, x = -1 finds 45000 and gives 135000.
    r = y > 0 ? 180000 - f : f - 180000;
  }
  return wrap_mdeg(r);
}

SimVec3 cross_md(const SimVec3& a, const SimVec3& b) {
  const auto comp = [](std::int32_t p, std::int32_t q, std::int32_t r, std::int32_t s) {
    return clamp_i32(sub64(std::int64_t{p} * q, std::int64_t{r} * s) / kMillion);
  };
  return {comp(a.y, b.z, a.z, b.y), comp(a.z, b.x, a.x, b.z), comp(a.x, b.y, a.y, b.x)};
}

// At zero angles forward is +x, up is +z and right is -y. Positive heading turns forward towards
// +y, and positive roll tips up towards the right side.
SimBasis basis_from_attitude(std::int32_t pitch, std::int32_t roll, std::int32_t heading) {
  const std::int32_t s0 = sin_mdeg(pitch), c0 = cos_mdeg(pitch);
  const std::int32_t s1 = sin_mdeg(roll), c1 = cos_mdeg(roll);
  const std::int32_t s2 = sin_mdeg(heading), c2 = cos_mdeg(heading);
  const auto md = mul_div_million;
  const SimVec3 forward{md(c0, c2), md(c0, s2), s0};
  const SimVec3 up{sub32(md(s1, s2), md(md(c2, s0), c1)), sub32(0, add32(md(s1, c2), md(md(s2, s0), c1))), md(c1, c0)};
  return orthonormalize_basis(forward, up);
}

namespace {

// Removes from u its component along the unit vector f.
SimVec3 reject_from(const SimVec3& u, const SimVec3& f) {
  const std::int32_t d = dot_md(u, f);
  return {sat_sub32(u.x, mul_div_million(f.x, d)), sat_sub32(u.y, mul_div_million(f.y, d)),
          sat_sub32(u.z, mul_div_million(f.z, d))};
}

}  // namespace

// Forward keeps its direction and up gives way, losing its part along forward. If nothing is left
// because the two are parallel, fixed axes are tried in turn.
SimBasis orthonormalize_basis(const SimVec3& forward, const SimVec3& up) {
  const SimVec3 f = normalize_unit(forward).value_or(SimVec3{kMillion, 0, 0});
  std::optional<SimVec3> u = normalize_unit(reject_from(up, f));
  if (!u) {
    for (const SimVec3& candidate : {SimVec3{0, 0, kMillion}, SimVec3{0, -kMillion, 0}, SimVec3{kMillion, 0, 0}}) {
      u = normalize_unit(reject_from(candidate, f));
      if (u) break;
    }
  }
  const SimVec3 u1 = u.value_or(SimVec3{0, 0, kMillion});
  const SimVec3 r = normalize_unit(cross_md(f, u1)).value_or(SimVec3{0, -kMillion, 0});
  // Rebuilt from right and forward to remove the rounding error left in the first up vector.
  const SimVec3 up2 = normalize_unit(cross_md(r, f)).value_or(u1);
  return {r, f, up2};
}

// Rodrigues' rotation: v times cosine, plus k cross v times sine, plus k times (k dot v)(1 -
// cosine). The axis k must be of unit length. The result is normalised, so v's own length is not
// kept; a quarter turn about +z takes +x to +y.
SimVec3 rotate_vector(const SimVec3& v, const SimVec3& k, std::int32_t angle_mdeg) {
  const std::int32_t s = sin_mdeg(angle_mdeg);
  const std::int32_t c = cos_mdeg(angle_mdeg);
  const auto md = mul_div_million;
  const std::int32_t dot = dot_md(k, v);
  const std::int32_t g = md(dot, kMillion - c);
  const SimVec3 cr{clamp_i32(sub64(std::int64_t{k.y} * v.z, std::int64_t{v.y} * k.z) / kMillion),
                   clamp_i32(sub64(std::int64_t{v.x} * k.z, std::int64_t{k.x} * v.z) / kMillion),
                   clamp_i32(sub64(std::int64_t{k.x} * v.y, std::int64_t{k.y} * v.x) / kMillion)};
  const auto comp = [&](std::int32_t vi, std::int32_t ci, std::int32_t ki) {
    return sat_add32(sat_add32(md(vi, c), md(ci, s)), md(ki, g));
  };
  const SimVec3 out{comp(v.x, cr.x, k.x), comp(v.y, cr.y, k.y), comp(v.z, cr.z, k.z)};
  return normalize_unit(out).value_or(v);
}

// The three vectors turn separately and are not made perpendicular again, so rounding can build up
// over repeated calls. A zero axis returns the basis unchanged.
SimBasis rotate_basis(const SimBasis& basis, const SimVec3& axis, std::int32_t angle_mdeg) {
  const std::optional<SimVec3> k = normalize_unit(axis);
  if (!k) return basis;
  return {rotate_vector(basis.right, *k, angle_mdeg), rotate_vector(basis.forward, *k, angle_mdeg),
          rotate_vector(basis.up, *k, angle_mdeg)};
}

SimAttitude attitude_from_basis(const SimBasis& b) {
  const std::int64_t horizontal =
      add64(std::int64_t{b.forward.x} * b.forward.x, std::int64_t{b.forward.y} * b.forward.y);
  // Reverses basis_from_attitude. The horizontal length is not negative, which holds pitch within
  // 90000 either way. With forward exactly vertical, heading reads 0.
  return {atan2_mdeg(b.forward.z, isqrt32(horizontal)), atan2_mdeg(sat_neg32(b.right.z), b.up.z),
          atan2_mdeg(b.forward.y, b.forward.x)};
}

}  // namespace tavu::core
