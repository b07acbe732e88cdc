// The per-frame terrain records at the built-in world's 150 m cells: the
// ring frame from default settings and the view windows the stage makes.
#include <gtest/gtest.h>

#include "client/view3d/terrain/terrain_frame.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

// Checks how settings and a cell size become a ring frame, and how a world, a camera position and
// a radius become a view window. Settings are read through a lookup over a map of variables, so an
// empty map gives the defaults. Lengths go in as millimetres; the window comes out in whole cells,
// clamped to the grid. It is optional, and a world without usable cells yields none.
TEST(TerrainFrameRing, DefaultsAtOneHundredFiftyMetreCells) {
  const TerrainRingFrame f = ring_frame_from_settings(read_terrain_ring_settings(lookup_of({})), 150000);
  EXPECT_EQ(f.stride, 4u);
  // Stride times cell size: 4 x 150000.
  EXPECT_EQ(f.block_size, 600000.0f);
  EXPECT_EQ(f.hysteresis, 600000.0f);
  EXPECT_NEAR(f.inner_radius, 1925736.0f, 0.5f);
  // Morphing starts 900000 mm, or six cells, inside the inner radius.
  EXPECT_NEAR(f.morph_start, 1025736.0f, 0.5f);
  EXPECT_NEAR(f.outer_radius, 11151472.0f, 0.5f);
  EXPECT_EQ(f.fog_start, 6000000.0f);
  EXPECT_EQ(f.fog_max, 1.0f);
  EXPECT_EQ(f.water_fraction_min, 0.95f);
}

// The fog settings are reversed, with the start at 5 and the end at 1. The inner radius is held at
// one cell, the morph start at 0 and the outer radius at the inner one, while the fog start passes
// through unchanged.
TEST(TerrainFrameRing, RadiiStayOrderedForExtremeSettings) {
  TerrainRingSettings s;
  s.ring0_radius = 1000000;
  s.hysteresis = 4;
  s.stride = 16;
  s.fog_end = 1;
  s.fog_start = 5;
  const TerrainRingFrame f = ring_frame_from_settings(s, 150000);
  EXPECT_EQ(f.inner_radius, 150000.0f);  // at least one cell
  EXPECT_EQ(f.morph_start, 0.0f);
  EXPECT_EQ(f.outer_radius, 150000.0f);
  EXPECT_EQ(f.fog_start, 5.0f);
  // A cell size of 0 counts as 1 mm.
  EXPECT_EQ(ring_frame_from_settings(s, 0).block_size, 16.0f);
}

TEST(TerrainFrameWindow, RadiiAndClampedCentres) {
  const assets::CanonicalWorld& world = testing::builtin_world();
  struct Case {
    float x, y, radius;
    std::int32_t r, wide, solid, wide_solid;
  };
  // Radii round up to whole cells: 2880000 / 150000 = 19.2 gives 20. The wide radius is half as
  // large again, 30, and the solid radii are 0.8 of each, rounded down: 28 gives 22.4, so 22. A
  // zero, negative or infinite radius still returns a window, with all four radii 0.
  const Case cases[] = {{0, 0, 4200000, 28, 42, 22, 33},
                        {0, 0, 2880000, 20, 30, 16, 24},
                        {0, 0, 0, 0, 0, 0, 0},
                        {0, 0, -5, 0, 0, 0, 0},
                        {0, 0, INFINITY, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const auto w = terrain_view_window(world, c.x, c.y, c.radius, read_terrain_settings(lookup_of({})));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius, c.r) << c.radius;
    EXPECT_EQ(w->wide_radius, c.wide) << c.radius;
    EXPECT_EQ(w->solid_radius, c.solid) << c.radius;
    EXPECT_EQ(w->wide_solid_radius, c.wide_solid) << c.radius;
    // Position 0, 0 lies in the middle of the grid, not at its corner.
    EXPECT_EQ(w->centre_column, 320u);
    EXPECT_EQ(w->centre_row, 240u);
  }
  // Outside the grid the centre clamps to the edge cell and the window stays inside.
  const auto far = terrain_view_window(world, 1e9f, -1e9f, 900000, read_terrain_settings(lookup_of({})));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->centre_column, 639u);
  EXPECT_EQ(far->centre_row, 0u);
  // 900000 mm is 6 cells, so the columns start at 639 - 6 = 633; the side beyond the edge is cut
  // off.
  EXPECT_EQ(far->first_column, 633u);
  EXPECT_EQ(far->last_column, 639u);
  EXPECT_EQ(far->first_row, 0u);
  EXPECT_EQ(far->last_row, 6u);
  // The solid fraction comes from the environment.
  const auto solid = terrain_view_window(
      world, 0, 0, 2880000, read_terrain_settings(lookup_of({{"TAVU_TERRAIN_SOLID_RADIUS_FRACTION", "0.5"}})));
  // Half of the 20 cells that 2880000 mm rounds up to.
  EXPECT_EQ(solid->solid_radius, 10);
}

// One sample along an axis makes no cell, and a cell size of 0 or below cannot divide a position.
TEST(TerrainFrameWindow, NoWindowForNarrowGridsOrBadCells) {
  EXPECT_FALSE(terrain_view_window(testing::small_world(1, 9), 0, 0, 5000, read_terrain_settings(lookup_of({}))));
  EXPECT_FALSE(terrain_view_window(testing::small_world(9, 1), 0, 0, 5000, read_terrain_settings(lookup_of({}))));
  EXPECT_FALSE(terrain_view_window(testing::small_world(9, 9, 0), 0, 0, 5000, read_terrain_settings(lookup_of({}))));
  EXPECT_FALSE(terrain_view_window(testing::small_world(9, 9, -3), 0, 0, 5000, read_terrain_settings(lookup_of({}))));
  // Two samples per axis make a single cell, so even a NaN centre must resolve to column 0.
  const auto tiny =
      terrain_view_window(testing::small_world(2, 2), NAN, NAN, 5000, read_terrain_settings(lookup_of({})));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->first_column, 0u);
  EXPECT_EQ(tiny->last_column, 0u);
}

}  // namespace
}  // namespace tavu::view3d
