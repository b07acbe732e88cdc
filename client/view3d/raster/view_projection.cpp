/*
 * Moves world points into camera space and turns segments into rounded pixel positions, or sorts a
 * polygon against the view volume. Segments are cut at the near plane before the divide by depth;
 * the classifier expects points already in camera space and only reports where they lie, cutting
 * nothing.
 */
#include "client/view3d/raster/view_projection.h"

#include <cmath>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

// Side-plane value (x-term + y-term) + z-term, zero coefficients multiplied in.
float plane_at(float nx, float ny, float nz, const Vec3& p) { return (nx * p[0] + ny * p[1]) + nz * p[2]; }

}  // namespace

Vec3 to_camera_space(const ViewProjection& view, const Vec3& p) {
  const Vec3 d{p[0] - view.eye[0], p[1] - view.eye[1], p[2] - view.eye[2]};
  return {vdot(view.right, d), vdot(view.up, d), vdot(view.forward, d)};
}

// The floor under the focal length keeps the divisor above zero.
float frustum_half_slope(std::uint32_t extent, float focal) {
  return (static_cast<float>(extent) * 0.5f) / fmax_ign(focal, kEpsilon23);
}

ProjectedSegment project_segment(const ViewProjection& view, const Vec3& a, const Vec3& b) {
  Vec3 ca = to_camera_space(view, a);
  Vec3 cb = to_camera_space(view, b);
  float &xa = ca[0], &ya = ca[1], &za = ca[2];
  float &xb = cb[0], &yb = cb[1], &zb = cb[2];
  if (za < kNearDepth && zb < kNearDepth) return {};
  if (za < kNearDepth) {
    const float t = (kNearDepth - za) / (zb - za);
    xa += t * (xb - xa);
    ya += t * (yb - ya);
    za += t * (zb - za);
  } else if (zb < kNearDepth) {
    // Measured from a towards b: depths 3000 and 500 with the plane at 1000 give -2000 / -2500 =
    // 0.8.
    const float t = (kNearDepth - za) / (zb - za);
    xb = xa + t * (xb - xa);
    yb = ya + t * (yb - ya);
    zb = za + t * (zb - za);
  }
  // Rounding can leave a cut end just under the plane; such a segment is dropped whole.
  if (za < kNearDepth || zb < kNearDepth) return {};
  const float cx = view.centre_x(), cy = view.centre_y();
  auto point = [&](float x, float y, float z) {
    return ScreenPoint{round_screen(x * view.focal_x / z + cx), round_screen(cy - y * view.focal_y / z), z};
  };
  return {1, point(xa, ya, za), point(xb, yb, zb)};
}

FrustumClass classify_polygon_frustum(float focal_x, float focal_y, std::uint32_t width, std::uint32_t height,
                                      std::span<const Vec3> points, std::size_t count) {
  const std::size_t n = count == 3 ? 3 : 4;
  if (points.size() < n) return FrustumClass::Outside;
  std::size_t behind = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Negated so that a NaN depth counts as behind.
    if (!(points[i][2] >= kNearDepth)) ++behind;
  }
  if (behind == n) return FrustumClass::Outside;
  bool any_outside = false;
  const float tx = frustum_half_slope(width, focal_x);
  const float ty = frustum_half_slope(height, focal_y);
  const float planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  for (const auto& pl : planes) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(plane_at(pl[0], pl[1], pl[2], points[i]) >= 0.0f)) ++out;
    }
    // Only a plane with all points beyond it proves a miss; points out by different planes give
    // Straddle, even when the polygon passes the view's corner.
    if (out == n) return FrustumClass::Outside;
    any_outside = any_outside || out > 0;
  }
  return any_outside || behind > 0 ? FrustumClass::Straddle : FrustumClass::Inside;
}

}  // namespace tavu::view3d
