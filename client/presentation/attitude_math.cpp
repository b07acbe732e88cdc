/*
 * Measures how far two orientations lie apart by comparing them axis by axis and keeping the
 * largest angle. Each angle comes from the dot product divided by both lengths, so the vectors
 * need not have unit length.
 */
#include "client/presentation/attitude_math.h"

#include <algorithm>
#include <cmath>

namespace tavu::presentation {
namespace {

constexpr double kDegreesPerRad = 57.29577951308232;
constexpr double kTinyLengthProduct = 2.220446049250313e-16;

std::uint32_t axis_angle_mdeg(const protocol::FixedVec3& a, const protocol::FixedVec3& b) {
  const double ax = a.x, ay = a.y, az = a.z;
  const double bx = b.x, by = b.y, bz = b.z;
  const double length_product = std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(bx * bx + by * by + bz * bz);
  // Guards the division below; the negated comparison also sends a NaN to 0.
  if (!(length_product > kTinyLengthProduct)) return 0;
  // Rounding can push the quotient slightly past 1, where acos would return NaN. Perpendicular
  // axes give 0 here and 90000 below.
  const double c = std::clamp((ax * bx + ay * by + az * bz) / length_product, -1.0, 1.0);
  const double mdeg = std::round(std::acos(c) * kDegreesPerRad * 1000.0);  // half away from zero
  if (!(mdeg >= 0.0)) return 0;
  return mdeg >= 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(mdeg);
}

}  // namespace

std::uint32_t attitude_difference_mdeg(const protocol::AircraftOrientationBasis& a,
                                       const protocol::AircraftOrientationBasis& b) {
  return std::max(
      {axis_angle_mdeg(a.right, b.right), axis_angle_mdeg(a.forward, b.forward), axis_angle_mdeg(a.up, b.up)});
}

}  // namespace tavu::presentation
