/*
 * Draws the terrain of one frame in two steps: it fills lists of screen triangles, then rasterises
 * them with depth. render_terrain_phase picks a radius, finds the window of cells around the eye
 * and hands a frame record to render_terrain_world_stage, which calls render_terrain_stage for the
 * lists and runs the raster pass over them. Ring mode and plain mode share the cell patches but
 * differ in what they draw beyond them. Grids, cells, stitches and scratch buffers live in
 * TerrainCaches and are changed as the frame goes, so two frames must not use one object at once.
 * warm_terrain_caches does the same builds ahead of time.
 */
#include "client/view3d/terrain/terrain_stage.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "assets/canonical_world.h"
#include "assets/terrain_queries.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/terrain/terrain_coarse_ring.h"
#include "client/view3d/terrain/terrain_distant_layer.h"
#include "client/view3d/terrain/terrain_fine_cells.h"
#include "client/view3d/terrain/terrain_fog.h"
#include "client/view3d/terrain/terrain_raster_pass.h"

namespace tavu::view3d {
namespace {

// Keeps the column and row bounds and drops the window's radii, which the cell builder does not
// take.
CellRange cell_range(const TerrainViewWindow& w) { return {w.first_column, w.last_column, w.first_row, w.last_row}; }

// The whole-world grids, built once per world and settings and kept.
void build_coarse_grid(StridedPatchGrid& grid, const assets::CanonicalWorld& world, const TerrainRingSettings& ring,
                       float visual_height_scale, RenderPool* pool) {
  // The settings reader keeps the stride at 2 or more, but a record filled in by hand can hold 0.
  // The filter radius follows as half the stride, rounded down: 4 gives 2, 1 gives 0.
  const std::uint64_t stride = std::max<std::uint64_t>(ring.stride, 1);
  build_strided_patch_grid(grid, world, stride, stride / 2, 0, false, true, ring.water_fraction_min,
                           visual_height_scale, pool);
}

void build_distant_grid(StridedPatchGrid& grid, const assets::CanonicalWorld& world,
                        const DistantVisualSettings& distant, float visual_height_scale, RenderPool* pool) {
  // Here the filter and envelope radii come from the settings, while the coarse grid derives the
  // first and passes 0 for the second.
  build_strided_patch_grid(grid, world, distant.stride, distant.filter_radius, distant.envelope_radius, true, false,
                           0.0f, visual_height_scale, pool);
}

}  // namespace

TerrainStageSwitches read_terrain_stage_switches(const support::EnvLookup& lookup) {
  return {env_present(lookup, "TAVU_TERRAIN_SKYLINE_DIAG"), env_present(lookup, "TAVU_TERRAIN_RING_DIAG"),
          read_variant_depth_mode(lookup)};
}

// Infinity means no depth limit for the skyline measurement until a ring-mode frame with ring
// diagnostics sets one.
TerrainCaches::TerrainCaches() : skyline_depth_limit(kInfinity) {}

void warm_terrain_caches(TerrainCaches& caches, const assets::CanonicalWorld& world, const TerrainSettings& terrain,
                         const std::optional<Vec3>& eye, RenderPool* pool) {
  // Follows the branches of render_terrain_stage and calls the same helpers with the same
  // settings. If the two drift apart, the first frame finds other keys and builds again.
  if (terrain.ring.ring_mode) {
    build_coarse_grid(caches.coarse, world, terrain.ring, terrain.visual_height_scale, pool);
  } else if (terrain.distant.enabled) {
    build_distant_grid(caches.distant, world, terrain.distant, terrain.visual_height_scale, pool);
  }
  if (!eye) return;
  // The cells of the frame's window and, in ring mode, of the ring-1 reach,
  // as the stage builds them.
  ViewProjection view;
  // The eye is enough: the phase radius reads no other part of the view, and the window is given
  // just the eye's x and y.
  view.eye = *eye;
  const auto window =
      terrain_view_window(world, view.eye[0], view.eye[1], terrain_phase_radius(world, view, terrain), terrain);
  if (!window) return;
  // The cell patches are prepared for this world and height scale before blocks are added to them,
  // in the same order as in the stage.
  prepare_terrain_cell_patches(caches.cells, world, terrain.visual_height_scale);
  build_terrain_cell_blocks(caches.cells, world, cell_range(*window), pool);
  if (!terrain.ring.ring_mode) return;
  const TerrainRingFrame ring = ring_frame_from_settings(terrain.ring, world.terrain_grid.cell_size_mm);
  // The ring-1 reach is a second, separate window around the same eye. It can be empty, and then
  // there is nothing more to build.
  if (const auto reach = terrain_view_window(world, view.eye[0], view.eye[1], ring.ring1_radius, terrain)) {
    build_terrain_cell_blocks(caches.cells, world, cell_range(*reach), pool);
  }
}

float terrain_visible_radius(const assets::CanonicalWorld& world, const ViewProjection& view,
                             const TerrainVisibleRadiusSettings& s) {
  const float ground = assets::terrain_height_flattened(world, view.eye[0], view.eye[1]).height;
  // Height above the ground below the eye, not above zero; an eye under the surface counts as
  // height 0.
  const float h = fmax_ign(view.eye[2] - ground, 0.0f);
  if (h <= 120000.0f) return s.min_radius;
  if (h >= s.max_agl) return s.max_radius;
  // With the defaults, an eye 360000 mm up gives t = 240000 / 480000 = 0.5 and a radius of 2880000
  // + 1440000 * 0.5 = 3600000 mm.
  float t = fclamp((h - 120000.0f) / (s.max_agl - 120000.0f), 0.0f, 1.0f);
  // NaN compares false, so it would pass both early returns above; it is turned into the minimum
  // radius here.
  if (std::isnan(t)) t = 0.0f;
  return s.min_radius + (s.max_radius - s.min_radius) * t;
}

float terrain_phase_radius(const assets::CanonicalWorld& world, const ViewProjection& view,
                           const TerrainSettings& terrain) {
  const TerrainRingSettings& settings = terrain.ring;
  if (settings.ring_mode) {
    const float cell = static_cast<float>(std::max(world.terrain_grid.cell_size_mm, 1));
    // Widens ring 0 by two coarse patches, so the window reaches past the ring's edge. With stride
    // 4 and cells of 1000 mm it adds 8000 mm to the ring-0 radius.
    return settings.ring0_radius + 2.0f * static_cast<float>(settings.stride) * cell;
  }
  return terrain_visible_radius(world, view, terrain.visible_radius);
}

PresentResult render_terrain_phase(Renderer& renderer, TerrainCaches& caches, const TerrainPhaseInput& input,
                                   ui2d::Canvas2D& canvas, OverlayTextureCache& cache, const TerrainSettings& terrain,
                                   const TerrainStageSwitches& switches, const GroundFillSettings& ground_fill) {
  if (input.world == nullptr) return {};
  const assets::CanonicalWorld& world = *input.world;
  const float radius = terrain_phase_radius(world, input.view, terrain);
  const auto window = terrain_view_window(world, input.view.eye[0], input.view.eye[1], radius, terrain);
  // No window means no terrain to draw, and the caller gets the same empty result as without a
  // world.
  if (!window) return {};
  // The ring settings and river mode go in twice, on their own and inside the terrain record. The
  // stage reads those two from their own fields, so a caller that builds a frame by hand must keep
  // both copies in step.
  TerrainStageFrame frame{input.world, input.rivers_present, input.view,   input.viewport,
                          *window,     terrain.river_mode,   terrain.ring, switches,
                          terrain,     ground_fill,          input.pool};
  // The triangle list comes from the renderer's scratch, so it is used inside this callback and
  // not kept.
  return with_terrain_scratch_stage(renderer, [&](std::vector<ScreenTriangle>& list) {
    return render_terrain_world_stage(renderer, caches, canvas, cache, frame, list);
  });
}

PresentResult render_terrain_world_stage(Renderer& renderer, TerrainCaches& caches, ui2d::Canvas2D& canvas,
                                         OverlayTextureCache& cache, const TerrainStageFrame& frame,
                                         std::vector<ScreenTriangle>& list) {
  const MonoInstant first_start = mono_now();
  const MonoInstant second_start = mono_now();
  const DistantVisualSettings& distant = frame.terrain.distant;
  // The smoothing is settled once per frame here; in ring mode it arrives at the drawers switched
  // off.
  const SkylineSmoothSettings smoothing =
      skyline_smooth_for_view(frame.terrain.skyline, frame.view, frame.ring.ring_mode);
  const float cell = static_cast<float>(std::max(frame.world->terrain_grid.cell_size_mm, 1));
  if (frame.switches.skyline_diag) {
    record_terrain_view_stats(renderer.stats(), frame.world, frame.view, frame.window.radius, frame.window.solid_radius,
                              cell, 0, frame.terrain.horizon_clip);
  }
  // The distant layer gets a list of its own, because the raster pass takes it apart from the base
  // terrain.
  std::vector<ScreenTriangle> distant_list;
  render_terrain_stage(renderer.stats(), caches, frame, smoothing, distant, list, distant_list);
  const TimeSpan cell_build = span_since(second_start);
  record_terrain_stage_time(renderer.stats(), first_start, mono_now(), cell_build, core::clamp_u32(list.size()),
                            core::clamp_u32(distant_list.size()));

  const MonoInstant raster_start = mono_now();
  TerrainRasterLists lists;
  lists.distant = distant_list;
  lists.base = list;
  // Without the horizon clip this field stays at its default instead of being given a plane with a
  // zero margin.
  if (frame.terrain.horizon_clip) lists.clip = terrain_horizon_clip(frame.view, frame.terrain);
  lists.skyline_diag = frame.switches.skyline_diag;
  lists.pool = frame.pool;
  const std::uint32_t width = frame.viewport.width, height = frame.viewport.height;
  // Both triangle lists must outlive this call, since the pass reads them through the lists
  // record.
  PresentResult result = with_depth_scratch(renderer, width, height, [&](std::span<float> depth, PixelLayer& layer) {
    return run_terrain_raster_pass(renderer, caches.raster, layer, width, height, lists, frame.viewport, depth, canvas,
                                   cache, frame.terrain.skyline_edge_blend);
  });
  // The clock started before the depth scratch was requested, so this time includes getting that
  // scratch.
  add_time(renderer.stats(), &RenderStats::terrain_raster_ms, span_since(raster_start));

  // Comes after the raster pass, because it measures the depth that pass has left behind.
  if (frame.switches.ring_diag && width >= 32 && height >= 1) {
    // The hold covers the whole time renderer.depth() is read. If it is not granted, this frame's
    // measurement is skipped and the kept profile stays as it was.
    if (auto hold = renderer.hold_shared(ScratchBuffer::DepthScratch)) {
      SkylineProfile profile;
      // Every entry starts at -1, so one the measurement leaves alone cannot pass for a row.
      profile.fill(-1);
      std::uint32_t holes = 0;
      measure_skyline_profile(renderer.depth(), width, height, profile, holes, caches.skyline_depth_limit);
      track_skyline_profile_change(renderer.stats(), caches.skyline_profile, profile, frame.view.forward, width, height,
                                   holes);
    }
  }
  return result;
}

void render_terrain_stage(RenderStats& stats, TerrainCaches& cache, const TerrainStageFrame& frame,
                          const SkylineSmoothSettings& smoothing, const DistantVisualSettings& distant,
                          std::vector<ScreenTriangle>& list, std::vector<ScreenTriangle>& distant_list) {
  const assets::CanonicalWorld& world = *frame.world;
  const assets::TerrainGrid& g = world.terrain_grid;
  // The caches remember the world last reported, so the same refused grid need not be reported
  // every frame.
  report_refused_terrain_grid(world, cache.refused_world);
  // The drawer that smooths the skyline keeps its samples in its own scratch.
  const TerrainDrawContext draw{cache.draw.skyline, smoothing};
  // A copy of the view that takes the frame's viewport. The drawers receive both, and frame.view
  // itself stays unchanged.
  ViewProjection target = frame.view;
  target.viewport_x = frame.viewport.x;
  target.viewport_y = frame.viewport.y;
  target.viewport_width = frame.viewport.width;
  target.viewport_height = frame.viewport.height;
  // Holds pointers to locals of this function, such as the target view and the draw context, so it
  // must not outlive the call.
  TerrainShadeTarget shade{&list,
                           &world,
                           frame.rivers_present,
                           &frame.view,
                           &target,
                           &draw,
                           frame.switches.skyline_diag,
                           frame.switches.variant,
                           frame.terrain,
                           frame.ground_fill};
  shade.scratch = &cache.draw;
  // The fog is begun once per frame, before any drawer can use it through the shade target.
  cache.draw.fog->begin();
  shade.fog = cache.draw.fog.get();
  cache.chunks.pool = frame.pool;
  shade.chunks = &cache.chunks;

  if (frame.ring.ring_mode) {
    const TerrainRingFrame ring = ring_frame_from_settings(frame.ring, g.cell_size_mm);
    // With fog_max at 1 the skyline is measured no deeper than the rings' outer radius; below 1
    // there is no limit. The value stays in the caches, where render_terrain_world_stage reads it
    // after the raster pass.
    if (frame.switches.ring_diag) cache.skyline_depth_limit = ring.fog_max < 1.0f ? kInfinity : ring.outer_radius;
    const MonoInstant ring_start = mono_now();
    // Updates the kept set of ring-0 blocks and returns what entered and left; the counters and
    // the stitch clean-up below both depend on that difference.
    const RingBlockChanges changes = collect_visible_terrain_blocks(cache.blocks, world, frame.view, ring);
    add_count(stats, &RenderStats::ring_fine_adds, changes.entered.size());
    add_count(stats, &RenderStats::ring_fine_removes, changes.left.size());
    build_coarse_grid(cache.coarse, world, frame.ring, frame.terrain.visual_height_scale, frame.pool);
    // The fine cells reach no further than the ring-1 window and the frame's own.
    prepare_terrain_cell_patches(cache.cells, world, frame.terrain.visual_height_scale);
    build_terrain_cell_blocks(cache.cells, world, cell_range(frame.window), frame.pool);
    if (const auto reach =
            terrain_view_window(world, frame.view.eye[0], frame.view.eye[1], ring.ring1_radius, frame.terrain)) {
      build_terrain_cell_blocks(cache.cells, world, cell_range(*reach), frame.pool);
    }
    // A block that changes rings makes the stitches around it stale. Both lists are dropped before
    // draw_terrain_patches reads the stitch cache; otherwise edges made for the old neighbours
    // could be drawn.
    for (const BlockCoord& b : changes.entered) invalidate_block_stitch_entries(cache.stitches, b.column, b.row);
    for (const BlockCoord& b : changes.left) invalidate_block_stitch_entries(cache.stitches, b.column, b.row);
    draw_terrain_patches(stats, shade, cache.coarse, cache.cells, cache.stitches, ring, cache.blocks, frame.river_mode);
    // Covers the grid and cell builds as well as the ring-1 drawing, but not the ring-0 cells
    // drawn next.
    add_time(stats, &RenderStats::terrain_ring1_build_ms, span_since(ring_start));
    // Tells the cell drawer about the coarse grid and the block set, so the block set has to be up
    // to date by now.
    const TerrainRingContext context{&cache.coarse, &cache.blocks, &ring};
    draw_terrain_patch_grid(stats, shade, frame.window, cache.cells, frame.river_mode, &context);
  } else {
    if (distant.enabled) {
      const MonoInstant distant_start = mono_now();
      build_distant_grid(cache.distant, world, distant, frame.terrain.visual_height_scale, frame.pool);
      // A shallow copy: only the list differs, while scratch, fog and chunks are shared with the
      // base terrain. The two drawers therefore have to run one after the other.
      TerrainShadeTarget far = shade;
      far.list = &distant_list;
      draw_distant_visual_patches(stats, far, frame.window, cache.distant, distant);
      add_time(stats, &RenderStats::terrain_distant_visual_build_ms, span_since(distant_start));
    }
    prepare_terrain_cell_patches(cache.cells, world, frame.terrain.visual_height_scale);
    build_terrain_cell_blocks(cache.cells, world, cell_range(frame.window), frame.pool);
    // No ring context in plain mode. The last argument tells the drawer whether the cells stand
    // alone, without a distant layer behind them.
    draw_terrain_patch_grid(stats, shade, frame.window, cache.cells, frame.river_mode, nullptr, !distant.enabled);
  }
}

}  // namespace tavu::view3d
