// The overlay steps read back from SDL's software renderer over a plain
// frame layer (dark sky above, bright ground below): the reticle, an Edge
// lead cue pinned to the left of the cue box with its nameplate, and six
// bursts of every age, the ones over the bright half with their outline.

#include <gtest/gtest.h>

#include "client/ui2d/screen.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/overlays/view_overlays.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/overlay_scenes.h"

namespace tavu::view3d {
namespace {

using testing::add_aircraft_at;
using testing::cockpit_options;
using testing::cockpit_frame;

void expect_overlay_golden(std::uint8_t preset, const char* golden) {
  const ui2d::Screen screen(preset);
  auto canvas = testing_canvas::canvas_for(screen);
  canvas->clear_black();
  const auto w = static_cast<std::uint32_t>(canvas->width());
  const auto h = static_cast<std::uint32_t>(canvas->height());
  const ViewportRect viewport{0, 0, w, h, screen};

  Renderer renderer;
  renderer.reset_frame_layer(w, h);
  PixelLayer& layer = renderer.frame_layer();
  for (std::size_t y = 0; y < h; ++y) {
    std::fill_n(layer.pixels.begin() + static_cast<std::ptrdiff_t>(y * w), w, y < h / 2 ? 0xFF1C2A44u : 0xFFB8C4A0u);
  }
  OverlayTextureCache cache = new_overlay_texture_cache(canvas->canvas());
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas->canvas(), viewport));

  state::ClientState s = testing::overlay_state();
  add_aircraft_at(s, "bandit", 90000, -22, 2, "bandit");
  ViewFrameContext frame = cockpit_frame(canvas->canvas(), s, w, h);
  frame.renderer = &renderer;
  frame.cache = &cache;
  frame.options = cockpit_options({&ViewOptions::lead_cue, &ViewOptions::nameplates});
  const std::int32_t k = static_cast<std::int32_t>(w) / 640;
  const std::int32_t unit = static_cast<std::int32_t>(w) / 64;
  for (std::uint32_t age = 0; age < 6; ++age) {
    MuzzleFlashMark m;
    m.x = unit * (8 + 10 * static_cast<std::int32_t>(age % 3));
    m.y = age < 3 ? static_cast<std::int32_t>(h) / 4 : static_cast<std::int32_t>(h) * 3 / 4;
    m.dx = 5 - static_cast<std::int32_t>(age);
    m.dy = -2;
    m.seed = 0x9E3779B97F4A7C15ull * (age + 1);
    m.size = 14 * k;
    m.age = age;
    m.preset = preset;
    frame.muzzle_flashes.push_back(m);
  }
  ViewOverlayServices services;
  services.clock = [] { return MonoInstant{}; };
  services.diag_lines = [](std::string_view) {};
  services.skyline_diag_enabled = [] { return false; };
  ReticleCueLog no_log;
  services.cue_log = &no_log;
  ReticleCueState cue;
  ASSERT_TRUE(draw_view_overlays(frame, cue, services));
  EXPECT_TRUE(cue.edge_latch);
  EXPECT_EQ(cue.sticky_target_id, "bandit");
  testing_golden::expect_matches_golden(golden, {w, h, canvas->pixels()});
}

TEST(OverlayGolden, ReticleEdgeCueAndBurstsAt640) { expect_overlay_golden(0, "view3d/overlay_640.png"); }

TEST(OverlayGolden, ReticleEdgeCueAndBurstsAt1920) { expect_overlay_golden(3, "view3d/overlay_1920.png"); }

}  // namespace
}  // namespace tavu::view3d
