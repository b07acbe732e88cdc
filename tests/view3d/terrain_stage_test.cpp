// The terrain phase as a whole: the radius rule and window sizes at 150 m
// cells, the river mode words, the distant layer's cut and selection, the
// counters and timings a frame records, a repeated frame that rebuilds
// nothing, the skyline profile's width limit, the fog's ground taken from
// the frame, and extreme worlds and cameras going through the whole stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/terrain/terrain_distant_layer.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_fixtures.h"
#include "tests/view3d/support/terrain_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Runs the terrain phase headlessly on small built worlds and checks what comes out, from single
// rules up to whole frames. The rule tests make settings from explicit variables and call one
// function. The frame tests render through a TerrainCaches object, which carries built grids and
// cells from one frame to the next, then compare pixels, depths and counters between frames. For
// that reason the order in which frames are drawn on one cache object is part of what such a test
// checks. The settings here come from no variables at all and stand for the defaults.
const TerrainSettings kNoEnv = testing::terrain_settings_of();

// GoogleTest makes a new fixture object for each test, so the caches start empty in every test and
// carry state only between the frames drawn inside it.
struct TerrainStageTest : ::testing::Test {
  TerrainCaches caches;
};

TEST_F(TerrainStageTest, RadiusAndWindowAtDefaultSettings) {
  // The ground is flat at 20000 mm, so the height above ground is the camera's z less 20000: z
  // 380000 is 360000 above ground, wherever the camera stands.
  const assets::CanonicalWorld world =
      testing::small_world(81, 81, 150000, 0, [](std::uint32_t, std::uint32_t) { return 20000; });
  struct Case {
    bool ring;
    float height;  // camera z, mm
    float radius;
    // Window sizes in cells. The radius rounds up to whole cells: 2880000 / 150000 = 19.2 gives
    // 20. The expected wide and solid sizes fit 1.5 and 0.8 times that, rounded down: 29 gives 43
    // and 23.
    std::int32_t r, wide, solid;
  };
  // With the ring off, the radius follows the height above ground and is held at both ends:
  // 2880000 at 100000 mm above ground and also far below it, 3600000 at 360000, and 4320000 from
  // 600000 up to the very high camera. The ring row has its own, larger value although its camera
  // is lower than the one in the next row.
  const Case cases[] = {
      {true, 100000.0f, 4200000.0f, 28, 42, 22},  {false, 120000.0f, 2880000.0f, 20, 30, 16},
      {false, 380000.0f, 3600000.0f, 24, 36, 19}, {false, 620000.0f, 4320000.0f, 29, 43, 23},
      {false, 9e6f, 4320000.0f, 29, 43, 23},      {false, -500000.0f, 2880000.0f, 20, 30, 16},
  };
  for (const Case& c : cases) {
    const ViewProjection view = testing::sky_camera(0, 0, 64, 48, {6000000.0f, 6000000.0f, c.height});
    const TerrainSettings settings = testing::terrain_settings_of(
        c.ring ? testing_env::Vars{} : testing_env::Vars{{"TAVU_TERRAIN_RING_LOD", "off"}});
    const float radius = terrain_phase_radius(world, view, settings);
    EXPECT_EQ(radius, c.radius) << c.height;
    // The window takes its radius as an argument, so radii from both modes can go through the same
    // default settings here.
    const auto window = terrain_view_window(world, view.eye[0], view.eye[1], radius, kNoEnv);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->radius, c.r) << c.height;
    EXPECT_EQ(window->wide_radius, c.wide) << c.height;
    EXPECT_EQ(window->solid_radius, c.solid) << c.height;
  }
  // Halfway up the ramp, and the ramp's knobs.
  const ViewProjection mid = testing::sky_camera(0, 0, 64, 48, {0, 0, 20000.0f + 360000.0f});
  // The expected value is the middle of the two ends seen above: (2880000 + 4320000) / 2 =
  // 3600000.
  EXPECT_EQ(terrain_visible_radius(world, mid, kNoEnv.visible_radius), 3600000.0f);
  const TerrainSettings knobs = testing::terrain_settings_of(
      {{"TAVU_TERRAIN_VISIBLE_RADIUS_MIN_MM", "1000000"}, {"TAVU_TERRAIN_VISIBLE_RADIUS_MAX_MM", "500000"}});
  EXPECT_EQ(terrain_visible_radius(world, mid, knobs.visible_radius),
            1000000.0f);  // a maximum below the minimum is raised
}

TEST(TerrainStageRiver, ModeWords) {
  struct Case {
    testing_env::Vars env;
    std::uint8_t mode;
  };
  // The render mode variable wins over the older switches: "none" gives off even with the grid
  // switch at 1, and "Raw_Grid" gives grid water where that switch alone would give cell fill. Its
  // words are read without regard to case or surrounding blanks, and digits work too. The grid
  // switch at 1 selects cell fill unless the raw switch is also 1, and "On" does not count as 1.
  const Case cases[] = {
      {{}, kRiverGridWater},
      {{{"TAVU_RIVER_GRID_WATER", "1"}}, kRiverCellFill},
      {{{"TAVU_RIVER_GRID_WATER", "1"}, {"TAVU_RIVER_RAW_GRID_WATER", "1"}}, kRiverGridWater},
      {{{"TAVU_RIVER_GRID_WATER", "On"}}, kRiverGridWater},
      {{{"TAVU_RIVER_RENDER_MODE", " CELL_FILL\t"}}, kRiverCellFill},
      {{{"TAVU_RIVER_RENDER_MODE", "none"}, {"TAVU_RIVER_GRID_WATER", "1"}}, kRiverOff},
      {{{"TAVU_RIVER_RENDER_MODE", "0"}}, kRiverOff},
      {{{"TAVU_RIVER_RENDER_MODE", "2"}, {"TAVU_RIVER_GRID_WATER", "yes"}}, kRiverCellFill},
      {{{"TAVU_RIVER_RENDER_MODE", "Raw_Grid"}, {"TAVU_RIVER_GRID_WATER", "1"}}, kRiverGridWater},
  };
  for (const Case& c : cases) EXPECT_EQ(read_river_render_mode(testing_env::lookup_of(c.env)), c.mode);
}

TEST(TerrainDistant, InnerCutAndBlendWeights) {
  TerrainViewWindow w;
  w.radius = 20;
  w.wide_radius = 30;
  // The expected cut is the wide radius in mm divided by the square root of two: 30 * 150000 /
  // 1.41421 = 3181980.5, which is within the tolerance of 1 mm.
  EXPECT_NEAR(distant_visual_inner_cut(w, 150000.0f), 3181981.0f, 1.0f);
  const float cut = 3181981.0f;
  // The exact terrain's weight falls from 1 at the cut to 0 one overlap further out. With an
  // overlap of 1200000, a point 600000 past the cut is halfway and gets 0.5.
  EXPECT_EQ(distant_visual_exact_weight(cut, cut, 1200000.0f), 1.0f);
  EXPECT_NEAR(distant_visual_exact_weight(cut + 600000.0f, cut, 1200000.0f), 0.5f, 1e-3f);
  EXPECT_EQ(distant_visual_exact_weight(cut + 1200000.0f, cut, 1200000.0f), 0.0f);
  EXPECT_EQ(distant_visual_exact_weight(cut, cut, 0.0f), 1.0f);  // overlap 0: a jump
  // Floats of this size are 0.25 apart, so adding 1 mm really gives a larger distance and the jump
  // can be seen.
  EXPECT_EQ(distant_visual_exact_weight(cut + 1.0f, cut, 0.0f), 0.0f);
  // A NaN distance must give a plain 0, since a NaN weight would spread into whatever is blended
  // with it.
  EXPECT_EQ(distant_visual_exact_weight(std::nanf(""), cut, 1200000.0f), 0.0f);
}

TEST_F(TerrainStageTest, DistantLayerDrawsOnlyBeyondTheVisibleWindow) {
  const assets::CanonicalWorld world = testing::small_world(161, 161, 150000);
  // The eye stands over cell 80 of 161 on both axes, the middle of the world, so there is ground
  // beyond the window on all sides.
  const ViewProjection view = testing::sky_camera(-10, 0, 160, 120, {12000000.0f, 12000000.0f, 300000.0f});
  StridedPatchGrid grid;
  build_strided_patch_grid(grid, world, 4, 2, 4, true, false, 0.0f, kNoEnv.visual_height_scale);
  // A radius of 2880000 gives the 20 and 30 cell window, whose inner cut is the 3181981 mm checked
  // in the test above.
  const auto visible = terrain_view_window(world, view.eye[0], view.eye[1], 2880000.0f, kNoEnv);
  ASSERT_TRUE(visible.has_value());
  testing::ShadeBench bench(world, view, false);
  DistantVisualSettings settings;
  settings.enabled = true;
  draw_distant_visual_patches(bench.stats, bench.target, *visible, grid, settings);
  EXPECT_GT(bench.list.size(), 0u);
  // The distant layer counts its cells in a counter of its own. The raw cell counter must stay at
  // 0, or the two layers could not be told apart in the statistics.
  EXPECT_EQ(bench.stats.terrain_raw_cells, 0u);
  EXPECT_GT(bench.stats.terrain_distant_visual_cells, 0u);
  // A layer that ends inside the window's reach draws nothing.
  bench.list.clear();
  // A reach of 2000000 ends short of the 3181981 mm cut, so no distance is left for the layer to
  // draw. The list had to be emptied first, as it still held the first draw's triangles.
  settings.radius = 2000000.0f;
  draw_distant_visual_patches(bench.stats, bench.target, *visible, grid, settings);
  EXPECT_TRUE(bench.list.empty());
}

TEST_F(TerrainStageTest, AFrameRecordsItsCountersAndARepeatRebuildsNothing) {
  auto first = testing::render_terrain_scene(caches, "terrain_river_low_pass", 320, 240);
  ASSERT_TRUE(first.has_value()) << first.error();
  // This is a reference into the first frame, which has to stay alive until the comparisons with
  // the second frame at the end.
  const RenderStats& a = first->stats;
  EXPECT_GT(a.terrain_projected, 0u);
  EXPECT_GT(a.terrain_cells, 0u);
  EXPECT_GT(a.terrain_raw_cells, 0u);
  EXPECT_GT(a.terrain_ring1_cells, 0u);
  EXPECT_GT(a.ring_fine_adds, 0u);
  EXPECT_GT(a.ring1_block_builds, 0u);
  EXPECT_GT(a.terrain_depth_pixel_writes(), 0u);
  // The durations are only checked for having been recorded. Their size depends on the machine, so
  // no bound is set.
  EXPECT_NE(a.terrain_build_ms, TimeSpan{});
  EXPECT_NE(a.terrain_cell_build_ms, TimeSpan{});
  EXPECT_NE(a.terrain_ring1_build_ms, TimeSpan{});
  EXPECT_NE(a.terrain_raster_ms, TimeSpan{});
  EXPECT_NE(a.terrain_base_raster_ms, TimeSpan{});
  // The generation is noted before the second render, because the caches are changed in place and
  // the old value could not be read afterwards.
  const std::uint64_t coarse = caches.coarse.generation;

  auto second = testing::render_terrain_scene(caches, "terrain_river_low_pass", 320, 240);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(caches.coarse.generation, coarse);
  // The first frame had to count more than 0 builds and adds, so the zeros here show reuse and not
  // a counter that never moves.
  EXPECT_EQ(second->stats.ring1_block_builds, 0u);
  EXPECT_EQ(second->stats.ring_fine_adds, 0u);
  EXPECT_EQ(second->stats.ring_fine_removes, 0u);
  EXPECT_EQ(second->stats.terrain_projected, a.terrain_projected);
  EXPECT_EQ(second->layer.pixels, first->layer.pixels);
  EXPECT_EQ(second->depth, first->depth);
  EXPECT_EQ(second->presented, first->layer.pixels);  // the one present shows the layer as it is
}

// Terrain built ahead of the first frame (the whole-world grid, and the
// cells around where the eye will be) is what that frame would build: the
// frame comes out the same and builds nothing more. Warmed around another
// place, the frame builds its own cells and still comes out the same.
TEST_F(TerrainStageTest, AWarmedCacheDrawsTheSameFirstFrameAndBuildsNothingMore) {
  // Heights run from 0 to 499 * 400 = 199600 mm in a pattern with steep steps: column 1, row 2
  // gives (37 + 182) % 500 = 219, so 87600 mm. The eye at 900000 mm stays above all of it.
  const auto hills = [](std::uint32_t c, std::uint32_t r) {
    return static_cast<std::int32_t>((c * 37 + r * 91) % 500) * 400;
  };
  const assets::CanonicalWorld world = testing::small_world(130, 130, 150000, 0, hills);
  const testing_env::Vars envs[] = {{}, {{"TAVU_TERRAIN_RING_LOD", "off"}, {"TAVU_TERRAIN_DISTANT_VISUAL", "on"}}};
  const Vec3 eye{9000000.0f, 9000000.0f, 900000.0f};
  for (const testing_env::Vars& env : envs) {
    // The first set is empty and leaves the ring on by default, while the other set turns it off,
    // so an empty set is the same as ring mode here.
    const bool ring = env.empty();
    const ViewProjection view = testing::sky_camera(-20.0f, 0, 160, 120, eye, 0, 0, 30);
    TerrainCaches fresh;
    // The reference frame comes from caches that nothing has touched, so it shows what a first
    // frame builds by itself.
    const auto want = testing::render_scene_frame(fresh, &world, false, view, env);
    ASSERT_TRUE(want.has_value()) << want.error();
    ASSERT_GT(want->stats.terrain_depth_pixel_writes(), 0u);
    struct Case {
      const char* name;
      std::optional<Vec3> warmed_at;
      bool frame_builds_cells;
    };
    // "At the eye" is the only row where the frame finds its cells ready. The place elsewhere lies
    // about 47 cells away on each axis, and with no eye just the whole-world grid is built ahead.
    const Case cases[] = {
        {"at the eye", eye, false},
        {"elsewhere", Vec3{2000000.0f, 2000000.0f, 900000.0f}, true},
        {"no eye", std::nullopt, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, warmed {}", ring ? "ring mode" : "plain mode", c.name));
      TerrainCaches warm;
      warm_terrain_caches(warm, world, testing::terrain_settings_of(env), c.warmed_at, nullptr);
      // Ring mode keeps its whole-world grid in one cache member and plain mode in another, so the
      // check has to follow the mode.
      const StridedPatchGrid& kept = ring ? warm.coarse : warm.distant;
      // Both numbers are taken between warming and drawing, so any later change is the frame's own
      // work.
      const std::uint64_t grid = kept.generation, blocks = warm.cells.blocks_built;
      EXPECT_GT(grid, 0u);
      const auto got = testing::render_scene_frame(warm, &world, false, view, env);
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(kept.generation, grid);
      // This compares two truth values, so it fails both when a warmed frame builds blocks and
      // when a frame that needs its own cells builds none.
      EXPECT_EQ(warm.cells.blocks_built > blocks, c.frame_builds_cells);
      EXPECT_TRUE(got->layer.pixels == want->layer.pixels);
      // Comparing bytes asks for the same bits in each depth, which is stricter than comparing
      // floats, where 0 and -0 are equal.
      EXPECT_EQ(0, std::memcmp(got->depth.data(), want->depth.data(), want->depth.size() * sizeof(float)));
    }
  }
}

// Kept grids, block sets and stitches belong to the world they were built
// from: a frame on a second world of the same shape, drawn right after one
// on the first, comes out as the second world's frame from new caches.
TEST_F(TerrainStageTest, AnotherWorldStartsTheKeptStateOver) {
  const auto hills = [](std::uint32_t c, std::uint32_t r) {
    return static_cast<std::int32_t>((c * 37 + r * 91) % 500) * 400;
  };
  // A plain tilt, unlike the hills: column 10, row 20 gives 9000 + 6000 = 15000 mm. Leftovers from
  // the first world would therefore show in the picture.
  const auto slope = [](std::uint32_t c, std::uint32_t r) { return static_cast<std::int32_t>(c * 900 + r * 300); };
  const assets::CanonicalWorld first = testing::small_world(130, 130, 150000, 0, hills);
  const assets::CanonicalWorld second = testing::small_world(130, 130, 150000, 0, slope, 121);
  const testing_env::Vars envs[] = {{}, {{"TAVU_TERRAIN_RING_LOD", "off"}, {"TAVU_TERRAIN_DISTANT_VISUAL", "on"}}};
  for (const testing_env::Vars& env : envs) {
    TerrainCaches kept;
    // The second camera is 400000 mm further on, more than two cells, and uses the same kept
    // caches. They then enter the round holding the second world's state and have to switch twice.
    for (const float x : {9000000.0f, 9400000.0f}) {
      SCOPED_TRACE(fmt::format("{}, camera at x {}", env.empty() ? "ring mode" : "plain mode", x));
      const ViewProjection view = testing::sky_camera(-20.0f, 0, 160, 120, {x, 9000000.0f, 900000.0f}, 0, 0, 30);
      TerrainCaches fresh;
      const auto want = testing::render_scene_frame(fresh, &second, false, view, env);
      // This frame must come right before the next one on the same caches, since it fills them
      // with the first world's state that the second world must not pick up.
      ASSERT_TRUE(testing::render_scene_frame(kept, &first, false, view, env).has_value());
      const auto got = testing::render_scene_frame(kept, &second, false, view, env);
      ASSERT_TRUE(want.has_value() && got.has_value());
      EXPECT_GT(want->stats.terrain_depth_pixel_writes(), 0u);
      EXPECT_TRUE(got->layer.pixels == want->layer.pixels);
      EXPECT_EQ(0, std::memcmp(got->depth.data(), want->depth.data(), want->depth.size() * sizeof(float)));
      // Counters must match as well as pixels: the kept caches have to do as much building as new
      // ones. Durations are left out because they differ from run to run.
      EXPECT_EQ(without_durations(got->stats), without_durations(want->stats));
    }
  }
}

TEST_F(TerrainStageTest, SkylineDiagnosticsAndTheProfileWidthLimit) {
  // The values are an empty string and "0", and the checks below still expect the diagnostics to
  // run, so being set is what counts.
  const testing_env::Vars diag = {{"TAVU_TERRAIN_RING_DIAG", ""}, {"TAVU_TERRAIN_SKYLINE_DIAG", "0"}};
  auto scene = testing::terrain_scene("terrain_river_low_pass", 31, 24);
  ASSERT_TRUE(scene.has_value());
  // The second round draws with the caches the first one left behind, so a kept profile would have
  // its chance to appear. At 31 columns there must be none.
  for (int i = 0; i < 2; ++i) {
    auto narrow = testing::render_scene_frame(caches, scene->world, true, scene->view, diag);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(narrow->stats.ring_skyline_columns, 0u);
    EXPECT_GT(narrow->stats.visible_radius_mm, 0.0f);  // the skyline diagnostics recorded the window
    EXPECT_EQ(narrow->stats.horizon_clip, 1u);
  }
  auto wide = testing::terrain_scene("terrain_river_low_pass", 32, 24);
  ASSERT_TRUE(wide.has_value());
  ASSERT_TRUE(testing::render_scene_frame(caches, wide->world, true, wide->view, diag).has_value());
  // The checks read the second of two equal frames on the same caches. One column is counted per
  // pixel of width, 32, and an unmoved view must give a delta of 0.
  auto again = testing::render_scene_frame(caches, wide->world, true, wide->view, diag);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->stats.ring_skyline_columns, 32u);
  EXPECT_EQ(again->stats.ring_skyline_max_delta_px, 0u);
}

TEST_F(TerrainStageTest, FullyFoggedTerrainTakesTheFramesGroundFill) {
  // The ring fog ends as near as it can, so the terrain is fog through; with
  // a magenta ground fill reaching its bottom colour 1 px past the horizon
  // rows, the terrain well below the horizon is magenta, and never with the
  // default fill.
  const testing_env::Vars fog = {{"TAVU_TERRAIN_FOG_END_MM", "1000"}};
  // Starting from a copy of the fog set makes the ground fill the only difference between the two
  // frames.
  testing_env::Vars magenta = fog;
  magenta.insert({{"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_R", "255"},
                  {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_G", "0"},
                  {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_B", "255"},
                  {"TAVU_HORIZON_GROUND_FILL_GRADIENT_HEIGHT_PX", "1"}});
  const auto magenta_terrain_pixels = [](const testing::SceneFrame& frame) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < frame.depth.size(); ++i) {
      // An infinite depth marks a pixel without terrain, so the fill itself is not counted. Red
      // and blue are both 255 in this colour, so their order in the pixel does not matter.
      if (std::isfinite(frame.depth[i]) && frame.layer.pixels[i] == 0xFFFF00FFu) ++n;
    }
    return n;
  };
  auto plain = testing::render_terrain_scene(caches, "terrain_river_low_pass", 320, 240, fog);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  auto tinted = testing::render_terrain_scene(caches, "terrain_river_low_pass", 320, 240, magenta);
  ASSERT_TRUE(tinted.has_value()) << tinted.error();
  EXPECT_EQ(magenta_terrain_pixels(*plain), 0u);
  // The bound is a tenth of the picture, 7680 of 76800 pixels. It leaves room for the rows near
  // the horizon, where the gradient has not reached its bottom colour.
  EXPECT_GT(magenta_terrain_pixels(*tinted), 320u * 240u / 10);
}

// Every depth the stage wrote is finite and at least the minimum depth.
void expect_sane_depths(const testing::SceneFrame& frame, const std::string& what) {
  std::size_t bad = 0;
  for (float d : frame.depth) {
    // Positive infinity means nothing was drawn there and is allowed. NaN and negative infinity
    // fall through to the next test and count as bad.
    if (d == std::numeric_limits<float>::infinity()) continue;
    if (!std::isfinite(d) || d < kMinDepth) ++bad;
  }
  EXPECT_EQ(bad, 0u) << what;
}

// A fixture name of its own makes this a separate suite that a test filter can pick or leave out.
struct TerrainRobustness : TerrainStageTest {};

TEST_F(TerrainRobustness, ExtremeWorldsAndCamerasGoThroughTheWholeStage) {
  using World = assets::CanonicalWorld;
  // Heights are spread over 0 to 89999 mm with large jumps between neighbours: column 1, row 1
  // gives 112648 % 90000 = 22648.
  const auto ridge = [](std::uint32_t c, std::uint32_t r) {
    return static_cast<std::int32_t>((c * 7919 + r * 104729) % 90000);
  };
  struct Case {
    std::string name;
    World world;
    Vec3 eye;
  };
  std::vector<Case> cases;
  cases.push_back({"1x1", testing::small_world(1, 1, 1000), {0, 0, 5000}});
  cases.push_back({"2x2", testing::small_world(2, 2, 1000, 0, ridge), {500, 500, 5000}});
  cases.push_back({"3x2 one mm cells", testing::small_world(3, 2, 1, 0, ridge), {1, 1, 2}});
  // With cells of 2000000000 mm, the second cell already ends past the 32-bit range, and any
  // positive height added to 2147483647 does so too.
  cases.push_back({"huge bias", testing::small_world(9, 9, 2000000000, 2147483647, ridge), {-2.1e9f, -2.1e9f, 3e9f}});
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit in an
  // int, so its negative is not an int literal.
  cases.push_back(
      {"negative bias", testing::small_world(9, 9, 300000000, -2147483647 - 1, ridge), {2.1e9f, 2.1e9f, 1e9f}});
  // These coordinates are close to the float limit of about 3.4e38, so differences such as 3e38 -
  // (-3e38), and any squares, become infinite.
  cases.push_back({"camera far away", testing::small_world(9, 9, 1000, 0, ridge), {3e38f, -3e38f, 1e38f}});
  cases.push_back({"nan camera", testing::small_world(9, 9, 1000, 0, ridge), {std::nanf(""), 0, 5000}});
  cases.push_back({"below ground", testing::small_world(9, 9, 1000, 0, ridge), {4000, 4000, -100000}});
  {
    World w = testing::small_world(9, 9, 1000, 0, ridge);
    // The grid still claims 9 by 9 while these planes hold nothing, so code that trusts the
    // dimensions would read past the end.
    w.terrain_grid.tri_byte_a.clear();
    w.terrain_grid.tri_byte_b.clear();
    w.terrain_grid.diagonal_selector.clear();
    w.palette.clear();
    cases.push_back({"empty planes", std::move(w), {4000, 4000, 20000}});
  }
  {
    World w = testing::small_world(9, 9, 1000, 0, ridge);
    w.terrain_grid.height_samples.resize(5);
    cases.push_back({"short heights", std::move(w), {4000, 4000, 20000}});
  }
  {
    // With a cell size of 0, any division of a distance by the cell size has a zero divisor.
    World w = testing::small_world(9, 9, 0, 0, ridge);
    cases.push_back({"zero cell", std::move(w), {0, 0, 20000}});
  }
  {
    World w = testing::small_world(9, 9, 1000, 0, ridge, 121);
    w.flatten_zones.push_back({0, 0, 4000, 4000, 2147483647, 1, 2147483647});
    cases.push_back({"water and zone", std::move(w), {4000, 4000, 3000}});
  }
  // Both modes appear with normal heights and again with a scale of 1e30. At that scale a height
  // of 2147483647 mm becomes about 2.1e39, past the float range.
  const testing_env::Vars envs[] = {
      {},
      {{"TAVU_TERRAIN_RING_LOD", "off"}, {"TAVU_TERRAIN_DISTANT_VISUAL", "on"}, {"TAVU_TERRAIN_SKYLINE_DIAG", ""}},
      {{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "1e30"}, {"TAVU_TERRAIN_SKYLINE_EDGE_BLEND", "1"}},
      {{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "1e30"},
       {"TAVU_TERRAIN_RING_LOD", "off"},
       {"TAVU_TERRAIN_DISTANT_VISUAL", "on"},
       {"TAVU_TERRAIN_RING_DIAG", ""}},
  };
  for (const Case& c : cases) {
    for (std::size_t e = 0; e < std::size(envs); ++e) {
      // The two pitches share one set of caches, so the steep view also runs on state left by the
      // shallow one. Twelve cases, four sets and two pitches make 96 frames.
      TerrainCaches fresh;
      for (const float pitch : {-20.0f, -89.0f}) {
        const ViewProjection view = testing::sky_camera(pitch, 10, 64, 48, c.eye, 0, 0, 30);
        auto frame = testing::render_scene_frame(fresh, &c.world, true, view, envs[e]);
        ASSERT_TRUE(frame.has_value()) << c.name << ": " << frame.error();
        expect_sane_depths(*frame, c.name + " env " + std::to_string(e));
      }
    }
  }
}

}  // namespace
}  // namespace tavu::view3d
