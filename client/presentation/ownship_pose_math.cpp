/*
 * Converts integer attitudes and basis vectors to doubles, turns or straightens them, and rounds
 * the result back to integers. A basis is first scaled to unit vectors, then rotated, then made
 * orthonormal again before it returns to integer form. Long leads repeat that cycle in small
 * steps. Record extrapolation takes a separate path that stays in integer arithmetic. No state is
 * shared, so the functions can be called in any order.
 */
#include "client/presentation/ownship_pose_math.h"

#include <cmath>
#include <limits>

#include "client/protocol/tick_time.h"
#include "core/fixed_math.h"

namespace tavu::presentation {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

RealVec3 operator+(const RealVec3& a, const RealVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RealVec3 operator-(const RealVec3& a, const RealVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RealVec3 operator*(const RealVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const RealVec3& a, const RealVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RealVec3 cross(const RealVec3& a, const RealVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const RealVec3& a) { return std::sqrt(dot(a, a)); }

// The unit vector of `v`, or `fallback` when `v` has (near) zero length.
RealVec3 unit_or(const RealVec3& v, const RealVec3& fallback) {
  // A NaN length also fails the comparison, so it yields the fallback and never reaches the
  // division.
  const double l = length(v);
  return l > kPoseEpsilon ? v * (1.0 / l) : fallback;
}

RealVec3 real(const protocol::FixedVec3& v) { return {v.x / 1e6, v.y / 1e6, v.z / 1e6}; }

// NaN is handled first because it fails both range tests, and casting it or an out-of-range double
// to an integer is undefined.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // half away from zero
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

protocol::FixedVec3 micro(const RealVec3& v) {
  return {round_i32(v.x * 1e6), round_i32(v.y * 1e6), round_i32(v.z * 1e6)};
}

// With x forward and z up, right is -y, which equals forward x up. Changing a single sign would
// make these fallbacks disagree with the cross products in `orthonormalize_basis`.
constexpr RealVec3 kRightAxis{0.0, -1.0, 0.0};
constexpr RealVec3 kForwardAxis{1.0, 0.0, 0.0};
constexpr RealVec3 kUpAxis{0.0, 0.0, 1.0};

// Each vector in doubles, normalised, with the identity axis for a zero one.
RealBasis normalized_real(const protocol::AircraftOrientationBasis& b) {
  return {unit_or(real(b.right), kRightAxis), unit_or(real(b.forward), kForwardAxis), unit_or(real(b.up), kUpAxis)};
}

protocol::AircraftOrientationBasis to_micro(const RealBasis& b) {
  return {micro(b.right), micro(b.forward), micro(b.up)};
}

// The rate is per second and the time in microseconds. A rate of 1500 over 16,666 us gives
// 24,999,000 / 1,000,000 = 24, and a rate of -1500 gives -24, since the division truncates towards
// zero. The sum is formed in 128 bits and only then clamped.
std::int32_t add_rate_product(std::int32_t value, std::int32_t rate, std::int64_t micros) {
  const __int128 delta = static_cast<__int128>(rate) * micros / 1'000'000;
  return core::clamp_i32(static_cast<__int128>(value) + delta);
}

}  // namespace

Duration soft_cap_lead(Duration lead) {
  constexpr Duration knee{33'000'000};
  if (lead <= knee) return lead;
  const double x = static_cast<double>((lead - knee).count()) / 1e9;
  // The curve starts at the knee with slope 1, so neither the lead nor its rate of change jumps
  // there. A 50 ms lead has x = 0.017 and gives 0.033 + 0.017 x (1 - 1/e), about 43.7 ms.
  const double s = 0.033 + 0.017 * (1.0 - std::exp(-x / 0.017));
  const double ns = std::round(s * 1e9);
  // For long leads the exponential vanishes and rounding would give exactly 50,000,000, so the cap
  // keeps the result below it.
  return Duration{ns >= 49'999'999.0 ? 49'999'999 : static_cast<std::int64_t>(ns)};
}

RealBasis orthonormalize_basis(const RealBasis& basis) {
  const RealVec3 f = unit_or(basis.forward, kForwardAxis);

  // Subtracting the part along forward leaves the part of up that is perpendicular to it.
  RealVec3 u = basis.up - f * dot(basis.up, f);
  if (length(u) > kPoseEpsilon) {
    u = u * (1.0 / length(u));
  } else {
    // Up was zero or parallel to forward, so the world's z axis is projected instead. If forward
    // is vertical too, that projection is also zero and the y axis takes over.
    u = unit_or(kUpAxis - f * f.z, {0.0, 1.0, 0.0});
  }

  RealVec3 r = cross(f, u);
  r = length(r) > kPoseEpsilon ? r * (1.0 / length(r)) : unit_or(basis.right, {0.0, -1.0, 0.0});

  RealVec3 up = cross(r, f);
  up = length(up) > kPoseEpsilon ? up * (1.0 / length(up)) : unit_or(u, kUpAxis);
  return {r, f, up};
}

protocol::AttitudeMdeg attitude_from_basis(const protocol::AircraftOrientationBasis& basis) {
  const RealBasis b = orthonormalize_basis(normalized_real(basis));
  const auto mdeg = [](double radians) { return round_i32(radians * kDegreesPerRadian * 1000.0); };
  // Pitch compares the climb of forward with its horizontal length, which keeps it within 90
  // degrees either way. A forward of (0.8, 0, 0.6) gives atan2(0.6, 0.8), or 36,870 mdeg.
  return {mdeg(std::atan2(b.forward.z, std::hypot(b.forward.x, b.forward.y))), mdeg(std::atan2(-b.right.z, b.up.z)),
          mdeg(std::atan2(b.forward.y, b.forward.x))};
}

RealBasis rotate_vectors_about_axis(const RealBasis& vectors, const RealVec3& axis, double angle_radians) {
  // The formula below holds only for a unit axis; another length would stretch the vectors.
  const RealVec3 k = unit_or(axis, {1.0, 0.0, 0.0});
  const double c = std::cos(angle_radians);
  const double s = std::sin(angle_radians);
  const auto rotate = [&](const RealVec3& v) { return v * c + cross(k, v) * s + k * (dot(k, v) * (1.0 - c)); };
  return {rotate(vectors.right), rotate(vectors.forward), rotate(vectors.up)};
}

protocol::AircraftOrientationBasis rotate_basis_step(const protocol::AircraftOrientationBasis& basis,
                                                     const protocol::AngularVelocityMdegPerSec& rates, double dt) {
  const RealBasis start = normalized_real(basis);
  // Milli-degrees per second become radians for this step: 90,000 over 1/60 s is 1.5 degrees,
  // about 0.0262.
  const auto angle = [dt](std::int32_t rate) { return rate / 1000.0 * kRadiansPerDegree * dt; };
  RealBasis b = rotate_vectors_about_axis(start, start.right, angle(rates.pitch));
  b = rotate_vectors_about_axis(b, start.up, angle(rates.yaw));
  b = rotate_vectors_about_axis(b, start.forward, angle(rates.roll));
  // Straightening before each rounding stops errors from building up over many steps.
  return to_micro(orthonormalize_basis(b));
}

protocol::AircraftOrientationBasis advance_basis_by_rates(const protocol::AircraftOrientationBasis& basis,
                                                          const protocol::AngularVelocityMdegPerSec& rates,
                                                          std::uint32_t lead_ns, std::uint32_t* steps_taken) {
  std::uint32_t steps = 0;
  const auto done = [&](const protocol::AircraftOrientationBasis& b) {
    if (steps_taken != nullptr) *steps_taken = steps;
    return b;
  };
  // The input basis goes back exactly as given here, neither normalised nor rounded, with a step
  // count of 0.
  if (lead_ns == 0 || (rates.pitch == 0 && rates.roll == 0 && rates.yaw == 0)) return done(basis);
  const double dt = lead_ns / 1e9;
  if (lead_ns <= protocol::kTickStep.count()) {  // at most one tick
    steps = 1;
    return done(rotate_basis_step(basis, rates, dt));
  }
  // A u32 lead is under 4.3 s, so the count of 1 ms steps stays small.
  const auto n = static_cast<std::uint32_t>(std::floor(dt / 0.001));
  // `rotate_basis_step` only scales its input axes to unit length, so they are made perpendicular
  // once before the loop.
  protocol::AircraftOrientationBasis b = to_micro(orthonormalize_basis(normalized_real(basis)));
  for (std::uint32_t i = 0; i < n; ++i) b = rotate_basis_step(b, rates, 0.001);
  steps = n;
  // A lead of 20,500,000 ns takes 20 full steps and one of 0.5 ms, 21 in total. The product can
  // round slightly above `dt`, and a negative rest would turn the basis backwards.
  double rest = dt - n * 0.001;
  if (rest < 0.0) rest = 0.0;
  if (rest > kPoseEpsilon) {
    b = rotate_basis_step(b, rates, rest);
    ++steps;
  }
  return done(b);
}

protocol::AircraftSnapshot extrapolate_snapshot(const protocol::AircraftSnapshot& record, Duration dt) {
  protocol::AircraftSnapshot out = record;
  // Negative spans and those under 1000 ns count as zero, which returns the record unchanged.
  const std::int64_t micros = dt.count() > 0 ? dt.count() / 1000 : 0;
  if (micros == 0) return out;
  out.position.x = add_rate_product(record.position.x, record.linear_velocity.x, micros);
  out.position.y = add_rate_product(record.position.y, record.linear_velocity.y, micros);
  out.position.z = add_rate_product(record.position.z, record.linear_velocity.z, micros);
  out.attitude.pitch = add_rate_product(record.attitude.pitch, record.angular_velocity.pitch, micros);
  out.attitude.roll = add_rate_product(record.attitude.roll, record.angular_velocity.roll, micros);
  out.attitude.yaw = add_rate_product(record.attitude.yaw, record.angular_velocity.yaw, micros);
  return out;
}

}  // namespace tavu::presentation
