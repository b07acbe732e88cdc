// The ground visual diagnostic: its eight lines for a fixture, the depth
// sampling window around each probe and the frames it runs on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "client/ui2d/canvas.h"
#include "client/view3d/overlays/ground_probe.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/raster_scenes.h"

namespace tavu::view3d {
namespace {

// Checks the ground diagnostic at three levels: the written text, the screen sampling of one probe
// point, and whole frames drawn through the frame driver. The text test feeds a hand-made depth
// buffer and compares the lines with a stored golden file. The sampling test slides a small depth
// rectangle past a fixed projected point to find where sampling stops. The frame test draws thirty
// frames for each modulus setting and counts the lines that reach the callback. Infinite depth
// stands for pixels where nothing was drawn.
constexpr float kProbeInf = std::numeric_limits<float>::infinity();

// A file that cannot be opened gives an empty string rather than an error, so a missing golden
// shows up as a failed comparison.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GroundProbeLines, EightLinesForAFixture) {
  state::ClientState s = testing::scene_state();
  s.session.tick = 77;
  // The line break inside the id is deliberate: written raw, it would split one diagnostic line in
  // two. The callback below rejects raw breaks, and the later search expects the break as a
  // backslash followed by n.
  protocol::AircraftSnapshot a = testing::make_aircraft({"a1\nforged", 1000, 2000, 3000, 90000, 5000, 0});
  a.height_above_ground_mm = 2400;
  a.ground_contact_probe_mask = 5;
  a.linear_velocity = {0, 42000, -300};
  const ViewProjection view = testing::look_at({-6000, 2000, 6000}, {1000, 2000, 1500}, 64, 48);
  // Depth drawn over the left half of the view only.
  std::vector<float> depth(64 * 48, kProbeInf);
  for (std::size_t y = 0; y < 48; ++y) {
    // Columns 0 to 31 hold 8000 to 8031, so a sampled depth also tells which column it came from.
    // Columns 32 to 63 stay infinite.
    for (std::size_t x = 0; x < 32; ++x) depth[y * 64 + x] = 8000.0f + static_cast<float>(x);
  }
  GroundProbeInputs in;
  in.frame = 45;
  in.kind = "raw";
  in.world_id = "none";
  in.visual_height_scale = 1.0f;
  std::string text;
  write_ground_visual_diag(in, testing::kept_scene(s), a, view, view.viewport(), depth, [&](std::string_view line) {
    EXPECT_EQ(line.find('\n'), std::string_view::npos);
    text.append(line).push_back('\n');
  });
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_NE(text.find("aircraft_id=a1\\nforged"), std::string::npos);

  const auto path = testing_golden::golden_root() / "view3d" / "ground_probe_lines.txt";
  const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites the golden. The file is then read back below, so the
  // comparison in an updating run is against the text just written.
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  EXPECT_EQ(text, read_text(path));
}

TEST(GroundProbeSampling, TheWindowReachesTwoPixelsBeyondTheRectangle) {
  const ViewProjection view = testing::look_at({0, 0, 0}, {1000, 0, 0}, 64, 48);
  const Vec3 centre{10000, 0, 0};  // projects to (32, 24)
  // The buffer has the size of the 16 x 8 rectangle, not of the 64 x 48 view, so samples must be
  // looked up relative to the rectangle.
  const std::vector<float> depth(16 * 8, 7000.0f);
  struct Case {
    std::int32_t lx;
    std::uint8_t state;
  };
  for (const Case c : {Case{-3, 0}, Case{-2, 1}, Case{0, 1}, Case{16 + 1, 1}, Case{16 + 2, 0}}) {
    // Moving the rectangle left by lx puts the fixed point at column lx inside it. Columns run
    // from 0 to 15, so -2 and 17 are two pixels outside and still give a sample, while -3 and 18
    // give none.
    const ViewportRect rect{32 - c.lx, 24 - 4, 16, 8};
    const ProbeScreen p = probe_screen_point(view, rect, depth, centre);
    EXPECT_EQ(p.state, c.state) << c.lx;
    // The reported position stays in view pixels wherever the rectangle lies.
    EXPECT_EQ(p.x, 32);
  }
  // A point behind the eye gets its own state, distinct from a point that merely misses the
  // rectangle.
  EXPECT_EQ(probe_screen_point(view, {0, 0, 16, 8}, depth, {-5000, 0, 0}).state, 2);
  EXPECT_EQ(format_probe_screen({}), "none");
  EXPECT_EQ(format_probe_screen({0, 0, 3, 4, 9000.4f}),
            "3,4:camera_z=9000 framebuffer_z=none camera_minus_framebuffer=none");
  // The difference is taken before rounding: 9000.4 - 8800.5 = 199.9 prints as 200, whereas the
  // printed depths 9000 and 8801 would give 199.
  EXPECT_EQ(format_probe_screen({1, 8800.5f, 3, 4, 9000.4f}),
            "3,4:camera_z=9000 framebuffer_z=8801 camera_minus_framebuffer=200");
}

TEST(GroundProbeFrames, ProbesEveryNthDiagnosticFrame) {
  struct Case {
    const char* modulus;
    std::uint64_t every;
  };
  // A leading plus sign is accepted. An empty, zero or non-numeric modulus falls back to 15, which
  // thirty frames cover twice.
  for (const Case c : {Case{"+4", 4}, Case{"", 15}, Case{"0", 15}, Case{"x", 15}}) {
    state::ClientState s = testing::scene_state();
    testing::add_flown_aircraft(s, {"a1", 0, 0, 20000});
    testing::make_local(s, "a1");
    ui2d::RecordingCanvas canvas;
    OverlayTextureCache cache = new_overlay_texture_cache(canvas);
    ReticleCueState reticle;
    std::size_t lines = 0;
    Renderer renderer;
    const testing_env::Vars env = {{"TAVU_GROUND_VISUAL_DIAG", "1"}, {"TAVU_GROUND_VISUAL_DIAG_FRAME_MOD", c.modulus}};
    ViewFrameServices services = testing::scene_services(renderer, env);
    services.diag_lines = [&](std::string_view) { ++lines; };
    for (int frame = 0; frame < 30; ++frame) {
      // Cleared before each draw so that the count below belongs to this frame alone.
      lines = 0;
      ASSERT_TRUE(render_3d_view_frame(cache, canvas, testing::kept_scene(s, testing::builtin_assets()),
                                       testing::builtin_assets(), {0, 0, 32, 24}, testing::scene_options(env), nullptr,
                                       reticle, {}, services));
      const bool probed = renderer.ground_diag_frames() % c.every == 0;
      // Raw and presented blocks: eight lines each.
      EXPECT_EQ(lines, probed ? 16u : 0u) << c.modulus << " counter " << renderer.ground_diag_frames();
    }
  }
  // Off: the counter does not move.
  state::ClientState off = testing::scene_state();
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  ReticleCueState reticle;
  Renderer renderer;
  // "On" does not switch the diagnostic on, unlike the "1" used above.
  const testing_env::Vars env = {{"TAVU_GROUND_VISUAL_DIAG", "On"}};
  ASSERT_TRUE(render_3d_view_frame(cache, canvas, testing::kept_scene(off, testing::builtin_assets()),
                                   testing::builtin_assets(), {0, 0, 32, 24}, testing::scene_options(env), nullptr,
                                   reticle, {}, testing::scene_services(renderer, env)));
  EXPECT_EQ(renderer.ground_diag_frames(), 0u);
}

}  // namespace
}  // namespace tavu::view3d
