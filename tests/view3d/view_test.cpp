// The view as its owner holds it: the settings it keeps from its start
// reach every frame beside the frame's own switches and options, its
// setters change what they carry along, its own threads draw only frames
// large enough for them, and what it keeps once per run (the calibration
// line, the cue log) is its own, not the process's.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/view3d/frame/view.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

// A view over the test phases whose sky phase notes what its frame saw;
// no cockpit drawing; diagnostic lines collected.
struct Rig {
  ui2d::RecordingCanvas canvas;
  ViewPhases phases = testing::test_view_phases();
  ViewOverlayServices overlays;
  std::vector<std::string> lines;
  ViewSettings settings;
  ViewOptions options;
  RenderPool* pool = nullptr;
  int frames = 0;

  ViewServices services() {
    phases.horizon = [this](ViewFrameContext& frame) {
      settings = *frame.settings;
      options = frame.options;
      pool = frame.pool;
      ++frames;
      return testing::fill_test_sky(frame);
    };
    ViewServices s;
    s.phases = &phases;
    s.overlays = &overlays;
    s.diag_lines = [this](std::string_view line) { lines.emplace_back(line); };
    return s;
  }
};

TEST(ViewFrames, KeptSettingsMeetEachFramesSwitchesAndOptions) {
  Rig rig;
  const ViewStartupSettings startup = read_view_startup_settings(
      lookup_of({{"TAVU_AIRCRAFT_SUBPIXEL", "0"}, {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_R", "1"}}), 1);
  View view(rig.canvas, testing::builtin_assets(), startup, rig.services());
  const state::ClientState state = testing::scene_state();
  const scene::ViewScene& s = testing::kept_scene(state, testing::builtin_assets());

  // The frame's switches come with its options; a kept setting named among
  // them changes nothing.
  ViewOptions options = testing::scene_options({{"TAVU_FAST_HORIZON_SKY", "off"}, {"TAVU_AIRCRAFT_SUBPIXEL", "1"}},
                                               CameraKind::Focus, kLookForward);
  options.nameplates = true;
  options.panel_variant = 2;
  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 64, 48}, options, s, {}}));
  EXPECT_FALSE(rig.settings.sky.banded);
  EXPECT_FALSE(rig.settings.mesh_shade.subpixel);
  EXPECT_EQ(rig.settings.sky.ground_fill.bottom[0], 1);
  EXPECT_TRUE(rig.options.nameplates);
  EXPECT_FALSE(rig.options.lead_cue);
  EXPECT_EQ(rig.options.panel_variant, 2);
  EXPECT_EQ(rig.options.camera_kind(), CameraKind::Focus);
  EXPECT_EQ(view.last_frame_stats().framebuffer_blits, 1u);

  // The next frame's switches are its own; the kept ones change through
  // the setters alone.
  view.set_mesh_shade({{}, true});
  view.set_ground_fill({});
  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 64, 48}, testing::scene_options(), s, {}}));
  EXPECT_TRUE(rig.settings.sky.banded);
  EXPECT_TRUE(rig.settings.mesh_shade.subpixel);
  EXPECT_EQ(rig.settings.sky.ground_fill, GroundFillSettings{});
  EXPECT_EQ(view.startup().mesh_shade, (MeshShade{{}, true}));
  EXPECT_EQ(rig.frames, 2);
}

TEST(ViewFrames, ItsOwnThreadsDrawTheFullSizedFrames) {
  Rig rig;
  ViewStartupSettings startup;
  startup.render_threads = 3;
  startup.render_cpu_budget = kDefaultRenderCpuBudget;
  View view(rig.canvas, testing::builtin_assets(), startup, rig.services());
  EXPECT_EQ(view.pool().size(), 3u);
  EXPECT_EQ(view.pool().cpu_budget(), kDefaultRenderCpuBudget);
  const state::ClientState state = testing::scene_state();
  const scene::ViewScene& s = testing::kept_scene(state, testing::builtin_assets());

  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 64, 48}, {}, s, {}}));
  EXPECT_EQ(rig.pool, nullptr);  // a small frame: the main thread alone
  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 640, 480}, {}, s, {}}));
  EXPECT_EQ(rig.pool, &view.pool());

  // Another count makes another pool, which the next frame draws with.
  for (const auto& [asked, made] : {std::pair{1u, 1u}, std::pair{0u, 1u}, std::pair{5u, 5u}}) {
    view.set_render_threads(asked);
    EXPECT_EQ(view.pool().size(), made) << asked;
    EXPECT_EQ(view.startup().render_threads, made) << asked;
    EXPECT_EQ(view.pool().cpu_budget(), kDefaultRenderCpuBudget) << asked;
    ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 640, 480}, {}, s, {}}));
    EXPECT_EQ(rig.pool, &view.pool()) << asked;
  }
}

TEST(ViewFrames, ABorrowedPoolDrawsUntilTheViewMakesItsOwn) {
  Rig rig;
  RenderPool lent(4);
  ViewServices services = rig.services();
  services.pool = &lent;
  ViewStartupSettings startup;
  startup.render_threads = 2;
  View view(rig.canvas, testing::builtin_assets(), startup, services);
  EXPECT_EQ(&view.pool(), &lent);
  EXPECT_EQ(view.startup().render_threads, 4u);
  const state::ClientState state = testing::scene_state();
  const scene::ViewScene& s = testing::kept_scene(state, testing::builtin_assets());
  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 640, 480}, {}, s, {}}));
  EXPECT_EQ(rig.pool, &lent);

  view.set_render_threads(2);
  ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 640, 480}, {}, s, {}}));
  EXPECT_NE(rig.pool, &lent);
  EXPECT_EQ(view.pool().size(), 2u);
  EXPECT_EQ(lent.size(), 4u);  // the lender's threads are left as they were
}

TEST(ViewFrames, EachViewWritesTheCalibrationLineOnce) {
  state::ClientState state = testing::scene_state();
  testing::add_flown_aircraft(state, {"a1", 0, 0, 50000});
  testing::make_local(state, "a1");
  const scene::ViewScene& s = testing::kept_scene(state, testing::builtin_assets());
  const ViewOptions cockpit =
      testing::scene_options({{"TAVU_POV_GUN_CALIBRATION_DEBUG", "1"}}, CameraKind::Pov, kLookForward);
  const auto calibration_lines = [](const Rig& rig) {
    int n = 0;
    for (const std::string& line : rig.lines) n += line.starts_with("pov gun calibration debug") ? 1 : 0;
    return n;
  };
  for (int view_number = 0; view_number < 2; ++view_number) {
    Rig rig;
    View view(rig.canvas, testing::builtin_assets(), {}, rig.services());
    view.reset_camera(CameraKind::Pov);
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(view.draw(rig.canvas, {{0, 0, 64, 48}, cockpit, s, {}}));
    EXPECT_EQ(calibration_lines(rig), 1) << "view " << view_number;
  }
}

class ViewCueLog : public testing_files::TempFolder {};

TEST_F(ViewCueLog, OpenedWhenTheViewStartsAndAgainByItsSetter) {
  Rig rig;
  ViewStartupSettings startup;
  startup.reticle_cue_log = {true, (root_ / "logs" / "cue.log").string()};
  View view(rig.canvas, testing::builtin_assets(), startup, rig.services());
  EXPECT_TRUE(std::filesystem::exists(root_ / "logs" / "cue.log"));

  write(root_ / "file", "x");
  const std::string refused = (root_ / "file" / "cue.log").string();
  view.set_reticle_cue_log({true, refused});
  EXPECT_EQ(rig.lines,
            std::vector<std::string>{"reticle_cue_log_open_failed path=" + refused + " error=Not a directory"});
  EXPECT_EQ(view.startup().reticle_cue_log.path, refused);

  view.set_reticle_cue_log({true, (root_ / "second.log").string()});
  EXPECT_TRUE(std::filesystem::exists(root_ / "second.log"));
  EXPECT_EQ(rig.lines.size(), 1u);
}

}  // namespace
}  // namespace tavu::view3d
