#pragma once
// Test scenes for the software 3D view: cameras looking at built-in meshes,
// meshes placed in the world as triangles and edges, a sorted far-first
// triangle list filled through the depth rasteriser, and layer pictures for
// the PNG golden comparison.

#include <cstdint>
#include <string>
#include <vector>

#include "client/assets/obj_mesh.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/view_projection.h"
#include "tests/common/png_golden.h"

namespace tavu::view3d::testing {

// A camera at `eye` looking at `target`, z up, with the reference focal
// lengths (350, 317 at 640 x 480) scaled to the viewport.
ViewProjection look_at(Vec3 eye, Vec3 target, std::uint32_t width, std::uint32_t height);

// A built-in mesh by asset id ("aircraft/type_a/mesh_near"), or a failed test.
client_assets::MeshAsset builtin_mesh(const std::string& asset_id);

// A mesh placed in the world: model units times `scale`, turned by `yaw`
// (radians, counter-clockwise about z) and moved to `position` (mm).
struct Placement {
  Vec3 position{};
  float scale = 1.0f;
  float yaw = 0.0f;
};
Vec3 place(const Placement& p, const client_assets::ModelPosition& m);

// Appends the mesh's triangles through the clipper (culling off, subpixel
// on); the sequence continues from the list's size.
void add_mesh_triangles(RenderStats& stats, std::vector<ScreenTriangle>& list, const ViewProjection& view,
                        const client_assets::MeshAsset& mesh, const Placement& placement);
std::vector<WorldSegment> mesh_edges(const client_assets::MeshAsset& mesh, const Placement& placement,
                                     std::uint32_t colour);

// A layer and depth buffer of the viewport's size: layer cleared to
// `background`, depth +infinity.
struct RasterTarget {
  PixelLayer layer;
  std::vector<float> depth;
  ViewportRect viewport;
  RasterTarget(const ViewportRect& viewport, std::uint32_t background);
};

// Sorts far first (mean depth, then order key) and fills every item.
void fill_sorted(RasterTarget& target, std::vector<ScreenTriangle> list);

// The layer as a picture, alpha forced opaque (PNG goldens compare opaque frames).
testing_golden::Picture layer_picture(const PixelLayer& layer);

}  // namespace tavu::view3d::testing
