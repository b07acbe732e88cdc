#pragma once
// World and camera-space triangles into screen triangle items: back-face
// culling, frustum classification, near and side clipping with crossings
// computed from a canonical endpoint order (so a shared edge clips to the
// same bits from either side), projection and the viewport overlap tests.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

struct RenderStats;

using Triangle3 = std::array<Vec3, 3>;

// Counts into `stats` (submitted, backface_culled, outside, inside,
// straddle) and appends up to six pieces to `out`, each keyed (sequence << 2) | piece.
void draw_clipped_triangle(RenderStats& stats, std::vector<ScreenTriangle>& out, const ViewProjection& view,
                           const ViewProjection& target, const Triangle3& world, std::uint32_t colour,
                           std::uint64_t sequence, bool cull_back_faces, bool subpixel);

// Appends zero or one item for a camera-space triangle.
void emit_screen_triangle(std::vector<ScreenTriangle>& out, const ViewProjection& view, const ViewProjection& target,
                          const Triangle3& camera, const std::optional<std::array<std::uint32_t, 3>>& vertex_colours,
                          std::uint64_t piece, std::uint32_t colour, std::uint64_t sequence, bool subpixel);

// Where the edge p-q crosses the plane with signed distances d(p), d(q),
// computed from the endpoints in canonical order (bit patterns of x, y, z).
struct PlaneCrossingInput {
  Vec3 p;
  float dp;
  Vec3 q;
  float dq;
};
Vec3 canonical_crossing(const PlaneCrossingInput& edge);

// Bit-pattern order of two points: x, then y, then z, as unsigned words.
bool canonical_less(const Vec3& a, const Vec3& b);

}  // namespace tavu::view3d
