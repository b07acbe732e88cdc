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

#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

// Where the edge a-b crosses the side plane (nx, ny, nz) (inside where
// nx x + ny y + nz z >= 0), colour interpolated; the same whichever order
// the endpoints are given in.
ClipVertex side_plane_edge_point(const ClipVertex& a, const ClipVertex& b, const Vec3& plane);

// The straddling triangle's polygon after the near and side clips, in
// camera space (empty when it clips away); counts nothing.
std::vector<ClipVertex> clip_terrain_polygon(const std::array<ClipVertex, 3>& camera, float tx, float ty);

// A world triangle in camera space and its place against the near and side
// planes; `target` is the viewport the items are drawn into.
struct TerrainTriangleClass {
  std::array<Vec3, 3> camera{};
  float tx = 0, ty = 0;  // the side planes' slopes
  FrustumClass kind = FrustumClass::Outside;
};
TerrainTriangleClass classify_terrain_triangle(const ViewProjection& view, const ViewProjection& target,
                                               const std::array<Vec3, 3>& world);
// The same for a triangle already in camera space.
TerrainTriangleClass classify_terrain_camera_triangle(const ViewProjection& view, const ViewProjection& target,
                                                      const std::array<Vec3, 3>& camera);
// Where a camera-space point lies against the near plane and the four side
// planes (slopes tx, ty): one bit each, so the triangles sharing a point
// classify from its code alone, with the same outcome as above.
inline constexpr std::uint8_t kCodeBehind = 1;        // depth below the near plane
inline constexpr std::uint8_t kCodeInFront = 2;       // depth at or beyond it (a NaN depth is neither)
inline constexpr std::uint8_t kCodeOutsidePlane = 4;  // times 1, 2, 4, 8: outside side plane 0 to 3
std::uint8_t terrain_point_code(const Vec3& camera, float tx, float ty);
FrustumClass terrain_triangle_class(std::uint8_t a, std::uint8_t b, std::uint8_t c);
// Counts one submitted triangle and its class.
void count_terrain_triangle(RenderStats& stats, const TerrainTriangleClass& triangle);
// True when the triangle, in camera space and in front of the near plane,
// projects onto a single row position once its vertices are rounded to
// whole pixels as emission rounds them: its rows then hold no pixel centre,
// and emission makes no item of it.
bool terrain_triangle_on_one_row(const ViewProjection& view, const std::array<Vec3, 3>& camera);
// Its two steps: a point's rounded row (NaN behind the near plane), and
// whether three rows are one.
float terrain_screen_row(const ViewProjection& view, const Vec3& camera);
bool terrain_rows_on_one_row(float a, float b, float c);
// terrain_point_code and terrain_screen_row of four points at once, each
// lane the same steps in the same order, so the same bits.
struct TerrainCornerMarks {
  std::array<std::uint8_t, 4> codes{};
  std::array<float, 4> rows{};
};
TerrainCornerMarks terrain_corner_marks(const ViewProjection& view, const std::array<Vec3, 4>& camera, float tx,
                                        float ty);
// The clip's two working polygons, kept by the caller between triangles so
// a clip allocates nothing.
struct TerrainClipBuffers {
  std::vector<ClipVertex> a, b;
};
// The screen items of a classified triangle (none when outside); counts nothing.
void emit_classified_terrain_triangle(std::vector<ScreenTriangle>& list, const ViewProjection& view,
                                      const ViewProjection& target, const TerrainTriangleClass& triangle,
                                      const std::array<std::uint32_t, 3>& colours, std::uint32_t flat_colour,
                                      std::uint64_t sequence, TerrainClipBuffers& clip);

// Colours are 0xAABBGGRR. `target` is the viewport the items are drawn into.
// Classifies, counts and emits: the three steps above in turn, with buffers of its own.
void emit_terrain_triangle(RenderStats& stats, std::vector<ScreenTriangle>& list, const ViewProjection& view,
                           const ViewProjection& target, const std::array<Vec3, 3>& world,
                           const std::array<std::uint32_t, 3>& colours, std::uint32_t flat_colour,
                           std::uint64_t sequence);

}  // namespace tavu::view3d
