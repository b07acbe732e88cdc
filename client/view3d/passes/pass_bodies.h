#pragma once
// The pass bodies of the 3D view and the wrappers that run them on the
// renderer's buffers. A body walks one list of drawing items in order, hands
// each to a raster routine and ends with the present step (which uploads
// nothing in single-layer mode). Lists handed over by value are consumed and
// released when the wrapper returns, also when the present step fails.
//
// Depth rules the bodies rely on: only triangles write depth; lines, dots
// and splats pass within 64 mm behind it, structure bars within 16 m.

#include <cstdint>
#include <span>
#include <vector>

#include "client/assets/obj_mesh.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

class Renderer;

// The renderer a pass draws with, and where it shows its layer when it is
// not drawing into the frame layer.
struct PassTarget {
  Renderer& renderer;
  OverlayTextureCache* cache = nullptr;
  ui2d::Canvas2D* canvas = nullptr;
  ViewportRect destination{};
  RenderPool* pool = nullptr;  // the threads that draw the pass's bands; none: this one
};
PresentResult present_pass_layer(const PixelLayer& layer, const PassTarget& target);

// One smoke splat; colour 0xAABBGGRR.
struct ParticleSplat {
  std::int32_t x = 0, y = 0;
  float depth = 0;
  std::int32_t width = 0, height = 0;
  std::uint32_t colour = 0;
};

// A placed mesh for its outline: world = position + scale (x X + y Y + z Z).
struct MeshInstance {
  Vec3 position{};
  Vec3 x_axis{1, 0, 0};
  Vec3 y_axis{0, 1, 0};
  Vec3 z_axis{0, 0, 1};
  float scale = 1.0f;
};
inline constexpr std::uint32_t kMeshEdgeColour = 0xe64c4844u;

// Larger sort depth (mean depth rounded to whole mm; not finite = smallest)
// first, ties by ascending order key; stable.
void sort_far_first(std::vector<ScreenTriangle>& triangles);

// --- bodies: the layer (and depth values) chosen by a wrapper.
PresentResult draw_flat_segment_pass(PixelLayer& layer, const ViewProjection& view, const ViewportRect& clip,
                                     std::span<const WorldSegment> segments, const PassTarget& target);
PresentResult draw_depth_segment_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                      std::span<const WorldSegment> segments, const PassTarget& target);
PresentResult draw_mesh_edge_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                  std::span<const client_assets::MeshEdge> edges, const MeshInstance& instance,
                                  const PassTarget& target);
// Kinds 0..2 bars (kind 1 darkened by its value), 3 bar outline, 4 a dot
// drawn at (x, y) and again at (x + 1, y); other kinds draw nothing.
PresentResult draw_depth_primitive_pass(PixelLayer& layer, std::span<const float> depths, const ViewportRect& view,
                                        std::span<const StructureCommand> commands, const PassTarget& target);
PresentResult draw_particle_pass(PixelLayer& layer, std::span<const float> depths, const ViewportRect& view,
                                 std::span<const ParticleSplat> splats, const PassTarget& target);
PresentResult draw_line_list_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                  std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                  std::span<const PointMark> points, const PassTarget& target);
// Fills in list order, counting each triangle into RenderStats; with a mask
// every written pixel is marked.
PresentResult draw_depth_polygon_pass(PixelLayer& layer, std::span<float> depths, const ViewportRect& view,
                                      std::span<const ScreenTriangle> triangles, CoverageSet* mask,
                                      const PassTarget& target);
PresentResult draw_aircraft_polygon_pass(PixelLayer& layer, std::span<float> depths, const ViewProjection& view,
                                         std::span<const ScreenTriangle> triangles,
                                         std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                         std::span<const PointMark> points, CoverageSet& mask,
                                         const PassTarget& target);
PresentResult draw_flat_polygon_pass(PixelLayer& layer, const ViewportRect& view,
                                     std::span<const ScreenTriangle> triangles, const PassTarget& target);
PresentResult draw_structure_shadow_pass(PixelLayer& layer, const ViewportRect& view,
                                         std::span<const ScreenTriangle> shadows, std::vector<std::uint8_t>& coverage,
                                         const PassTarget& target);

// --- wrappers: width and height are the view's.
PresentResult with_layer_scratch_segment_pass(const ViewProjection& view, const ViewportRect& clip,
                                              std::vector<WorldSegment> segments, const PassTarget& target);
PresentResult with_layer_scratch_span_pass(const ViewportRect& view, std::vector<ScreenTriangle> triangles,
                                           const PassTarget& target);
PresentResult with_scratch_structure_overlay_pass(const ViewportRect& view, std::span<const ScreenTriangle> shadows,
                                                  const PassTarget& target);
PresentResult with_depth_scratch_structure_pass(const ViewportRect& view, std::vector<StructureCommand> commands,
                                                const PassTarget& target);
PresentResult with_depth_scratch_segment_pass(const ViewProjection& view, std::vector<WorldSegment> segments,
                                              const PassTarget& target);
PresentResult with_depth_scratch_grid_pass(const ViewProjection& view, const WorldSegment& segment,
                                           const PassTarget& target);
PresentResult with_depth_scratch_particle_pass(const ViewportRect& view, std::vector<ParticleSplat> splats,
                                               const PassTarget& target);
PresentResult with_depth_scratch_polygon_list_pass(const ViewProjection& view,
                                                   std::span<const client_assets::MeshEdge> edges,
                                                   const MeshInstance& instance, const PassTarget& target);
PresentResult with_depth_scratch_line_list_pass(const ViewProjection& view, std::span<const WorldSegment> segments,
                                                std::span<const ScreenLine> lines, std::span<const PointMark> points,
                                                const PassTarget& target);
// The list must be sorted already (sort_far_first); it is drawn as given.
PresentResult with_depth_scratch_polygon_pass(const ViewportRect& view, std::vector<ScreenTriangle> triangles,
                                              const PassTarget& target);
PresentResult with_depth_scratch_sorted_mesh_pass(const ViewProjection& view, std::vector<ScreenTriangle> triangles,
                                                  std::span<const WorldSegment> segments,
                                                  std::span<const ScreenLine> lines, std::span<const PointMark> points,
                                                  CoverageSet& mask, const PassTarget& target);

}  // namespace tavu::view3d
