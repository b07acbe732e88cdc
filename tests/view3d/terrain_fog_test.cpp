// Fade amounts by source and precedence, the fog blend's targets on either
// side of the horizon, and the two horizon tests of a triangle.
#include <gtest/gtest.h>

#include <random>

#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_fog.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/sky_cameras.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

// Level camera at the origin looking along +x; the horizon is row 240.
const ViewProjection kView = testing::sky_camera(0, 0, 640, 480, {0, 0, 0});
// Well below the horizon, and one crossing it.
const TerrainTriangle kLow = {{{50000, -100, -9000}, {50000, 100, -9000}, {60000, 0, -9000}}};
const TerrainTriangle kCrossing = {{{50000, -100, -9000}, {50000, 100, -9000}, {60000, 0, 9000}}};
// The ground fill of an unset environment.
const GroundFillSettings kGround;

TEST(TerrainFogAmount, RingFogAppliesToLandAndWater) {
  TerrainRingFrame ring;
  ring.fog_start = 6000000;
  ring.outer_radius = 12000000;
  ring.fog_max = 1.0f;
  const TerrainFadeSettings env = read_terrain_fade_settings(lookup_of({}));
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 180, 0, 1, 0, 9000000, kLow, kView, env), 0.5f);
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 121, 5, 1, 0, 9000000, kLow, kView, env), 0.5f);
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 180, 1, 1, 0, 12000000, kLow, kView, env), 1.0f);
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 180, 1, 1, 0, 99000000, kLow, kView, env), 1.0f);
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 180, 1, 1, 0, 10, kLow, kView, env), 0.0f);
  ring.fog_max = 3.0f;  // clamped to 1
  EXPECT_FLOAT_EQ(terrain_fade_amount(&ring, 180, 1, 1, 0, 12000000, kLow, kView, env), 1.0f);
  ring.outer_radius = ring.fog_start;  // a zero-width band: no fade at its start
  EXPECT_FALSE(terrain_fade_amount(&ring, 180, 1, 1, 0, 6000000, kLow, kView, env) > 0.0f);
}

TEST(TerrainFogAmount, SourcesWithoutARingFrame) {
  struct Case {
    const char* name;
    testing_env::Vars vars;
    std::uint8_t palette_class, kind;
    float reach, edge, distance;
    const TerrainTriangle* triangle;
    float expected;
  };
  const Case cases[] = {
      {"water never fades", {{"TAVU_TERRAIN_FAR_FADE_MAX", "1"}}, 122, 1, 1e7f, 1, 9e6f, &kCrossing, 0},
      {"distant visual off by default", {}, 180, 4, 1e7f, 0, 9e6f, &kLow, 0},
      {"distant visual before start",
       {{"TAVU_TERRAIN_DISTANT_VISUAL_FOG_MAX", "1"}},
       180,
       4,
       1e7f,
       0,
       5.8e6f,
       &kLow,
       0},
      {"distant visual half", {{"TAVU_TERRAIN_DISTANT_VISUAL_FOG_MAX", "1"}}, 180, 4, 1e7f, 0, 7.9e6f, &kLow, 0.5f},
      {"distant visual full", {{"TAVU_TERRAIN_DISTANT_VISUAL_FOG_MAX", "1"}}, 180, 4, 1e7f, 0, 1e7f, &kLow, 1},
      {"far fade off drops the edge fade", {{"TAVU_TERRAIN_FAR_FADE", " off "}}, 180, 1, 1e7f, 0.4f, 9e6f, &kLow, 0},
      {"far fade off, upper case", {{"TAVU_TERRAIN_FAR_FADE", "FALSE"}}, 180, 2, 1e7f, 0.4f, 9e6f, &kLow, 0},
      {"defaults: only the edge fade", {}, 180, 1, 1e7f, 0.4f, 9e6f, &kCrossing, 0.4f},
      {"edge fade capped", {{"TAVU_TERRAIN_FOOTPRINT_EDGE_FADE_MAX", "0.25"}}, 180, 1, 1e7f, 0.4f, 9e6f, &kLow, 0.25f},
      {"cross-fade capped by the maximum",
       {{"TAVU_TERRAIN_FAR_FADE_MAX", "0.5"}, {"TAVU_TERRAIN_HORIZON_CROSS_FADE_MIN", "0.8"}},
       180,
       5,
       1e7f,
       0,
       10,
       &kCrossing,
       0.5f},
      {"cross-fade only when crossing",
       {{"TAVU_TERRAIN_FAR_FADE_MAX", "0.5"}, {"TAVU_TERRAIN_HORIZON_CROSS_FADE_MIN", "0.8"}},
       180,
       5,
       1e7f,
       0,
       10,
       &kLow,
       0},
      {"far fade ramp",
       {{"TAVU_TERRAIN_FAR_FADE_MAX", "1"}, {"TAVU_TERRAIN_FAR_FADE_START_FRACTION", "0.5"}},
       180,
       0,
       1e7f,
       0,
       7.5e6f,
       &kLow,
       0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(terrain_fade_amount(nullptr, c.palette_class, c.kind, c.reach, c.edge, c.distance, *c.triangle,
                                        kView, read_terrain_fade_settings(lookup_of(c.vars))),
                    c.expected)
        << c.name;
  }
}

TEST(TerrainFogBlend, TargetsByDepthAndSideOfTheHorizon) {
  constexpr std::uint32_t kHaze = 0xFFE6CCBCu;           // (188, 204, 230), red low
  constexpr std::uint32_t kHorizonGround = 0xFF577351u;  // (81, 115, 87)
  const std::uint32_t colour = 0xFF102030u;
  EXPECT_EQ(blend_terrain_fog(kView, kGround, {500, 0, 0}, colour, 1.0f), kHorizonGround);
  EXPECT_EQ(blend_terrain_fog(kView, kGround, {100000, 0, 10000}, colour, 1.0f), kHaze);             // 32 px above
  const std::uint32_t below = blend_terrain_fog(kView, kGround, {100000, 0, -10000}, colour, 1.0f);  // 32 px below
  EXPECT_EQ(below, swap_red_blue(horizon_ground_row_color(horizon_plane(kView), 272, 320, 320, kGround)));
  EXPECT_EQ(blend_terrain_fog(kView, kGround, {100000, 0, 10000}, colour, 0.0f), colour);
  EXPECT_EQ(blend_terrain_fog(kView, kGround, {100000, 0, 10000}, colour, -4.0f), colour);
  // Half way, each byte rounded half away from zero.
  EXPECT_EQ(blend_terrain_fog(kView, kGround, {500, 0, 0}, 0xFF000000u, 0.5f), 0xFF2C3A29u);
  // Looking straight down: the horizon slopes are 0 and the plane value -1.
  const ViewProjection down = testing::sky_camera(-90, 0, 640, 480, {0, 0, 100000});
  EXPECT_EQ(blend_terrain_fog(down, kGround, {0, 0, 0}, colour, 1.0f),
            swap_red_blue(horizon_ground_row_color(horizon_plane(down), 240, 320, 320, kGround)));
  // Below the horizon the fog fades towards the ground fill it is given; the
  // haze above and the horizon's own ground colour stay.
  const GroundFillSettings magenta{{255, 0, 255}, 1.0f};
  EXPECT_EQ(blend_terrain_fog(kView, magenta, {100000, 0, -10000}, colour, 1.0f), 0xFFFF00FFu);
  EXPECT_EQ(blend_terrain_fog(down, magenta, {0, 0, 0}, colour, 1.0f), 0xFFFF00FFu);
  EXPECT_EQ(blend_terrain_fog(kView, magenta, {100000, 0, 10000}, colour, 1.0f), kHaze);
  EXPECT_EQ(blend_terrain_fog(kView, magenta, {500, 0, 0}, colour, 1.0f), kHorizonGround);
}

TEST(TerrainFogBlend, RememberedTargetsAreThoseOfThePointAndTheCameraOfTheirTurn) {
  // Many points, most seen several times, more of them than the cache has
  // room for: every answer is the point's own target under the camera the
  // cache was begun for.
  const ViewProjection tilted = testing::sky_camera(-20, 30, 640, 480, {0, 0, 50000});
  FogTargetCache cache;
  std::mt19937 random(9);
  std::uniform_int_distribution<int> cell(-60, 60);
  for (const ViewProjection* camera : {&kView, &tilted, &kView}) {
    cache.begin();
    for (int i = 0; i < 20000; ++i) {
      const Vec3 p{static_cast<float>(cell(random)) * 2500.0f + 150000.0f, static_cast<float>(cell(random)) * 2500.0f,
                   static_cast<float>(cell(random) % 7) * 1500.0f - 9000.0f};
      ASSERT_EQ(cache.target(*camera, kGround, p), terrain_fog_target(*camera, kGround, p)) << i;
    }
  }
  const std::uint32_t colour = 0xFF204060u;
  for (const float amount : {0.0f, 0.3f, 1.0f, 7.0f, -1.0f}) {
    const Vec3 p{100000, 0, -10000};
    EXPECT_EQ(blend_towards_fog(colour, terrain_fog_target(kView, kGround, p), amount),
              blend_terrain_fog(kView, kGround, p, colour, amount));
  }
}

TEST(TerrainFogHorizonTests, CrossingAndRising) {
  EXPECT_TRUE(triangle_crosses_horizon(kView, kCrossing));
  EXPECT_FALSE(triangle_crosses_horizon(kView, kLow));
  EXPECT_TRUE(triangle_rises_above_horizon(kView, kCrossing));
  EXPECT_FALSE(triangle_rises_above_horizon(kView, kLow));
  const TerrainTriangle near = {{{999, 0, 0}, {50000, 0, -9000}, {50000, 0, 9000}}};
  EXPECT_FALSE(triangle_crosses_horizon(kView, near));
  EXPECT_TRUE(triangle_rises_above_horizon(kView, near));  // near vertex skipped, the others decide
}

}  // namespace
}  // namespace tavu::view3d
