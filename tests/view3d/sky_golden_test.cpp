// The whole sky pass compared with reviewed 640 x 480 pictures: level over a
// built-in airfield, rolled 30 degrees, inverted, and without a world; the
// level frame also goes through SDL's software renderer and reads back
// unchanged.
#include <gtest/gtest.h>

#include "assets/terrain_queries.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/software_canvas.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/raster_scenes.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// The test that reads renderer counters uses this member, and gtest builds a new fixture for each
// test, so those counters hold one frame only. The other tests go through draw(), which has its
// own Renderer.
struct SkyGolden : ::testing::Test {
  Renderer renderer;
};

// 150 m over the Amanty airfield, looking along its runway.
ViewProjection over_airfield(float pitch, float roll) {
  // The camera height is added to the flattened terrain height under the camera, so the view stays
  // 150000 units (150 m) above the ground whatever height the terrain has at that point.
  const assets::CanonicalWorld& world = testing::builtin_world();
  const float x = -2400000.0f, y = -3150000.0f;
  const float ground = assets::terrain_height_flattened(world, x, y).height;
  return testing::sky_camera(pitch, roll, 640, 480, {x, y, ground + 150000.0f}, 0, 0, 20.0f);
}

PixelLayer draw(const assets::CanonicalWorld* world, const ViewProjection& view) {
  // Canvas, texture cache, layer and renderer are new on each call, so no picture depends on one
  // drawn before it. The expectation is not an ASSERT because those return without a value, which
  // this function cannot do.
  testing_canvas::SoftwareCanvas sw(640, 480);
  auto cache = new_overlay_texture_cache(sw.canvas());
  PixelLayer layer;
  Renderer renderer;
  EXPECT_TRUE(draw_sky_layer(renderer, layer, sw.canvas(), cache, world, view, view.viewport(),
                             read_view_settings(testing_env::lookup_of({})).sky));
  return layer;
}

TEST_F(SkyGolden, LevelOverAnAirfieldPresentsExactly) {
  const ViewProjection view = over_airfield(-2.0f, 0.0f);
  testing_canvas::SoftwareCanvas sw(640, 480);
  sw.clear_black();
  auto cache = new_overlay_texture_cache(sw.canvas());
  PixelLayer layer;
  ASSERT_TRUE(draw_sky_layer(renderer, layer, sw.canvas(), cache, &testing::builtin_world(), view, view.viewport(),
                             read_view_settings(testing_env::lookup_of({})).sky));
  // Exact equality holds only if the software renderer copies the layer without scaling, blending
  // or a change of format, and the layer covers the full canvas.
  EXPECT_EQ(sw.pixels(), layer.pixels);
  const RenderStats s = renderer.stats();
  // With no variables set the sky takes the banded path, so some banded spans and no direct rows
  // are expected. At this attitude the haze reaches all 640 columns.
  EXPECT_GT(s.horizon_sky_banded_spans, 0u);
  EXPECT_EQ(s.horizon_sky_direct_rows, 0u);
  EXPECT_EQ(s.horizon_band_columns, 640u);
  EXPECT_GT(s.horizon_ground_spans, 0u);
  testing_golden::expect_matches_golden("view3d/sky_level.png", testing::layer_picture(layer));
}

TEST_F(SkyGolden, RolledThirtyDegrees) {
  testing_golden::expect_matches_golden("view3d/sky_roll30.png",
                                        testing::layer_picture(draw(&testing::builtin_world(), over_airfield(4, 30))));
}

TEST_F(SkyGolden, Inverted) {
  testing_golden::expect_matches_golden("view3d/sky_inverted.png",
                                        testing::layer_picture(draw(&testing::builtin_world(), over_airfield(6, 180))));
}

TEST_F(SkyGolden, NoWorld) {
  // The null world passed to draw() selects the no-world fill; the pitch and roll keep the horizon
  // slanted.
  const ViewProjection view = testing::sky_camera(-6, 12, 640, 480, {0, 0, 300000});
  testing_golden::expect_matches_golden("view3d/sky_no_world.png", testing::layer_picture(draw(nullptr, view)));
}

}  // namespace
}  // namespace tavu::view3d
