// The with-world sky pass (banded sky runs, ground spans, haze) at 640x480
// and 1920x1440, level and rolled 30 degrees, beside a reference that
// evaluates each pixel's exact sky or ground colour into the same layer.
// Also the full rebuild of the terrain patch grids on the built-in world at
// the default settings (cell patches, coarse ring grid, distant grid): the
// cost of a frame in which the world or the height scale changes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/world_loader.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "client/view3d/sky/sky_pass.h"

namespace {

using namespace tavu::view3d;

// Builds a view pitched up by 0.05 radians (about 2.9 degrees) and then rolled about its forward
// axis. r0 and u0 are the unrolled right and up vectors, perpendicular and of unit length, and the
// rotation keeps them so.
ViewProjection camera(std::uint32_t width, std::uint32_t height, float roll_deg) {
  const float p = 0.05f, r = roll_deg * 3.14159265f / 180.0f;
  const Vec3 f{std::cos(p), 0, std::sin(p)}, r0{0, -1, 0}, u0{-std::sin(p), 0, std::cos(p)};
  ViewProjection v;
  v.viewport_width = width;
  v.viewport_height = height;
  v.eye = {0, 0, 400000};
  v.forward = f;
  // The y terms leave out u0 because u0[1] is zero. At 30 degrees this gives about (-0.025,
  // -0.866, 0.499).
  v.right = {r0[0] * std::cos(r) + u0[0] * std::sin(r), r0[1] * std::cos(r), r0[2] * std::cos(r) + u0[2] * std::sin(r)};
  v.up = {u0[0] * std::cos(r) - r0[0] * std::sin(r), -r0[1] * std::sin(r), u0[2] * std::cos(r) - r0[2] * std::sin(r)};
  v.focal_x = static_cast<float>(width) / 640.0f * 350.0f;
  v.focal_y = static_cast<float>(height) / 480.0f * 317.0f;
  return v;
}

// Must stay above kTerrain, whose initialiser calls it; constants in a file initialise in order.
const tavu::support::EnvLookup kNoEnv = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
const tavu::view3d::TerrainSettings kTerrain = tavu::view3d::read_terrain_settings(kNoEnv);

void BM_SkyPass(benchmark::State& state) {
  // The height relies on width being initialised earlier in the same declaration: 640 gives 480
  // and 1920 gives 1440.
  const auto width = static_cast<std::uint32_t>(state.range(0)), height = width * 3 / 4;
  const ViewProjection view = camera(width, height, static_cast<float>(state.range(1)));
  const ViewportRect vp = view.viewport();
  const HorizonPlane plane = horizon_plane(view);
  const SkyTable table = sky_colour_table(nullptr);
  PixelLayer layer;
  size_layer(layer, width, height);
  RenderStats stats;
  for (auto _ : state) {
    // Cleared per iteration so the counts describe one frame instead of growing with the iteration
    // count.
    stats = RenderStats{};
    fast_horizon_sky_pass(stats, layer, table, plane, vp, true);
    fill_sky_ground_rows(stats, layer, plane, vp, GroundFillSettings{});
    draw_horizon_haze_bands(stats, layer, nullptr, view, plane, vp);
    // Keeps the compiler from treating the layer's pixels as unused and dropping the writes.
    benchmark::DoNotOptimize(layer.pixels.data());
  }
  // One item is one pixel. Casting the iteration count first keeps the whole product in 64 bits;
  // at 1920x1440, 32 unsigned bits would overflow after 1553 iterations.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}

void BM_SkyPassReferencePerPixel(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0)), height = width * 3 / 4;
  const ViewProjection view = camera(width, height, static_cast<float>(state.range(1)));
  const ViewportRect vp = view.viewport();
  const HorizonPlane plane = horizon_plane(view);
  const SkyTable table = sky_colour_table(nullptr);
  const GroundFillSettings knobs;
  PixelLayer layer;
  size_layer(layer, width, height);
  for (auto _ : state) {
    // Computed inside the loop so that its cost counts towards the reference frame.
    const float m = sky_gradient_scale(plane, vp);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint32_t* row = layer.pixels.data() + std::size_t{y} * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        const float v = plane.at(static_cast<float>(x), static_cast<float>(y));
        // The sign of the plane value picks the side: above zero is sky, while zero, the horizon
        // itself, is ground.
        row[x] = v > 0.0f ? exact_sky_colour(table, v, m) : horizon_ground_row_color(plane, y, x, x, knobs);
      }
    }
    benchmark::DoNotOptimize(layer.pixels.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}

// Loaded on the first call and then shared. The callers fetch it before their timed loops, so
// loading is not measured.
const tavu::assets::CanonicalWorld& builtin_world() {
  static const tavu::assets::CanonicalWorld world = [] {
    const auto source = tavu::assets::embedded_release_bundle_source();
    auto loaded = tavu::assets::load_canonical_world(source);
    // Two things can go wrong, a failed load and a load that yields no world; both abort, since
    // there would be nothing to measure.
    if (!loaded || !loaded->has_value()) std::abort();
    tavu::assets::CanonicalWorld w = std::move(**loaded);
    auto contract = tavu::assets::load_world_scale_contract(source);
    // The contract is optional: if it fails to load or is absent, a null pointer is passed. This
    // step changes the world, so it has to happen before the world is returned into the const
    // static.
    tavu::assets::rebuild_flatten_zones(w, contract && *contract ? &**contract : nullptr);
    return w;
  }();
  return world;
}

void BM_BuildCellPatches(benchmark::State& state) {
  const auto& world = builtin_world();
  for (auto _ : state) {
    // A fresh object per iteration makes this a full build with its allocations, not a refill of
    // existing storage.
    TerrainCellPatches cells;
    build_terrain_cell_patches(cells, world, kTerrain.visual_height_scale);
    benchmark::DoNotOptimize(cells.blocks.data());
  }
}

// kind 0: coarse ring grid (ring stride, half-stride filter, water test);
// kind 1: distant grid (its stride, filter and envelope radius).
void BM_BuildStridedGrid(benchmark::State& state) {
  const auto& world = builtin_world();
  const TerrainRingSettings& ring = kTerrain.ring;
  const DistantVisualSettings& distant = kTerrain.distant;
  for (auto _ : state) {
    StridedPatchGrid grid;
    // New for each iteration, so neither kind of grid can reuse patches from the previous round.
    if (state.range(0) == 0) {
      build_strided_patch_grid(grid, world, ring.stride, ring.stride / 2, 0, false, true, ring.water_fraction_min,
                               kTerrain.visual_height_scale);
    } else {
      build_strided_patch_grid(grid, world, distant.stride, distant.filter_radius, distant.envelope_radius, true, false,
                               0.0f, kTerrain.visual_height_scale);
    }
    benchmark::DoNotOptimize(grid.patches.data());
  }
}

BENCHMARK(BM_BuildCellPatches)->Unit(benchmark::kMillisecond);
// The argument reaches the function as range(0): 0 selects the ring grid, 1 the distant grid.
BENCHMARK(BM_BuildStridedGrid)->ArgName("distant")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argument order must match the reads in the function, width as range(0) and roll as range(1).
// Keep the list equal to the reference's below, or the results no longer pair up.
BENCHMARK(BM_SkyPass)->ArgNames({"width", "roll"})->Args({640, 0})->Args({640, 30})->Args({1920, 0})->Args({1920, 30});
BENCHMARK(BM_SkyPassReferencePerPixel)
    ->ArgNames({"width", "roll"})
    ->Args({640, 0})
    ->Args({640, 30})
    ->Args({1920, 0})
    ->Args({1920, 30});

}  // namespace

BENCHMARK_MAIN();
