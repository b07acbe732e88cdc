#pragma once
// The terrain phase of a 3D frame: how far the terrain reaches, ring mode
// (ring 0 cell by cell, ring 1 block by block, stitched) or plain mode (a
// window of cells, optionally behind the distant-visual layer), the patch
// grids and caches kept from frame to frame, the raster pass over both
// lists, and the frame's terrain timings, counters and skyline profile.
//
// Main thread only; every kept item is thread-local and the stage is not
// re-entrant.

#include <cstdint>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/view3d/layer_presentation.h"
#include "client/view3d/ring_block_set.h"
#include "client/view3d/terrain_patch_shader.h"
#include "client/view3d/terrain_settings.h"

namespace tavu::view3d {

class Renderer;

class RenderPool;

// The diagnostics switches and the variant depth mode: read once and kept.
struct TerrainStageSwitches {
  bool skyline_diag = false;
  bool ring_diag = false;
  VariantDepthMode variant = VariantDepthMode::Horizontal;
  bool operator==(const TerrainStageSwitches&) const = default;
};
// The values this process and thread keep.
TerrainStageSwitches kept_terrain_stage_switches();
// The same rules over a given environment.
TerrainStageSwitches read_terrain_stage_switches(const support::EnvLookup& lookup);

struct TerrainPhaseInput {
  const assets::CanonicalWorld* world = nullptr;  // none: nothing is drawn
  bool rivers_present = false;                    // the world's river lines loaded and not empty
  ViewProjection view;
  ViewportRect viewport;
  RenderPool* pool = nullptr;  // none: the pass runs on the calling thread alone
};

// The thread's kept terrain state.
struct TerrainStageCache {
  StampBuffer skyline_cache;
  RingBlockSet blocks;
  BlockStitchCache stitches;
  StridedPatchGrid coarse;
  StridedPatchGrid distant;
  TerrainCellPatches cells;
  float skyline_depth_limit = 0;  // +infinity until ring diagnostics set it
  TerrainStageCache();
};
TerrainStageCache& terrain_stage_cache();
// Drops everything the thread keeps (a new world series in tests and tools).
void reset_terrain_stage_cache();

// `ground_fill` is the frame's sky ground, which the terrain fog fades towards.
PresentResult render_terrain_phase(Renderer& renderer, const TerrainPhaseInput& input, ui2d::Canvas2D& canvas,
                                   OverlayTextureCache& cache, const TerrainSettings& terrain,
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

PresentResult render_terrain_world_stage(Renderer& renderer, ui2d::Canvas2D& canvas, OverlayTextureCache& cache,
                                         const TerrainStageFrame& frame, std::vector<ScreenTriangle>& list);
// Fills the terrain draw list and the distant-visual list.
void render_terrain_stage(const TerrainStageFrame& frame, const SkylineSmoothSettings& smoothing,
                          const DistantVisualSettings& distant, std::vector<ScreenTriangle>& list,
                          std::vector<ScreenTriangle>& distant_list);

}  // namespace tavu::view3d
