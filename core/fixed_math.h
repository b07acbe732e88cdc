#pragma once
// Integer arithmetic shared by every part of the simulation. Server and client
// must agree bit for bit, so overflow behaviour is always explicit: "wrapping"
// helpers go through unsigned types, "saturating" ones clamp, and no helper
// ever performs a signed overflow.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace tavu::core {

inline constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int32_t kMillion = 1'000'000;

struct SimVec3 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  friend bool operator==(const SimVec3&, const SimVec3&) = default;
};

// World coordinates of the body axes, each scaled by 1e6.
struct SimBasis {
  SimVec3 right;
  SimVec3 forward;
  SimVec3 up;
  friend bool operator==(const SimBasis&, const SimBasis&) = default;
};

struct SimAttitude {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t heading = 0;
  friend bool operator==(const SimAttitude&, const SimAttitude&) = default;
};

// ---- clamping and saturation -------------------------------------------

constexpr std::int32_t clamp_i32(std::int64_t v) {
  return v > kI32Max ? kI32Max : (v < kI32Min ? kI32Min : static_cast<std::int32_t>(v));
}
constexpr std::int32_t clamp_i32(__int128 v) {
  return v > kI32Max ? kI32Max : (v < kI32Min ? kI32Min : static_cast<std::int32_t>(v));
}
constexpr std::int64_t clamp_i64(__int128 v) {
  return v > kI64Max ? kI64Max : (v < kI64Min ? kI64Min : static_cast<std::int64_t>(v));
}
constexpr std::int64_t clamp_range(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

constexpr std::int32_t sat_add32(std::int32_t a, std::int32_t b) { return clamp_i32(std::int64_t{a} + b); }
constexpr std::int32_t sat_sub32(std::int32_t a, std::int32_t b) { return clamp_i32(std::int64_t{a} - b); }
constexpr std::int32_t sat_neg32(std::int32_t a) { return a == kI32Min ? kI32Max : -a; }
constexpr std::int32_t abs32_sat(std::int32_t a) { return a < 0 ? sat_neg32(a) : a; }

constexpr std::uint32_t sat_add_u32(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint32_t>::max() : r;
}
constexpr std::uint32_t sat_sub_u32(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
constexpr std::int32_t sat_mul32(std::int32_t a, std::int32_t b) { return clamp_i32(std::int64_t{a} * b); }

// A count or size narrowed to 32 bits stops at the top.
constexpr std::uint32_t clamp_u32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Counters grow in place and stop at their top instead of wrapping back to
// small values.
template <std::unsigned_integral T>
constexpr void add_saturating(T& counter, std::type_identity_t<T> amount) {
  if (__builtin_add_overflow(counter, amount, &counter)) counter = std::numeric_limits<T>::max();
}
template <std::unsigned_integral T>
constexpr void increment_saturating(T& counter) {
  add_saturating(counter, 1);
}

constexpr std::int64_t sat_add64(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}
constexpr std::int64_t sat_sub64(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI64Max : kI64Min;
  return r;
}

// Float to integer, saturating at the ends, NaN to 0.
constexpr std::int32_t float_to_i32_sat(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return kI32Max;
  if (v < -2147483648.0f) return kI32Min;
  return static_cast<std::int32_t>(v);
}
constexpr std::uint32_t float_to_u32_sat(float v) {
  if (v != v || v <= 0.0f) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// ---- wrapping (two's complement) ---------------------------------------

constexpr std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int64_t add64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t sub64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t mul64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t neg64(std::int64_t a) { return sub64(0, a); }
constexpr std::int64_t abs64(std::int64_t a) { return a < 0 ? neg64(a) : a; }

// Truncating division; the one overflowing quotient (min / -1) wraps.
constexpr std::int64_t div64(std::int64_t a, std::int64_t b) {
  if (b == -1) return neg64(a);
  return a / b;
}
constexpr std::int32_t div32(std::int32_t a, std::int32_t b) {
  if (b == -1) return sub32(0, a);
  return a / b;
}
constexpr std::int64_t div128(__int128 a, __int128 b) { return clamp_i64(a / b); }

// ---- vectors -----------------------------------------------------------

constexpr SimVec3 sat_sub(const SimVec3& a, const SimVec3& b) {
  return {sat_sub32(a.x, b.x), sat_sub32(a.y, b.y), sat_sub32(a.z, b.z)};
}
// Wrapping 64-bit sum of the three products (not divided).
constexpr std::int64_t dot64(const SimVec3& a, const SimVec3& b) {
  return add64(add64(std::int64_t{a.x} * b.x, std::int64_t{a.y} * b.y), std::int64_t{a.z} * b.z);
}
// a · b / 1e6, clamped to 32 bits.
constexpr std::int32_t dot_md(const SimVec3& a, const SimVec3& b) { return clamp_i32(dot64(a, b) / kMillion); }
constexpr std::int64_t length_sq(const SimVec3& v) { return dot64(v, v); }

// ---- the shared functions ----------------------------------------------

std::int64_t isqrt(std::int64_t n);
// min(isqrt(n), i32 max): the length used by every 32-bit caller.
std::int32_t isqrt32(std::int64_t n);
std::int32_t length32(const SimVec3& v);

constexpr std::int32_t mul_div_million(std::int32_t a, std::int32_t b) {
  return clamp_i32((std::int64_t{a} * b) / kMillion);
}

std::optional<SimVec3> normalize_unit(const SimVec3& v);
std::int32_t wrap_mdeg(std::int32_t a);
std::int32_t sin_mdeg(std::int32_t a);
std::int32_t cos_mdeg(std::int32_t a);
std::int32_t atan2_mdeg(std::int32_t y, std::int32_t x);

SimBasis basis_from_attitude(std::int32_t pitch, std::int32_t roll, std::int32_t heading);
SimBasis orthonormalize_basis(const SimVec3& forward, const SimVec3& up);
SimVec3 rotate_vector(const SimVec3& v, const SimVec3& k, std::int32_t angle_mdeg);
SimBasis rotate_basis(const SimBasis& basis, const SimVec3& axis, std::int32_t angle_mdeg);
SimAttitude attitude_from_basis(const SimBasis& basis);

// Cross product with each component the 64-bit difference / 1e6, clamped.
SimVec3 cross_md(const SimVec3& a, const SimVec3& b);

}  // namespace tavu::core
