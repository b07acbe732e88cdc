#pragma once
// Cameras for the sky tests: a view heading along +x, pitched and rolled,
// with the reference focal lengths (350, 317 at 640 x 480) scaled to the
// viewport.

#include <cmath>
#include <cstdint>

#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d::testing {

inline ViewProjection sky_camera(float pitch_deg, float roll_deg, std::uint32_t width, std::uint32_t height,
                                 Vec3 eye = {0, 0, 500000}, std::int32_t x = 0, std::int32_t y = 0,
                                 float heading_deg = 0) {
  const float p = pitch_deg * 3.14159265f / 180.0f, r = roll_deg * 3.14159265f / 180.0f;
  const float h = heading_deg * 3.14159265f / 180.0f;
  const float cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
  const float ch = std::cos(h), sh = std::sin(h);
  const Vec3 f{cp * ch, cp * sh, sp};
  const Vec3 r0{sh, -ch, 0};
  const Vec3 u0{-sp * ch, -sp * sh, cp};
  ViewProjection v;
  v.viewport_x = x;
  v.viewport_y = y;
  v.viewport_width = width;
  v.viewport_height = height;
  v.eye = eye;
  v.forward = f;
  v.right = {r0[0] * cr + u0[0] * sr, r0[1] * cr + u0[1] * sr, r0[2] * cr + u0[2] * sr};
  v.up = {u0[0] * cr - r0[0] * sr, u0[1] * cr - r0[1] * sr, u0[2] * cr - r0[2] * sr};
  v.focal_x = static_cast<float>(width) / 640.0f * 350.0f;
  v.focal_y = static_cast<float>(height) / 480.0f * 317.0f;
  return v;
}

}  // namespace tavu::view3d::testing
