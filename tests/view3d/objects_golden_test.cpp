// Whole frames with the object passes over the plain test sky: a type_b in
// level flight at near, mid and far detail distance, with its ground shadow
// and the reference grid (no world is loaded). Read back from SDL's software
// renderer after the overlay step (empty overlay services).

#include <gtest/gtest.h>

#include <cmath>

#include "client/ui2d/screen.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/full_frame_scenes.h"

namespace tavu::view3d {
namespace {

// The aircraft at (0, 0, 60 m) heading 127 degrees; the eye `distance` away
// at its height, seeing it side on.
void expect_aircraft_golden(std::int32_t distance, const char* golden) {
  const std::int32_t ex = -distance * 4 / 5, ey = -distance * 3 / 5;
  const std::string camera = "eye=" + std::to_string(ex) + "," + std::to_string(ey) + ",60000;target=0,0,60000";
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"b1", 0, 0, 60000, 127000, 0, 0, "aircraft/type_b"}, "side_b");

  auto canvas = testing_canvas::canvas_for(ui2d::Screen{});
  canvas->clear_black();
  OverlayTextureCache cache = new_overlay_texture_cache(canvas->canvas());
  ViewPhases phases = default_view_phases();
  phases.horizon = testing::fill_test_sky;
  Renderer renderer;
  const testing_env::Vars env = {{"TAVU_DEBUG_CAMERA", camera}};
  ViewFrameServices services = testing::scene_services(renderer, env);
  services.phases = &phases;
  ReticleCueState reticle;
  const ViewportRect viewport{0, 0, static_cast<std::uint32_t>(canvas->width()),
                              static_cast<std::uint32_t>(canvas->height())};
  ASSERT_TRUE(render_3d_view_frame(cache, canvas->canvas(), testing::kept_scene(s, testing::builtin_assets()),
                                   testing::builtin_assets(), viewport, testing::scene_options(env), nullptr, reticle,
                                   {}, services));
  testing_golden::expect_matches_golden(golden, {static_cast<std::uint32_t>(canvas->width()),
                                                 static_cast<std::uint32_t>(canvas->height()), canvas->pixels()});
}

TEST(ObjectsGolden, AircraftNear) { expect_aircraft_golden(150000, "view3d/aircraft_near.png"); }
TEST(ObjectsGolden, AircraftMid) { expect_aircraft_golden(350000, "view3d/aircraft_mid.png"); }
TEST(ObjectsGolden, AircraftFar) { expect_aircraft_golden(700000, "view3d/aircraft_far.png"); }

// Whole frames over the built-in world with every phase and the program's
// cockpit drawing: on Amanty's first spawn slot with the hangar rows and the
// aircraft's shadow in view, and the powered forward cockpit with a fresh
// round lighting the glow, at two screen sizes; one after the other, the
// terrain keeping its state between them as the view does.
TEST(ObjectsGolden, WholeFramesOverTheBuiltInWorld) {
  struct Case {
    const char* scene;
    std::uint32_t width, height;
    const char* golden;
    bool hangar_meshes;  // hangar pairs near enough for their full meshes
  };
  const Case cases[] = {
      {"takeoff_amanty", 640, 480, "view3d/takeoff_amanty.png", true},
      {"cockpit_forward", 640, 480, "view3d/cockpit_forward.png", false},
      {"cockpit_forward", 1024, 768, "view3d/cockpit_forward_1024x768.png", false},
  };
  TerrainCaches terrain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const auto frame = testing::render_full_frame_scene(c.scene, c.width, c.height, {}, nullptr, &terrain);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    EXPECT_EQ(frame->stats.framebuffer_blits, 1u);
    EXPECT_GT(frame->stats.terrain_depth_pixel_writes(), 0u);
    EXPECT_EQ(frame->stats.world_mesh() > 0, c.hangar_meshes);
    testing_golden::expect_matches_golden(c.golden, {frame->width, frame->height, frame->pixels});
  }
}

}  // namespace
}  // namespace tavu::view3d
