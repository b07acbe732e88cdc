#pragma once
// The f32 vector steps of the cameras and probes, each in one fixed
// operation order so every caller gets the same bits.

#include <cmath>

#include "client/protocol/state_values.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

inline Vec3 vadd(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 vsub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 vscale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float vdot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float vlength(const Vec3& a) { return std::sqrt(vdot(a, a)); }
inline Vec3 vcross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec3 to_vec(const protocol::FixedVec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
// Zero when the length is not above 2^-23 (or not a number).
inline Vec3 vnormalise(const Vec3& a) {
  const float len = vlength(a);
  if (!(len > kEpsilon23)) return {0, 0, 0};
  return {a[0] / len, a[1] / len, a[2] / len};
}

}  // namespace tavu::view3d
