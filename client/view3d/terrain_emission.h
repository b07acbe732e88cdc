#pragma once
// The last step of the terrain shader: one coloured world triangle into
// screen triangle items. It is counted, dropped when wholly behind the near
// plane or outside one side of the view, passed on whole when inside, and
// otherwise clipped against the near and four side planes with its three
// vertex colours carried through, then cut into a fan. Crossings come from
// a canonical endpoint order, so a shared edge gives the same bits from
// either triangle.

#include <array>
#include <cstdint>
#include <vector>

#include "client/view3d/primitives.h"
#include "client/view3d/screen_triangle.h"
#include "client/view3d/view_projection.h"

namespace tavu::view3d {

// Where the edge a-b crosses the side plane (nx, ny, nz) (inside where
// nx x + ny y + nz z >= 0), colour interpolated; the same whichever order
// the endpoints are given in.
ClipVertex side_plane_edge_point(const ClipVertex& a, const ClipVertex& b, const Vec3& plane);

// The straddling triangle's polygon after the near and side clips, in
// camera space (empty when it clips away); counts nothing.
std::vector<ClipVertex> clip_terrain_polygon(const std::array<ClipVertex, 3>& camera, float tx, float ty);

// Colours are 0xAABBGGRR. `target` is the viewport the items are drawn into.
void emit_terrain_triangle(std::vector<ScreenTriangle>& list, const ViewProjection& view, const ViewProjection& target,
                           const std::array<Vec3, 3>& world, const std::array<std::uint32_t, 3>& colours,
                           std::uint32_t flat_colour, std::uint64_t sequence);

}  // namespace tavu::view3d
