#include "client/protocol/orientation_basis.h"

#include <cmath>
#include <cstdint>

namespace tavu::protocol {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kScale = 1000000.0;

double radians(std::int32_t mdeg) { return static_cast<double>(mdeg) / 1000.0 * kRadiansPerDegree; }

// Nearest whole number, halves away from zero, saturated to i32; NaN gives 0.
std::int32_t round_saturate(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

struct ForwardUp {
  FixedVec3 forward;
  FixedVec3 up;
};

ForwardUp forward_and_up(const AttitudeMdeg& a, bool with_up) {
  const double p = radians(a.pitch);
  const double y = radians(a.yaw);
  const double cp = std::cos(p), sp = std::sin(p);
  const double cy = std::cos(y), sy = std::sin(y);
  ForwardUp out;
  out.forward = {round_saturate(cp * cy * kScale), round_saturate(cp * sy * kScale), round_saturate(sp * kScale)};
  if (with_up) {
    const double r = radians(a.roll);
    const double cr = std::cos(r), sr = std::sin(r);
    out.up = {round_saturate(((sr * sy) - (sp * cy * cr)) * kScale),
              round_saturate(((-sy * sp * cr) - (sr * cy)) * kScale), round_saturate(cp * cr * kScale)};
  }
  return out;
}

// One component of forward x up, scaled back by 1,000,000 with truncation.
// Inputs from rounding unit vectors are at most 1,000,000 in size; stored
// components of any size are never crossed, so the 64-bit products cannot
// overflow (|a*b - c*d| <= 2 * 2^62).
std::int32_t cross_component(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const std::int64_t v = (std::int64_t{a} * b - std::int64_t{c} * d) / 1000000;
  return static_cast<std::int32_t>(v);
}

}  // namespace

AircraftOrientationBasis orientation_basis_from_attitude(const AircraftSnapshot& aircraft) {
  if (aircraft.orientation) return *aircraft.orientation;
  const ForwardUp fu = forward_and_up(aircraft.attitude, true);
  const FixedVec3& f = fu.forward;
  const FixedVec3& u = fu.up;
  AircraftOrientationBasis basis;
  basis.forward = f;
  basis.up = u;
  basis.right = {cross_component(f.y, u.z, f.z, u.y), cross_component(f.z, u.x, f.x, u.z),
                 cross_component(f.x, u.y, f.y, u.x)};
  return basis;
}

FixedVec3 forward_vector_from_attitude(const AircraftSnapshot& aircraft) {
  if (aircraft.orientation) return aircraft.orientation->forward;
  return forward_and_up(aircraft.attitude, false).forward;
}

}  // namespace tavu::protocol
