#pragma once
// The one projection of the software 3D view: a world point moves into
// camera space, is tested against the near plane 1000 mm ahead and divided
// by its depth. Segments are clipped to the near plane; triangles and quads
// are classified against the frustum. Pure f32 arithmetic in a fixed order,
// so the same inputs give the same bits in every caller.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "client/view3d/raster/pixel_layer.h"

namespace tavu::view3d {

using Vec3 = std::array<float, 3>;

struct ViewProjection {
  std::int32_t viewport_x = 0;
  std::int32_t viewport_y = 0;
  std::uint32_t viewport_width = 0;
  std::uint32_t viewport_height = 0;
  Vec3 eye{};
  Vec3 right{};
  Vec3 up{};
  Vec3 forward{};
  float focal_x = 0;
  float focal_y = 0;
  // The screen preset whose sizes the marks take (see ViewportRect).
  ui2d::Screen screen{};

  ViewportRect viewport() const { return {viewport_x, viewport_y, viewport_width, viewport_height, screen}; }
  float centre_x() const { return static_cast<float>(viewport_x) + static_cast<float>(viewport_width) * 0.5f; }
  float centre_y() const { return static_cast<float>(viewport_y) + static_cast<float>(viewport_height) * 0.5f; }
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  float depth = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// A projected segment; `visible` 0 means nothing lies in front of the near plane.
struct ProjectedSegment {
  std::uint32_t visible = 0;
  ScreenPoint a;
  ScreenPoint b;
};

enum class FrustumClass : std::uint8_t { Inside = 0, Outside = 1, Straddle = 2 };

// Camera space: x right, y up, z the depth in mm.
Vec3 to_camera_space(const ViewProjection& view, const Vec3& p);

ProjectedSegment project_segment(const ViewProjection& view, const Vec3& a, const Vec3& b);

// count 3 (triangle) or 4 (quad; any other count reads four points).
FrustumClass classify_polygon_frustum(float focal_x, float focal_y, std::uint32_t width, std::uint32_t height,
                                      std::span<const Vec3> points, std::size_t count);

// Half-slopes of the side planes: (width / 2) / max(focal, 2^-23).
float frustum_half_slope(std::uint32_t extent, float focal);

}  // namespace tavu::view3d
