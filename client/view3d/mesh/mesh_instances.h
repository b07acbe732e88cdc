#pragma once
// Mesh instances: a mesh placed in the world (position, three axes, its own
// scale) turned into flat-shaded screen triangle items, wireframe segments,
// and the far-to-near drawing of an item list against the frame depth. Also
// the one-point projection the object passes share.

#include <cstdint>
#include <optional>
#include <vector>

#include "client/assets/obj_mesh.h"
#include "client/view3d/mesh/aircraft_draw_settings.h"
#include "client/view3d/mesh/triangle_runs.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/view_projection.h"
#include "support/env.h"

namespace tavu::view3d {

// The fixed light direction of flat shading (world x, y, z).
inline constexpr Vec3 kFlatShadeLight{0.6294024f, -0.5494783f, -0.5494783f};

struct MeshShade {
  FlatShadeSettings light;
  bool subpixel = true;
  bool operator==(const MeshShade&) const = default;
};

// TAVU_AIRCRAFT_SUBPIXEL: on unless the trimmed value is exactly "0".
bool read_aircraft_subpixel(const support::EnvLookup& lookup);

// World point of a model point: position + X (x s) + Y (y s) + Z (z s).
Vec3 place_model_point(const MeshInstance& instance, const client_assets::ModelPosition& p);

// A colour (0xAABBGGRR) lit with intensity max(n . L, 0) D + A, clamped to
// 0..1, for a unit normal `n`; alpha kept.
std::uint32_t shade_colour(std::uint32_t colour, const Vec3& normal, const FlatShadeSettings& light);

// True when every vertex of the placed mesh lies certainly behind the near
// plane or beyond one side of the view, so no triangle of it can be drawn.
bool mesh_instance_outside_view(const ViewProjection& view, const MeshInstance& instance,
                                const client_assets::MeshAsset& mesh);

// When the instance lies wholly outside the view (mesh_instance_outside_view),
// counts each triangle as submitted and outside, as the clipper would, and
// says so; nothing is counted otherwise.
bool count_mesh_outside_view(RenderStats& stats, const ViewProjection& view, const MeshInstance& instance,
                             const client_assets::MeshAsset& mesh);

// Shades one triangle of the placed mesh (its normal turned towards the eye)
// and hands it to the clipper with `sequence`; no culling.
void clip_flat_shaded_triangle(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                               const MeshInstance& instance, const client_assets::MeshTriangle& triangle,
                               const MeshShade& shade, std::uint64_t sequence);

// Every triangle as clip_flat_shaded_triangle with the item count as its
// sequence number, unless count_mesh_outside_view turns the instance away.
void submit_flat_shaded_mesh(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                             const MeshInstance& instance, const client_assets::MeshAsset& mesh,
                             const MeshShade& shade);

// One segment per mesh line segment, coloured rgb's three low bytes with alpha 220.
void append_mesh_wireframe_segments(std::vector<WorldSegment>& segments, const MeshInstance& instance,
                                    const client_assets::MeshAsset& mesh, std::uint32_t rgb);

// A placed mesh whose triangles are shaded and clipped afterwards, all the
// pass's meshes together on the render pool.
struct ShadedMeshRun {
  MeshInstance instance;
  const client_assets::MeshAsset* mesh = nullptr;
};
using ShadedMeshRuns = TriangleRuns<ShadedMeshRun>;

// Clips every run's triangles in order as submit_flat_shaded_mesh would,
// the list's item count before each triangle as its sequence number.
void clip_flat_shaded_runs(ShadedMeshRuns& runs, RenderPool* pool, const ViewProjection& view, const MeshShade& shade,
                           std::vector<ScreenTriangle>& items, RenderStats& into);

// Shaded (plus the wireframe with `wireframe_overlay`, TAVU_AIRCRAFT_WIREFRAME),
// or the wireframe alone. The shaded mesh joins `runs` (unless
// count_mesh_outside_view turns it away); the wireframe goes to `segments`.
void submit_aircraft_mesh(RenderStats& stats, ShadedMeshRuns& runs, std::vector<WorldSegment>& segments,
                          const ViewProjection& view, const MeshInstance& instance,
                          const client_assets::MeshAsset& mesh, bool wireframe_only, std::uint32_t rgb,
                          bool wireframe_overlay);

// Sorts the items far first (ties in submission order) and fills them
// against the frame depth; nothing is drawn for an empty list.
PresentResult draw_sorted_triangle_items(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                         const PassTarget& target);

// The point's view depth and rounded screen position (saturated, clamped to
// +-2^30); none when it lies nearer than 1000 mm or its depth is not a number.
std::optional<ScreenPoint> project_view_point(const ViewProjection& view, const Vec3& p);

}  // namespace tavu::view3d
