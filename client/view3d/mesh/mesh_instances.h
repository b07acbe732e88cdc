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
#include "client/view3d/passes/pass_bodies.h"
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
// The process's shade: the light and the subpixel switch, each read with
// `lookup` on its first use and kept for the run.
MeshShade kept_mesh_shade(const support::EnvLookup& lookup);

// World point of a model point: position + X (x s) + Y (y s) + Z (z s).
Vec3 place_model_point(const MeshInstance& instance, const client_assets::ModelPosition& p);

// A colour (0xAABBGGRR) lit with intensity max(n . L, 0) D + A, clamped to
// 0..1, for a unit normal `n`; alpha kept.
std::uint32_t shade_colour(std::uint32_t colour, const Vec3& normal, const FlatShadeSettings& light);

// True when every vertex of the placed mesh lies certainly behind the near
// plane or beyond one side of the view, so no triangle of it can be drawn.
bool mesh_instance_outside_view(const ViewProjection& view, const MeshInstance& instance,
                                const client_assets::MeshAsset& mesh);

// Shades every triangle (its normal turned towards the eye) and hands it to
// the clipper with the item count as its sequence number; no culling. An
// instance wholly outside the view only counts its triangles as submitted
// and outside, as the clipper would.
void submit_flat_shaded_mesh(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                             const MeshInstance& instance, const client_assets::MeshAsset& mesh,
                             const MeshShade& shade);

// One segment per mesh line segment, coloured rgb's three low bytes with alpha 220.
void append_mesh_wireframe_segments(std::vector<WorldSegment>& segments, const MeshInstance& instance,
                                    const client_assets::MeshAsset& mesh, std::uint32_t rgb);

// Shaded (plus the wireframe with `wireframe_overlay`, TAVU_AIRCRAFT_WIREFRAME),
// or the wireframe alone.
void submit_aircraft_mesh(RenderStats& stats, std::vector<ScreenTriangle>& items, std::vector<WorldSegment>& segments,
                          const ViewProjection& view, const MeshInstance& instance,
                          const client_assets::MeshAsset& mesh, bool wireframe_only, std::uint32_t rgb,
                          const MeshShade& shade, bool wireframe_overlay);

// Sorts the items far first (ties in submission order) and fills them
// against the frame depth; nothing is drawn for an empty list.
PresentResult draw_sorted_triangle_items(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                         const PassTarget& target);

// The point's view depth and rounded screen position (saturated, clamped to
// +-2^30); none when it lies nearer than 1000 mm or its depth is not a number.
std::optional<ScreenPoint> project_view_point(const ViewProjection& view, const Vec3& p);

}  // namespace tavu::view3d
