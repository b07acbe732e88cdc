#pragma once
// One projected triangle draw item: screen vertices, depths, flat or
// per-vertex colour and its sort key. Owners sort their lists by the mean
// depth, far first, and break ties with `order_key`.

#include <array>
#include <cstdint>
#include <optional>

#include "client/view3d/raster/skyline_diag_sample.h"
#include "client/view3d/raster/triangle_span_rule.h"

namespace tavu::view3d {

struct ScreenTriangle {
  std::optional<TerrainTriangleDiag> terrain_diag;  // set by the terrain shader only
  ScreenVertex vertices[3];
  std::uint64_t order_key = 0;                                 // (sequence << 2) | piece
  std::uint32_t colour = 0;                                    // 0xAABBGGRR
  float depths[4] = {0, 0, 0, 0};                              // mean, then vertex 0, 1, 2; each at least kMinDepth
  std::optional<std::array<std::uint32_t, 3>> vertex_colours;  // 0xAABBGGRR
  bool subpixel = false;
  bool terrain_flag = false;
  bool operator==(const ScreenTriangle&) const = default;
};

}  // namespace tavu::view3d
