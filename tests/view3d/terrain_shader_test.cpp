// The terrain patch shader: culling, the river modes' classes, the colour
// rules (variant levels, palette clamping, the empty-palette colours, shade
// and flat colour rounding) and the variant depth word.
#include <gtest/gtest.h>

#include <cmath>

#include "client/view3d/terrain/terrain_patch_shader.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_fixtures.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Red sits in the lowest byte and alpha in the highest. Channels are not masked, so each must be
// at most 255 or it spills into the next one.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// A 1 km quad at ground level `ahead` mm in front of a camera at 500 m
// looking down along +x; triangle A (00, 11, 10), B (00, 01, 11).
TerrainPatch quad_ahead(float ahead, std::uint8_t class_a, std::uint8_t class_b, float shade = 1.0f) {
  TerrainPatch p;
  p.valid = true;
  const float x0 = ahead, x1 = ahead + 1000000.0f, y0 = -500000.0f, y1 = 500000.0f;
  // Corner order is 00, 10, 01, 11, with x changing first. The vertex list below depends on it:
  // indices 0, 3, 1 form triangle A and 0, 2, 3 form B, sharing the 00-11 diagonal.
  p.corners = {Vec3{x0, y0, 0}, Vec3{x1, y0, 0}, Vec3{x0, y1, 0}, Vec3{x1, y1, 0}};
  p.vertices = {p.corners[0], p.corners[3], p.corners[1], p.corners[0], p.corners[2], p.corners[3]};
  p.shade.fill(shade);
  p.water.fill(0.0f);
  // Distinct ids let the tests tell the halves apart, through the diagnostic tag or through
  // order_key shifted right by two.
  p.id_a = 40;
  p.id_b = 41;
  // Class A fills the low byte and class B the high byte: 100 and 121 pack to 100 + 121 * 256 =
  // 31076.
  p.colour = static_cast<std::uint16_t>(class_a | (class_b << 8));
  return p;
}

ViewProjection looking_down() { return testing::sky_camera(-30.0f, 0.0f, 320, 240, {0, 0, 500000}); }

// Holds no state; each test builds its own world and bench, so counters and triangle lists are not
// shared.
struct TerrainShaderTest : ::testing::Test {};

TEST_F(TerrainShaderTest, APatchBehindTheCameraCountsOnlyAsCulled) {
  const assets::CanonicalWorld world = testing::small_world(4, 4, 1000000);
  testing::ShadeBench bench(world, looking_down());
  // The quad spans x from -3000000 to -2000000 while the camera stands at x = 0. Culling has to
  // happen before the cell counters are touched, or the zero checks below would fail.
  shade_terrain_patch(bench.stats, bench.target, quad_ahead(-3000000.0f, 100, 100), {});
  EXPECT_TRUE(bench.list.empty());
  const RenderStats s = bench.stats;
  EXPECT_EQ(s.terrain_quads_culled, 1u);
  EXPECT_EQ(s.terrain_raw_cells, 0u);
  EXPECT_EQ(s.raw_solid_cells, 0u);
  EXPECT_EQ(s.submitted, 0u);
}

TEST_F(TerrainShaderTest, RiverModesDecideTheClassesDrawn) {
  struct Case {
    std::uint8_t mode;
    bool rivers;
    std::uint8_t kind;
    std::uint8_t a, b;
    std::uint8_t drawn_a, drawn_b;
  };
  // Classes 121 and 122 are the water inputs. Cell fill copies the water class to the other half,
  // whichever half holds it. Class 181 replaces water in two cases: river mode off with rivers
  // present, and a distant visual patch even without them. The coarse ring row keeps both water
  // classes as given.
  const Case cases[] = {
      {kRiverCellFill, false, 0, 100, 121, 121, 121},  // water spreads over the cell
      {kRiverCellFill, false, 0, 122, 100, 122, 122},
      {kRiverGridWater, false, 0, 100, 121, 100, 121},  // literal
      {kRiverOff, true, 0, 100, 121, 100, 181},         // the river lines draw the water
      {kRiverOff, false, 0, 100, 121, 100, 121},        // no lines: grid water stays
      {kRiverGridWater, false, kPatchDistantVisual, 122, 100, 181, 100},
      {kRiverGridWater, true, kPatchRingCoarse, 121, 122, 121, 122},
  };
  const assets::CanonicalWorld world = testing::small_world(4, 4, 1000000);
  for (const Case& c : cases) {
    testing::ShadeBench bench(world, looking_down());
    bench.target.rivers_present = c.rivers;
    TerrainPatchCall call;
    call.river_mode = c.mode;
    call.kind = c.kind;
    shade_terrain_patch(bench.stats, bench.target, quad_ahead(800000.0f, c.a, c.b), call);
    // One half may produce several screen triangles, so the last class per half is kept. The seen
    // flags separate a half that was never drawn from one drawn with class 0.
    std::uint8_t drawn[2] = {0, 0};
    bool seen[2] = {false, false};
    for (const ScreenTriangle& t : bench.list) {
      ASSERT_TRUE(t.terrain_flag);
      // Asserted before the dereferences below; the optional is filled because this bench keeps
      // its default third argument.
      ASSERT_TRUE(t.terrain_diag.has_value());
      const auto half = t.terrain_diag->triangle_index;
      drawn[half] = t.terrain_diag->base_class;
      seen[half] = true;
      EXPECT_EQ(t.terrain_diag->tag, half == 0 ? 40u : 41u);
      EXPECT_EQ(t.terrain_diag->patch_kind, c.kind);
    }
    ASSERT_TRUE(seen[0] && seen[1]) << int(c.mode) << " " << int(c.a);
    EXPECT_EQ(drawn[0], c.drawn_a) << "mode " << int(c.mode) << " kind " << int(c.kind);
    EXPECT_EQ(drawn[1], c.drawn_b) << "mode " << int(c.mode) << " kind " << int(c.kind);
  }
}

TEST_F(TerrainShaderTest, WaterKeepsItsPaletteColourUnshadedAndUnfaded) {
  assets::CanonicalWorld world = testing::small_world(4, 4, 1000000);
  world.palette[121] = {20, 60, 200};
  world.palette[100] = {100, 100, 100};
  testing::ShadeBench bench(world, looking_down(), false);
  // The 0.5 shade would turn (20, 60, 200) into (10, 30, 100) if it reached the water half, so the
  // exact palette colour shows it was skipped.
  shade_terrain_patch(bench.stats, bench.target, quad_ahead(800000.0f, 100, 121, 0.5f),
                      {0, 0, kRiverGridWater, 1000.0f, 1.0f, kPatchFineEdge, nullptr, nullptr});
  bool water = false, land = false;
  for (const ScreenTriangle& t : bench.list) {
    ASSERT_TRUE(t.vertex_colours.has_value());
    // This bench records no terrain_diag, so the patch id is read from order_key, above its two
    // low bits.
    if (t.order_key >> 2 == 41) {
      water = true;
      for (std::uint32_t c : *t.vertex_colours) EXPECT_EQ(c, rgba(20, 60, 200));
    } else {
      land = true;
    }
  }
  // Without this check the colour test would also pass if no water triangle had been drawn.
  EXPECT_TRUE(water && land);
  EXPECT_FALSE(bench.target.skyline_diag);
  EXPECT_FALSE(bench.list.front().terrain_diag.has_value());
}

// The high curve climbs gradually, from 0.5 at 6 cells to 1.5 at 12, and reaches 4 by 100. The low
// curve stays at 0 through 11.8 cells, then rises by about 4.238 per cell: 0.2 cells further gives
// 0.8476 and 0.4 gives 1.6953. By 30 cells both read 3.
TEST(TerrainShaderColour, VariantLevels) {
  struct Case {
    float cells;
    bool low;
    float level;
  };
  const Case cases[] = {
      {0.0f, false, 0.0f},    {5.25f, false, 0.0f},   {6.0f, false, 0.5f},   {9.0f, false, 1.0f}, {12.0f, false, 1.5f},
      {30.0f, false, 3.0f},   {48.0f, false, 3.5f},   {100.0f, false, 4.0f}, {11.5f, true, 0.0f}, {11.8f, true, 0.0f},
      {12.0f, true, 0.8476f}, {12.2f, true, 1.6953f}, {9.0f, true, 0.0f},    {30.0f, true, 3.0f},
  };
  for (const Case& c : cases) {
    // The tolerance covers expected levels written to four decimals.
    EXPECT_NEAR(terrain_variant_level(c.cells, c.low), c.level, 2e-4f) << c.cells << (c.low ? " low" : " high");
  }
  // A NaN distance yields level 0, the same as a vertex at no distance.
  EXPECT_EQ(terrain_variant_level(std::nanf(""), false), 0.0f);
}

TEST(TerrainShaderColour, PaletteVariantsInterpolateAndClampAtTheLastEntry) {
  std::vector<assets::PaletteEntry> palette(256);
  // Red holds the entry's own index, so the expected red values read directly as palette
  // positions.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {static_cast<std::uint8_t>(i), 0, 0};
  palette[255] = {7, 8, 9};
  EXPECT_EQ(palette_variant_colour(palette, 100, 0.5f), rgba(101, 0, 0));  // 100.5 rounds away from zero
  EXPECT_EQ(palette_variant_colour(palette, 100, 1.0f), rgba(101, 0, 0));
  EXPECT_EQ(palette_variant_colour(palette, 100, 9.0f), rgba(104, 0, 0));  // level clamped to 4
  EXPECT_EQ(palette_variant_colour(palette, 254, 4.0f), rgba(7, 8, 9));    // both indices clamp to 255
  // Midway between (254, 0, 0) and (7, 8, 9) is (130.5, 4, 4.5), and the halves round up to 131
  // and 5.
  EXPECT_EQ(palette_variant_colour(palette, 254, 0.5f), rgba(131, 4, 5));  // halfway to the last entry
  // The clamp follows the palette's real size: class 200 lands on index 1, the last of two
  // entries.
  const std::vector<assets::PaletteEntry> short_palette = {{10, 10, 10}, {30, 30, 30}};
  EXPECT_EQ(palette_variant_colour(short_palette, 200, 2.0f), rgba(30, 30, 30));
}

// Land starts from (84, 114, 74): height h brightens it and relief k darkens it, with green moving
// most. For h = 10 and k = 2 green is 114 + 10 - 2 = 122. Heights below zero, as in the first
// check, get a blue with alpha 214 in place of 222.
TEST(TerrainShaderColour, EmptyPaletteFallbackAndRounding) {
  EXPECT_EQ(empty_palette_colour({-30000.0f, -30000.0f, -30000.0f}), rgba(54, 88, 132, 214));
  // Centroid 60 m (h = 10), relief 3.4 m (k = 2).
  EXPECT_EQ(empty_palette_colour({58300.0f, 61700.0f, 60000.0f}), rgba(86, 122, 76, 222));
  // Very high and rugged: h and k clamp at 28 and 34.
  EXPECT_EQ(empty_palette_colour({1e9f, 0.0f, 2e9f}), rgba(84 + 7 - 11, 114 + 28 - 34, 74 + 5 - 11, 222));
  // Channels are averaged and rounded to nearest: 32 / 3 = 10.67 gives 11, while 1 / 3 on the next
  // line gives 0.
  EXPECT_EQ(flat_terrain_colour(rgba(10, 0, 0), rgba(11, 0, 0), rgba(11, 0, 0)), rgba(11, 0, 0));
  EXPECT_EQ(flat_terrain_colour(rgba(0, 0, 0, 0), rgba(0, 0, 0, 0), rgba(1, 0, 0, 0)), 0u);
  // Shade scales colour but leaves alpha at 99; 50.5 and 1.5 round up to 51 and 2.
  EXPECT_EQ(shade_colour(rgba(101, 200, 3, 99), 0.5f), rgba(51, 100, 2, 99));
  // 200 * 2 = 400 saturates at 255 and must not carry into the neighbouring channel.
  EXPECT_EQ(shade_colour(rgba(200, 200, 200), 2.0f), rgba(255, 255, 255));
  // A NaN shade acts as zero, giving black with alpha intact.
  EXPECT_EQ(shade_colour(rgba(200, 200, 200), std::nanf("")), rgba(0, 0, 0));
}

TEST_F(TerrainShaderTest, EmptyPaletteColoursAreShadedForLand) {
  assets::CanonicalWorld world = testing::small_world(4, 4, 1000000);
  world.palette.clear();
  TerrainPatch patch = quad_ahead(800000.0f, 100, 121, 0.5f);
  // Only the vertices are lowered, not the corners, since the fallback colour is taken from vertex
  // heights.
  for (Vec3& v : patch.vertices) v[2] = -30000.0f;
  testing::ShadeBench bench(world, looking_down(), false);
  shade_terrain_patch(bench.stats, bench.target, patch, {});
  ASSERT_FALSE(bench.list.empty());
  for (const ScreenTriangle& t : bench.list) {
    // Land half 40 gets (54, 88, 132) halved to (27, 44, 66) with alpha kept; water half 41 stays
    // unshaded, as it does with a palette.
    const std::uint32_t expected = (t.order_key >> 2) == 40 ? rgba(27, 44, 66, 214) : rgba(54, 88, 132, 214);
    for (std::uint32_t c : *t.vertex_colours) EXPECT_EQ(c, expected);
  }
}

TEST(TerrainShaderColour, VariantDepthWord) {
  struct Case {
    const char* value;
    VariantDepthMode mode;
  };
  // Spaces, tabs and line ends around the word are trimmed, then the match is exact and
  // case-sensitive. Anything else, including a byte outside ASCII, selects Horizontal.
  const Case cases[] = {{"view", VariantDepthMode::View},        {" \tview \n", VariantDepthMode::View},
                        {"View", VariantDepthMode::Horizontal},  {"VIEW", VariantDepthMode::Horizontal},
                        {"views", VariantDepthMode::Horizontal}, {"", VariantDepthMode::Horizontal},
                        {"\xff", VariantDepthMode::Horizontal}};
  for (const Case& c : cases) {
    EXPECT_EQ(read_variant_depth_mode(testing_env::lookup_of({{"TAVU_TERRAIN_VARIANT_DEPTH", c.value}})), c.mode)
        << c.value;
  }
  EXPECT_EQ(read_variant_depth_mode(testing_env::lookup_of({})), VariantDepthMode::Horizontal);
}

TEST_F(TerrainShaderTest, DistanceModesPickDifferentVariants) {
  // A vertex 9 cells away along the ground but nearer in view depth.
  assets::CanonicalWorld world = testing::small_world(4, 4, 100000);
  // Giving each class its own red value makes a different variant level visible as a different
  // colour.
  for (std::size_t i = 0; i < world.palette.size(); ++i) world.palette[i] = {static_cast<std::uint8_t>(i), 0, 0};
  const ViewProjection camera = testing::sky_camera(-60.0f, 0.0f, 320, 240, {0, 0, 2000000});
  testing::ShadeBench horizontal(world, camera, false);
  testing::ShadeBench view(world, camera, false);
  // The benches share world, camera and patch, so this mode is the one input that can make the
  // colours differ.
  view.target.variant = VariantDepthMode::View;
  TerrainPatch patch = quad_ahead(900000.0f, 100, 100);
  shade_terrain_patch(horizontal.stats, horizontal.target, patch, {});
  shade_terrain_patch(view.stats, view.target, patch, {});
  // front() needs a non-empty list, so both lists are asserted before the comparison.
  ASSERT_FALSE(horizontal.list.empty());
  ASSERT_FALSE(view.list.empty());
  EXPECT_NE(horizontal.list.front().vertex_colours, view.list.front().vertex_colours);
}

}  // namespace
}  // namespace tavu::view3d
