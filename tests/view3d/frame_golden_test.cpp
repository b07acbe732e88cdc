// Whole 3D frames read back from SDL's software renderer after the frame
// driver ran the test phase table (plain sky, built-in near meshes). No
// overlay step draws: no ignition prompt, nameplates and lead cue off, empty
// overlay services. Each frame is drawn by one thread and by four: the same
// pixels and RenderStats.

#include <gtest/gtest.h>

#include "client/ui2d/screen.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing::AircraftPlacement;

// Eight aircraft of both types and sides: the local one and seven ahead of it.
state::ClientState eight_aircraft() {
  state::ClientState s = testing::scene_state();
  const AircraftPlacement placements[] = {
      {"a0", 0, 0, 60000, 0, 0, 0, "aircraft/type_a"},
      {"a1", 30000, -9000, 62000, 45000, 8000, -20000, "aircraft/type_b"},
      {"a2", 42000, 10000, 57000, 180000, 0, 30000, "aircraft/type_a"},
      {"a3", 60000, -22000, 66000, 90000, -10000, 0, "aircraft/type_b"},
      {"a4", 80000, 26000, 70000, 300000, 15000, 45000, "aircraft/type_a"},
      {"a5", 18000, 4000, 59000, 20000, 0, 0, "aircraft/type_b"},
      {"a6", 120000, -5000, 75000, 135000, 0, -60000, "aircraft/type_a"},
      {"a7", 55000, 2000, 54000, 270000, -5000, 10000, "aircraft/type_b"},
  };
  const char* sides[] = {"side_a", "side_b", "side_a", "side_b", "side_c", "side_a", "side_b", "side_a"};
  for (std::size_t i = 0; i < 8; ++i) testing::add_flown_aircraft(s, placements[i], sides[i]);
  testing::make_local(s, "a0");
  return s;
}

struct EightFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  RenderStats stats;
};

EightFrame draw_eight_aircraft(std::uint8_t preset, CameraKind kind, RenderPool& pool) {
  const ui2d::Screen screen(preset);
  auto canvas = testing_canvas::canvas_for(screen);
  canvas->clear_black();
  OverlayTextureCache cache = new_overlay_texture_cache(canvas->canvas());
  const state::ClientState s = eight_aircraft();
  const ViewPhases phases = testing::test_view_phases();
  Renderer renderer;
  ViewFrameServices services = testing::scene_services(renderer);
  services.phases = &phases;
  services.pool = &pool;
  ReticleCueState reticle;
  const ViewOptions options = testing::scene_options({}, kind, kLookForward);
  EightFrame out{static_cast<std::uint32_t>(canvas->width()), static_cast<std::uint32_t>(canvas->height()), {}, {}};
  const ViewportRect viewport{0, 0, out.width, out.height, screen};
  EXPECT_TRUE(render_3d_view_frame(cache, canvas->canvas(), testing::kept_scene(s, testing::builtin_assets()),
                                   testing::builtin_assets(), viewport, options, nullptr, reticle, {}, services));
  out.stats = without_durations(renderer.stats());
  out.pixels = canvas->pixels();
  return out;
}

// The frame by one thread and by four; `golden` (when given) must match both.
void expect_frame_threads(std::uint8_t preset, CameraKind kind, const char* golden) {
  RenderPool one(1), four(4, {.share_every_pass = true});
  const EightFrame want = draw_eight_aircraft(preset, kind, one);
  EXPECT_GT(want.stats.aircraft_edge_blend_pixels, 0u);
  if (golden != nullptr) testing_golden::expect_matches_golden(golden, {want.width, want.height, want.pixels});
  const EightFrame got = draw_eight_aircraft(preset, kind, four);
  EXPECT_TRUE(got.pixels == want.pixels);
  EXPECT_EQ(got.stats, want.stats);
}

TEST(FrameGolden, EightAircraftInTheChaseCamera) {
  expect_frame_threads(0, CameraKind::Chase, "view3d/frame_chase_640.png");
}

TEST(FrameGolden, EightAircraftFromTheCockpit) {
  expect_frame_threads(1, CameraKind::Pov, "view3d/frame_pov_1024.png");
}

// The bench's size, where the aircraft pass and the blend are shared out.
TEST(RenderThreadsFrames, EightAircraftAt1920x1440MatchOneThread) {
  for (const CameraKind kind : {CameraKind::Chase, CameraKind::Pov}) {
    SCOPED_TRACE(kind == CameraKind::Chase ? "chase" : "cockpit");
    expect_frame_threads(3, kind, nullptr);
  }
}

}  // namespace
}  // namespace tavu::view3d
