// Extreme worlds and cameras: cell sizes at 0, 1 and the i32 limit, biases
// and heights at the i32 limits, short planes, no palette, a camera at
// +-3e38 mm or with no forward vector, a visual height scale of 1e30, and a
// grid over the size cap. Everything gives empty lists or finite values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/skyline_smoothing.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_emission.h"
#include "client/view3d/terrain/terrain_fog.h"
#include "client/view3d/terrain/terrain_frame.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "tests/view3d/support/terrain_fixtures.h"
#include "tests/view3d/support/terrain_scenes.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Feeds degenerate worlds and cameras through the terrain builders, height queries, view window,
// skyline smoothing, per-triangle functions and sky passes. The first test builds a list of
// worlds, then runs each through the whole chain at two height scales, with fresh grids and a
// fresh cache per world. The camera and sky tests do the same per camera or viewport, painting
// several passes onto one shared layer. The last test checks the size cap, and its stderr capture
// must begin before the first builder call because the final comparison covers everything printed
// after that.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// isfinite is false for NaN and for both infinities, so one bad component rejects the whole
// vector.
bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Patches not marked valid are skipped, so nothing is required of their vertices. A failed ASSERT
// returns from this helper only; the calling test carries on with its next check.
void expect_finite_patches(const std::vector<TerrainPatch>& patches, const std::string& label) {
  for (const TerrainPatch& p : patches) {
    if (!p.valid) continue;
    for (const Vec3& v : p.vertices) ASSERT_TRUE(finite(v)) << label;
    for (const Vec3& v : p.corners) ASSERT_TRUE(finite(v)) << label;
  }
}

TEST(TerrainExtremeWorlds, BuildersAndQueriesStayFinite) {
  struct Case {
    const char* name;
    assets::CanonicalWorld world;
  };
  // A checkerboard of the two limits: sample (0, 0) is kMax and (1, 0) is kMin. Neighbours differ
  // by 4294967295, so a slope or an interpolation taken in 32-bit signed integers would overflow.
  const auto spikes = [](std::uint32_t c, std::uint32_t r) { return (c + r) % 2 == 0 ? kMax : kMin; };
  std::vector<Case> cases;
  // Each cell size runs with three biases. With a bias of kMax on a kMax spike the sum is
  // 4294967294, twice what an i32 holds.
  for (const std::int32_t cell : {0, 1, 2, kMax}) {
    cases.push_back({"cell", testing::small_world(5, 4, cell, 0, spikes)});
    cases.push_back({"cell, high bias", testing::small_world(5, 4, cell, kMax, spikes)});
    cases.push_back({"cell, low bias", testing::small_world(5, 4, cell, kMin, spikes)});
  }
  cases.push_back({"1 x 1", testing::small_world(1, 1)});
  cases.push_back({"2 x 2 no palette", testing::small_world(2, 2, 1000, 0, spikes, 180, 0)});
  cases.push_back({"empty", testing::small_world(0, 0)});
  // Width and height stay at 9 while the planes shrink to 3, 0 and 7 entries. A full plane has 81
  // samples, so an index checked against the dimensions alone would read past the end, even within
  // the first row of heights.
  auto short_planes = testing::small_world(9, 9, 1000, 0, spikes);
  short_planes.terrain_grid.tri_byte_a.resize(3);
  short_planes.terrain_grid.diagonal_selector.clear();
  short_planes.terrain_grid.height_samples.resize(7);
  cases.push_back({"short planes", std::move(short_planes)});

  const ViewProjection view = testing::sky_camera(2, 10, 640, 480, {0, 0, 1e6f});
  // 2147483647 times 1e30 is about 2.1e39, above the float limit of about 3.4e38, so an unbounded
  // product would become infinite.
  for (const char* scale : {"1", "1e30"}) {
    const TerrainSettings env = testing::terrain_settings_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", scale}});
    for (const Case& c : cases) {
      const std::string label =
          std::string(c.name) + " scale " + scale + " cell " + std::to_string(c.world.terrain_grid.cell_size_mm);
      // The largest world here is 9 samples wide, so a stride of 16 steps over every one of them.
      // Halving the stride for the next argument gives 0, 1 and 8.
      for (const std::uint64_t stride : {1u, 2u, 16u}) {
        StridedPatchGrid grid;
        build_strided_patch_grid(grid, c.world, stride, stride / 2, stride, true, true, 0.95f, env.visual_height_scale);
        expect_finite_patches(grid.patches, label);
        for (const float h : grid.vertex_heights) ASSERT_TRUE(std::isfinite(h)) << label;
        // NaN fails every ordered comparison, so a clamp built from comparisons can let it
        // through, and converting NaN or 3e38 to an integer index is undefined behaviour. Passing
        // -x as the other coordinate probes opposite corners.
        for (const float x : {-3e38f, 0.0f, 3e38f, NAN}) {
          ASSERT_TRUE(std::isfinite(strided_grid_height_at(grid, c.world, x, -x, env.visual_height_scale))) << label;
        }
      }
      TerrainCellPatches cells;
      build_terrain_cell_patches(cells, c.world, env.visual_height_scale);
      expect_finite_patches(flat_cell_patches(cells), label);
      const auto window = terrain_view_window(c.world, 3e38f, -3e38f, 3e38f, env);
      // Cells lie between samples: 5 samples make cells 0 to 3, and 3 + 2 = 5 is the largest sum
      // allowed. Adding 2 on the left avoids width - 2, which would wrap for widths 0 and 1.
      if (window) {
        ASSERT_LE(window->last_column + 2, std::uint64_t{c.world.terrain_grid.width}) << label;
        ASSERT_LE(window->last_row + 2, std::uint64_t{c.world.terrain_grid.height}) << label;
      }
      StampBuffer cache;
      // The buffer takes this world's dimensions before the smoothing calls below, which all share
      // it.
      reset_stamp_buffer(cache, c.world.terrain_grid.width, c.world.terrain_grid.height);
      SkylineSmoothSettings s;
      s.enabled = true;
      s.radius = 16;
      // Set directly rather than from env, so smoothing meets the extreme scale in both passes of
      // the outer loop.
      s.visual_height_scale = 1e30f;
      s.horizon_plane = horizon_plane(view);
      // Indices 1, 1 are already outside the 1 x 1 and empty worlds.
      for (const Vec3 v : {Vec3{0, 0, 0}, Vec3{3e38f, -3e38f, 3e38f}}) {
        ASSERT_TRUE(finite(smooth_skyline_vertex(c.world, view, v, 1, 1, 1e30f, 0, s, cache))) << label;
      }
      // Sample indices far outside the grid (radius 0 reads the sample itself).
      for (const std::uint64_t radius : {0u, 16u}) {
        s.radius = radius;
        // Unsigned addition wraps: UINT64_MAX + 16 is 15, so a neighbour index computed before its
        // bounds check could come back as a small, plausible one.
        const Vec3 out =
            smooth_skyline_vertex(c.world, view, {0, 0, 0}, UINT64_MAX, UINT64_MAX - 3, 1e30f, 1, s, cache);
        ASSERT_TRUE(finite(out)) << label;
      }
    }
  }
}

TEST(TerrainExtremeCameras, PerTriangleFunctionsSurviveFarAndDegenerateCameras) {
  ViewProjection zero = testing::sky_camera(0, 0, 640, 480);
  zero.forward = {0, 0, 0};
  // Subtracting a vertex at -3e38 from a camera at 3e38 gives 6e38, which is infinite in a float,
  // and infinities of opposite sign then add up to NaN.
  std::vector<ViewProjection> cameras = {zero, testing::sky_camera(0, 0, 640, 480, {3e38f, 3e38f, 3e38f}),
                                         testing::sky_camera(30, 45, 640, 480, {-3e38f, -3e38f, -3e38f})};
  ViewProjection flat = testing::sky_camera(0, 0, 640, 480);
  // With zero focal lengths, any step that divides by them to turn a pixel into a ray has a zero
  // divisor.
  flat.focal_x = 0;
  flat.focal_y = 0;
  cameras.push_back(flat);
  // An ordinary triangle, one whose own edges overflow a float, and one with vertices on both
  // sides of x = 0.
  const std::array<Vec3, 3> triangles[] = {
      {{{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}},
      {{{3e38f, 0, 0}, {-3e38f, 3e38f, 0}, {0, -3e38f, 3e38f}}},
      {{{5000, 100, 100}, {-5000, -100, 100}, {5000, -4000, -100}}},
  };
  const assets::CanonicalWorld world = testing::small_world(4, 4);
  for (const ViewProjection& view : cameras) {
    for (const auto& t : triangles) {
      std::vector<ScreenTriangle> items;
      RenderStats stats;
      // The list is new for each triangle. An empty one passes, since the loop below checks only
      // what was emitted.
      emit_terrain_triangle(stats, items, view, view, t, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}, 0xFF808080u, 3);
      for (const ScreenTriangle& item : items) {
        for (const ScreenVertex& v : item.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
      }
      // The results of these four calls are dropped: the test asks that they return, not what they
      // answer. In the fade call the null ring selects the settings-driven fade, and a distance of
      // 3e38 over a reach of 1e7 is a ratio of 3e31.
      triangle_crosses_horizon(view, t);
      triangle_rises_above_horizon(view, t);
      blend_terrain_fog(view, GroundFillSettings{}, t[1], 0xFF102030u, 0.5f);
      terrain_fade_amount(nullptr, 180, 1, 1e7f, 0.5f, 3e38f, t, view,
                          testing::terrain_settings_of(
                              {{"TAVU_TERRAIN_FAR_FADE_MAX", "1"}, {"TAVU_TERRAIN_HORIZON_CROSS_FADE_MIN", "1"}})
                              .fade);
    }
    // The sky pass draws something sensible or nothing, never outside its layer.
    PixelLayer layer;
    size_layer(layer, 640, 480);
    RenderStats stats;
    fast_horizon_sky_pass(stats, layer, sky_colour_table(nullptr), horizon_plane(view), view.viewport(), true);
    fill_sky_ground_rows(stats, layer, horizon_plane(view), view.viewport(), GroundFillSettings{});
    fill_sky_band(stats, layer, sky_colour_table(nullptr), horizon_plane(view), view.viewport());
    fill_ground_gradient_columns(stats, layer, view, view.viewport());
    draw_horizon_haze_bands(stats, layer, &world, view, horizon_plane(view), view.viewport());
    // Pins the layer's size after all five passes; the colours are left open.
    EXPECT_EQ(layer.pixels.size(), 640u * 480u);
  }
}

TEST(TerrainExtremeSky, ZeroSizedAndMismatchedLayersPaintNothingOutside) {
  const ViewProjection view = testing::sky_camera(10, 20, 64, 48);
  // Two rectangles have no area. The other two sit at the i32 limits, where x + width, 2147483647
  // + 64, does not fit an i32.
  for (const ViewportRect vp : {ViewportRect{0, 0, 0, 48}, ViewportRect{0, 0, 64, 0}, ViewportRect{kMax, kMax, 64, 48},
                                ViewportRect{kMin, kMin, 64, 48}}) {
    PixelLayer layer;
    size_layer(layer, vp.width, vp.height);
    RenderStats stats;
    fast_horizon_sky_pass(stats, layer, sky_colour_table(nullptr), horizon_plane(view), vp, true);
    fill_sky_ground_rows(stats, layer, horizon_plane(view), vp, GroundFillSettings{});
    fill_sky_band(stats, layer, sky_colour_table(nullptr), horizon_plane(view), vp);
    fill_ground_gradient_columns(stats, layer, view, vp);
    draw_horizon_haze_bands(stats, layer, nullptr, view, horizon_plane(view), vp);
    // Expects 0 pixels for the first two rectangles and 64 x 48 = 3072 for the others. The product
    // is taken in size_t.
    EXPECT_EQ(layer.pixels.size(), std::size_t{vp.width} * vp.height);
  }
  // A layer smaller than the viewport is written within its bounds only.
  PixelLayer small;
  size_layer(small, 10, 10);
  RenderStats stats;
  fast_horizon_sky_pass(stats, small, sky_colour_table(nullptr), horizon_plane(view), view.viewport(), false);
  fast_horizon_sky_pass(stats, small, sky_colour_table(nullptr), horizon_plane(view), view.viewport(), true);
  EXPECT_EQ(small.pixels.size(), 100u);
}

TEST(TerrainExtremeCap, GridOverTheCapIsRefusedWithOneLine) {
  // 2048 x 1024 is 2097152 cells and is accepted; one more column makes 2098176 and is refused.
  const auto at_cap = testing::small_world(2049, 1025, 1000, 0, {}, 180, 0);  // 2048 x 1024 cells
  EXPECT_TRUE(terrain_grid_allowed(at_cap));
  const auto over = testing::small_world(2050, 1025, 1000, 0, {}, 180, 0);
  ::testing::internal::CaptureStderr();
  StridedPatchGrid grid;
  build_strided_patch_grid(grid, over, 4, 2, 0, false, true, 0.95f, 1.0f);
  TerrainCellPatches cells;
  // Built twice to show that a repeated refusal by the builder prints nothing itself.
  build_terrain_cell_patches(cells, over, 1.0f);
  build_terrain_cell_patches(cells, over, 1.0f);
  // The stage, which keeps the grids, reports the refusal once per world.
  TerrainCaches caches;
  const ViewProjection view = testing::sky_camera(-20.0f, 0, 64, 48, {1000000.0f, 500000.0f, 20000.0f});
  // Both frames use the same caches, so the second must stay silent. A refused world still gives a
  // successful frame, with no terrain projected.
  for (int frame = 0; frame < 2; ++frame) {
    const auto drawn = testing::render_scene_frame(caches, &over, false, view, {});
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    EXPECT_EQ(drawn->stats.terrain_projected, 0u);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // An exact match: any line from the direct builder calls, or a second one from the stage, would
  // fail it.
  EXPECT_EQ(err, "terrain_grid_refused width=2050 height=1025\n");
  EXPECT_TRUE(grid.patches.empty());
  EXPECT_TRUE(grid.vertex_heights.empty());
  EXPECT_TRUE(flat_cell_patches(cells).empty());
  // Height queries fall back to the world itself.
  EXPECT_EQ(strided_grid_height_at(grid, over, 5000, 5000, 1.0f), 0.0f);
}

}  // namespace
}  // namespace tavu::view3d
