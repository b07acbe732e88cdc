#include "client/shell/client_run.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include "client/shell/render_target.h"

namespace tavu::shell {
namespace {

using std::chrono::nanoseconds;

// The real clock, with every sleep recorded.
class RecordingClock final : public LoopClock {
 public:
  nanoseconds now() override { return steady_.now(); }
  void sleep_for(nanoseconds duration) override {
    sleeps.push_back(duration);
    steady_.sleep_for(duration);
  }
  std::vector<nanoseconds> sleeps;

 private:
  SteadyLoopClock steady_;
};

// Runs the client on the dummy video driver and asks it to quit after
// `frames` frames, the way closing the window does.
struct ShortRun {
  std::expected<void, RunError> result;
  std::uint64_t frames = 0;
  std::vector<nanoseconds> sleeps;
  std::string out;
};

ShortRun short_run(RunConfig config, std::uint64_t quit_after) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  RecordingClock clock;
  ShortRun run;
  testing::internal::CaptureStdout();
  run.result = run_client(std::move(config), {.clock = &clock, .after_frame = [&](std::uint64_t frame) {
                                                run.frames = frame;
                                                if (frame == quit_after) {
                                                  SDL_Event quit{};
                                                  quit.type = SDL_QUIT;
                                                  SDL_PushEvent(&quit);
                                                }
                                              }});
  run.out = testing::internal::GetCapturedStdout();
  run.sleeps = clock.sleeps;
  return run;
}

TEST(ClientRun, OpensTheWindowAndRunsPacedFramesUntilQuit) {
  RunConfig config;
  config.render_target = RenderTargetPreset::R1280x960;
  const auto run = short_run(config, 5);
  ASSERT_TRUE(run.result) << describe_run_error(run.result.error());
  EXPECT_EQ(run.frames, 5u);
  // The dummy driver cannot wait for a display, so the loop paces itself:
  // one sleep per drawn frame, never longer than the period.
  ASSERT_EQ(run.sleeps.size(), 5u);
  for (const auto sleep : run.sleeps) {
    EXPECT_GT(sleep, nanoseconds::zero());
    EXPECT_LE(sleep, kFramePeriod);
  }
  EXPECT_NE(run.out.find("render_target=1280x960 logical=1280x960 requested=1280x960 fell_back=false"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("window_mode_requested=windowed window_mode_actual=windowed"), std::string::npos);
  EXPECT_NE(run.out.find("renderer_frame_pacing=internal target_fps=60\n"), std::string::npos);
  EXPECT_EQ(ui_scale(), 2);
  set_ui_scale(RenderTargetPreset::R640x480);
}

TEST(ClientRun, FullscreenRequestIsReported) {
  RunConfig config;
  config.window_mode = WindowMode::Fullscreen;
  config.vsync = false;
  const auto run = short_run(config, 1);
  ASSERT_TRUE(run.result) << describe_run_error(run.result.error());
  EXPECT_NE(run.out.find("window_mode_requested=fullscreen"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("renderer_vsync=off\nrenderer_frame_pacing=internal target_fps=60\n"), std::string::npos);
}

TEST(ClientRun, GpuBackendIsRefusedBeforeAnyWindow) {
  RunConfig config;
  config.render_backend = RenderBackend::Gpu;
  const auto run = short_run(config, 1);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(describe_run_error(run.result.error()),
            "renderer backend error: gpu renderer backend is not available in this build");
  EXPECT_EQ(run.frames, 0u);
}

TEST(ClientRun, VideoThatCannotStartIsAnSdlError) {
  ::setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
  RunConfig config;
  const auto result = run_client(config);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RunError::Kind::Sdl);
  EXPECT_TRUE(describe_run_error(result.error()).starts_with("SDL client error: ")) << describe_run_error(result.error());
}

}  // namespace
}  // namespace tavu::shell
