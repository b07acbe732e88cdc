// The terrain phase of the takeoff and river low-pass scenes at 640 x 480
// and 1920 x 1440: warm frames from a steady camera, the cold first frame,
// and the brute-force reference ("brute_force"): every cell patch within the
// ring-1 radius in row order, shaded as kind 0 with the same ring frame and
// drawn by the same raster pass. Counters give the list lengths, pixels
// tested and written, and the stage's step times per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/view3d_common/view3d_bench.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/terrain/terrain_distant_layer.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/terrain_scenes.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;

// A scene together with the settings read from its own environment list, so the two cannot drift
// apart.
struct Scene {
  testing::TerrainScene scene;
  ViewSettings settings;
};

// Aborts when the scene cannot be made, so callers need no error path.
Scene load(const std::string& name, std::uint32_t w, std::uint32_t h) {
  auto scene = testing::terrain_scene(name, w, h);
  if (!scene) std::abort();
  // The scene is copied, not moved: the second initialiser runs after the first and still reads
  // scene->env.
  return {*scene, read_view_settings(testing_env::lookup_of(scene->env))};
}

// Clears what the previous frame left in the renderer and sizes the layer and depth for this one.
// It also turns single-layer mode on, and the caller has to turn it off again once the terrain is
// drawn, as both callers here do.
void begin_frame(Renderer& renderer, std::uint32_t w, std::uint32_t h) {
  renderer.stats() = RenderStats{};
  renderer.skyline_samples().clear();
  renderer.reset_frame_layer(w, h);
  renderer.set_single_layer(true);
  renderer.reset_frame_depth(w, h);
}

using bench::ms;

// Publishes the figures of the one frame it is given, not an average over the iterations. The
// benchmarks pass their last frame.
void report(benchmark::State& state, const RenderStats& s) {
  using benchmark::Counter;
  state.counters["base_items"] = s.terrain_projected;
  state.counters["distant_items"] = s.terrain_distant_visual_projected;
  state.counters["pixel_tests"] = s.terrain_depth_pixel_tests();
  state.counters["pixel_writes"] = s.terrain_depth_pixel_writes();
  state.counters["build_ms"] = ms(s.terrain_build_ms);
  state.counters["ring1_ms"] = ms(s.terrain_ring1_build_ms);
  state.counters["raster_ms"] = ms(s.terrain_raster_ms);
  state.counters["base_raster_ms"] = ms(s.terrain_base_raster_ms);
}

// Draws one terrain frame and returns its statistics by value, so the result survives the reset at
// the start of the next frame. Whether the frame is warm or cold depends on the caches passed in.
// A null pool leaves the work on the calling thread, and a failed phase aborts.
RenderStats terrain_frame(Renderer& renderer, TerrainCaches& caches, const Scene& s, ui2d::Canvas2D& canvas,
                          OverlayTextureCache& cache, RenderPool* pool = nullptr) {
  const ViewProjection& v = s.scene.view;
  begin_frame(renderer, v.viewport_width, v.viewport_height);
  renderer.set_phase(static_cast<std::uint8_t>(RenderPhase::Terrain));
  const TerrainPhaseInput input{s.scene.world, s.scene.rivers_present, v, v.viewport(), pool};
  if (!render_terrain_phase(renderer, caches, input, canvas, cache, s.settings.terrain, s.settings.terrain_switches,
                            s.settings.sky.ground_fill))
    std::abort();
  renderer.set_single_layer(false);
  return renderer.stats();
}

// Renderer and caches live across the loop and the view does not move, so the timed frames find
// what the untimed first one built.
void BM_terrain_phase(benchmark::State& state, const std::string& name, std::uint32_t w, std::uint32_t h) {
  const Scene s = load(name, w, h);
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  Renderer renderer;
  TerrainCaches caches;
  terrain_frame(renderer, caches, s, canvas, cache);  // warms the grids, the block set and the stitch cache
  RenderStats last;
  for (auto _ : state) last = terrain_frame(renderer, caches, s, canvas, cache);
  report(state, last);
}

// The first frame of a view, its grids and blocks built from nothing: on the
// calling thread alone, or (pooled) on the renderer's pool as the client
// draws it.
void BM_terrain_phase_cold(benchmark::State& state, const std::string& name, std::uint32_t w, std::uint32_t h,
                           bool pooled) {
  const Scene s = load(name, w, h);
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  Renderer renderer;
  RenderPool* pool = pooled ? &bench::bench_render_pool() : nullptr;
  RenderStats last;
  for (auto _ : state) {
    state.PauseTiming();
    // Must be new in each iteration, or the second one would already be warm. The timer is paused
    // so that setting up the empty caches is not measured.
    TerrainCaches caches;
    state.ResumeTiming();
    last = terrain_frame(renderer, caches, s, canvas, cache, pool);
  }
  report(state, last);
}

// Every cell patch within the ring-1 radius, row order, kind 0, the same
// ring frame and raster pass; no rings, caches or stitching.
void BM_terrain_brute_force(benchmark::State& state, const std::string& name, std::uint32_t w, std::uint32_t h) {
  const Scene s = load(name, w, h);
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const assets::CanonicalWorld& world = *s.scene.world;
  const ViewProjection& view = s.scene.view;
  TerrainCellPatches cells;
  // Built before the loop, so the timed part is the shading and raster work, without the cost of
  // building patches.
  build_terrain_cell_patches(cells, world, s.settings.terrain.visual_height_scale);
  const TerrainRingSettings& settings = s.settings.terrain.ring;
  const TerrainRingFrame ring = ring_frame_from_settings(settings, world.terrain_grid.cell_size_mm);
  const SkylineSmoothSettings smoothing = skyline_smooth_for_view(s.settings.terrain.skyline, view, true);
  StampBuffer stamps;
  const TerrainDrawContext draw{stamps, smoothing};
  std::vector<ScreenTriangle> list;
  TerrainDrawScratch scratch;
  TerrainRasterState raster;
  const auto& g = world.terrain_grid;
  const float cell = static_cast<float>(g.cell_size_mm);
  RenderStats last;
  Renderer renderer;
  for (auto _ : state) {
    begin_frame(renderer, w, h);
    renderer.set_phase(static_cast<std::uint8_t>(RenderPhase::Terrain));
    // Clearing keeps the vector's capacity, so later frames can append without growing it again.
    list.clear();
    // Marks from the previous frame must not carry over into this one, so the buffer is reset to
    // the grid's size before shading.
    reset_stamp_buffer(stamps, g.width, g.height);
    TerrainShadeTarget target{&list,
                              &world,
                              s.scene.rivers_present,
                              &view,
                              &view,
                              &draw,
                              false,
                              VariantDepthMode::Horizontal,
                              s.settings.terrain,
                              s.settings.sky.ground_fill};
    target.scratch = &scratch;
    const std::uint8_t river_mode = s.settings.terrain.river_mode;
    // The last row and column start no cell: a grid 5 wide has cells 0 to 3. Writing r + 1 <
    // height, not r < height - 1, also keeps an empty grid from wrapping the unsigned bound.
    for (std::uint64_t r = 0; r + 1 < g.height; ++r) {
      for (std::uint64_t c = 0; c + 1 < g.width; ++c) {
        // World position of the cell's centre. With a cell of 1000 and a bias of 2000, column 3
        // gives 3000 - 2000 + 500 = 1500.
        const float cx = static_cast<float>(c) * cell - static_cast<float>(g.world_x_bias_mm) + cell / 2.0f;
        const float cy = static_cast<float>(r) * cell - static_cast<float>(g.world_y_bias_mm) + cell / 2.0f;
        const float dx = cx - view.eye[0], dy = cy - view.eye[1];
        // Distance is horizontal only, the eye's height plays no part. A centre exactly on the
        // radius is kept.
        if (std::sqrt(dx * dx + dy * dy) > ring.ring1_radius) continue;
        const TerrainPatch* p = cells.find(c, r);
        // Some cells may have no patch; they are skipped.
        if (p == nullptr) continue;
        shade_terrain_patch(renderer.stats(), target, *p,
                            {c, r, river_mode, ring.ring1_radius, 0.0f, 0, &ring, nullptr});
      }
    }
    TerrainRasterLists lists;
    // Assigned after the loops, when the triangle list is complete and no longer growing.
    lists.base = list;
    if (s.settings.terrain.horizon_clip) lists.clip = terrain_horizon_clip(view, s.settings.terrain);
    // The callback receives the depth buffer and the layer to draw into, and its result comes back
    // through the call to be checked below.
    const auto result = with_depth_scratch(renderer, w, h, [&](std::span<float> depth, PixelLayer& layer) {
      return run_terrain_raster_pass(renderer, raster, layer, w, h, lists, view.viewport(), depth, canvas, cache,
                                     s.settings.terrain.skyline_edge_blend);
    });
    if (!result) std::abort();
    renderer.set_single_layer(false);
    last = renderer.stats();
    // Overrides the count in the copied statistics, so base_items reports the length of the list
    // drawn here.
    last.terrain_projected = static_cast<std::uint32_t>(list.size());
  }
  report(state, last);
}

// Registers 16 benchmarks: two scenes at two sizes, each with a warm, a brute-force and two cold
// variants. The arguments are stored by value until the run; the scene names are string literals,
// so their pointers stay valid.
void register_all() {
  for (const char* name : {"terrain_takeoff", "terrain_river_low_pass"}) {
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{640, 480}, {1920, 1440}}) {
      const std::string suffix = std::string("/") + name + "/" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(("terrain_phase" + suffix).c_str(), BM_terrain_phase, name, w, h)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("terrain_brute_force" + suffix).c_str(), BM_terrain_brute_force, name, w, h)
          ->Unit(benchmark::kMillisecond);
      for (const bool pooled : {false, true}) {
        // The iteration count is fixed at 3 because a cold frame rebuilds its grids and blocks,
        // which would make a count chosen by the library slow to run.
        benchmark::RegisterBenchmark(((pooled ? "terrain_phase_cold_pooled" : "terrain_phase_cold") + suffix).c_str(),
                                     BM_terrain_phase_cold, name, w, h, pooled)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
      }
    }
  }
}

// The comma expression discards the void call and yields true, which lets registration run during
// static initialisation, before main.
const bool registered = (register_all(), true);

}  // namespace
