#pragma once
// The terrain phase of a 3D frame: how far the terrain reaches, ring mode
// (ring 0 cell by cell, ring 1 block by block, stitched) or plain mode (a
// window of cells, optionally behind the distant-visual layer), the patch
// grids and caches kept from frame to frame, the raster pass over both
// lists, and the frame's terrain timings, counters and skyline profile.
//
// What the stage keeps from frame to frame lives in a TerrainCaches the
// caller owns (the view keeps one for its run); a frame uses it alone, so
// one object serves one drawing thread at a time.

#include <cstdint>
#include <optional>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/terrain/ring_block_set.h"
#include "client/view3d/terrain/terrain_chunks.h"
#include "client/view3d/terrain/terrain_draw_scratch.h"
#include "client/view3d/terrain/terrain_patch_shader.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "client/view3d/terrain/terrain_settings.h"

namespace tavu::view3d {

class Renderer;

class RenderPool;

// The diagnostics switches and the variant depth mode: read once at the
// view's start and kept.
struct TerrainStageSwitches {
  bool skyline_diag = false;
  bool ring_diag = false;
  VariantDepthMode variant = VariantDepthMode::Horizontal;
  bool operator==(const TerrainStageSwitches&) const = default;
};
// TAVU_TERRAIN_SKYLINE_DIAG and TAVU_TERRAIN_RING_DIAG (present), and
// TAVU_TERRAIN_VARIANT_DEPTH.
TerrainStageSwitches read_terrain_stage_switches(const support::EnvLookup& lookup);

struct TerrainPhaseInput {
  const assets::CanonicalWorld* world = nullptr;  // none: nothing is drawn
  bool rivers_present = false;                    // the world's river lines loaded and not empty
  ViewProjection view;
  ViewportRect viewport;
  RenderPool* pool = nullptr;  // none: the pass runs on the calling thread alone
};

// The terrain's kept state for one view. Each grid and set is keyed by what
// it was built from (world, height scale, stride, radii), so another world
// or other settings rebuild it instead of reusing it; the rest are working
// buffers, kept only for their capacity. A new object starts over.
struct TerrainCaches {
  // Kept between frames.
  RingBlockSet blocks;
  BlockStitchCache stitches;
  StridedPatchGrid coarse;
  StridedPatchGrid distant;
  TerrainCellPatches cells;
  float skyline_depth_limit = 0;  // +infinity until ring diagnostics set it
  KeptSkylineProfile skyline_profile;
  const assets::CanonicalWorld* refused_world = nullptr;  // the last world whose grid refusal was reported
  TerrainRasterState raster;
  // The geometry drawers' buffers: one drawer at a time, the stage's own,
  // and the chunks a drawer is cut into on the frame's pool (with their
  // rows' work from the last frame).
  TerrainDrawScratch draw;
  TerrainChunks chunks;
  TerrainCaches();
};

// Builds ahead of the first frame what that frame would build: the grid
// the stage keeps for the whole world (ring mode's coarse grid, or the
// distant layer's) and, given where the eye will be, the cells around it.
// A frame finds them built under the same keys and skips the work; nothing
// drawn depends on which built them, and a frame seen from elsewhere builds
// its own cells. Any thread, while no frame uses `caches`.
void warm_terrain_caches(TerrainCaches& caches, const assets::CanonicalWorld& world, const TerrainSettings& terrain,
                         const std::optional<Vec3>& eye, RenderPool* pool);

// `ground_fill` is the frame's sky ground, which the terrain fog fades towards.
PresentResult render_terrain_phase(Renderer& renderer, TerrainCaches& caches, const TerrainPhaseInput& input,
                                   ui2d::Canvas2D& canvas, OverlayTextureCache& cache, const TerrainSettings& terrain,
                                   const TerrainStageSwitches& switches, const GroundFillSettings& ground_fill);

// Plain mode's radius: the minimum up to 120 m above ground, growing to the
// maximum at the top height.
float terrain_visible_radius(const assets::CanonicalWorld& world, const ViewProjection& view,
                             const TerrainVisibleRadiusSettings& settings);
// The radius the phase builds its window from, ring mode or plain.
float terrain_phase_radius(const assets::CanonicalWorld& world, const ViewProjection& view,
                           const TerrainSettings& terrain);

struct TerrainStageFrame {
  const assets::CanonicalWorld* world = nullptr;
  bool rivers_present = false;
  ViewProjection view;
  ViewportRect viewport;
  TerrainViewWindow window;
  std::uint8_t river_mode = kRiverGridWater;
  TerrainRingSettings ring;
  TerrainStageSwitches switches;
  TerrainSettings terrain;
  GroundFillSettings ground_fill;
  RenderPool* pool = nullptr;
};

PresentResult render_terrain_world_stage(Renderer& renderer, TerrainCaches& caches, ui2d::Canvas2D& canvas,
                                         OverlayTextureCache& cache, const TerrainStageFrame& frame,
                                         std::vector<ScreenTriangle>& list);
// Fills the terrain draw list and the distant-visual list, the drawers in
// chunks on the frame's pool when it has one.
void render_terrain_stage(RenderStats& stats, TerrainCaches& caches, const TerrainStageFrame& frame,
                          const SkylineSmoothSettings& smoothing, const DistantVisualSettings& distant,
                          std::vector<ScreenTriangle>& list, std::vector<ScreenTriangle>& distant_list);

}  // namespace tavu::view3d
