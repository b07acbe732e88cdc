#include "client/shell/client_run.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "assets/bundle_source.h"
#include "client/shell/player_settings.h"
#include "client/shell/render_target.h"
#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"
#include "tests/shell/live_run_fixture.h"

namespace tavu::shell {
namespace {

using std::chrono::nanoseconds;
namespace fs = std::filesystem;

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
  std::string startup;          // the gate and content lines before the asset summary
  std::string summary;          // the asset status line, printed before SDL starts
  std::string out;              // what follows it
  std::string auth;             // the sign-in status line
  std::string network;          // the network client's connect line
  std::string err;              // the rest of standard error
  std::uint8_t scale_seen = 0;  // the UI scale while the loop ran
};

// Runs with the player settings file in a fresh folder.
class ClientRun : public ::tavu::testing_files::TempFolder {
 protected:
  ShortRun short_run(RunConfig config, std::uint64_t quit_after, const SdlVideoCalls* sdl = nullptr) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    RecordingClock clock;
    ShortRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ClientRunHooks hooks;
    hooks.clock = &clock;
    hooks.after_frame = [&](std::uint64_t frame) {
      run.frames = frame;
      run.scale_seen = ui_scale();
      if (frame == quit_after) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      }
    };
    hooks.env = env();
    hooks.sdl = sdl;
    hooks.sign_in.token_store = testing_run::memory_token_store();
    run.result = run_client(std::move(config), hooks);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    if (const auto at = run.out.find("render_summary="); at != std::string::npos) {
      const auto end = run.out.find('\n', at);
      run.startup = run.out.substr(0, at);
      run.summary = run.out.substr(at, end - at);
      run.out.erase(0, end == std::string::npos ? end : end + 1);
    }
    // The sign-in line and the network thread's connect line belong to the
    // start-up before the window; the rest is checked whole.
    for (const std::string_view head : {"client_auth_status ", "client_network_connect "}) {
      const auto at = run.err.starts_with(head) ? 0 : run.err.find(fmt::format("\n{}", head));
      if (at == std::string::npos) continue;
      const auto from = at == 0 ? 0 : at + 1;
      const auto end = run.err.find('\n', from);
      (head.starts_with("client_auth") ? run.auth : run.network) = run.err.substr(from, end - from);
      run.err.erase(from, end == std::string::npos ? end : end + 1 - from);
    }
    run.sleeps = clock.sleeps;
    set_ui_scale(RenderTargetPreset::R640x480);
    return run;
  }
  support::EnvLookup env() const { return testing_run::live_env(root_); }
  // A live run that needs nothing from outside.
  RunConfig live() const { return testing_run::live_config(root_); }
  fs::path settings_path() const { return root_ / "player-settings.json"; }
};

TEST_F(ClientRun, LoadsTheBuiltInAssetsBeforeTheWindow) {
  RunConfig config = live();
  const auto run = short_run(config, 1);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(run.summary.starts_with("render_summary=bundle release_candidate_09 world=world/release_candidate_09 "))
      << run.summary;
}

TEST_F(ClientRun, BundleFailuresEndTheRunWithTheInnerText) {
  RunConfig missing = live();
  missing.bundle_source = {assets::BundleSourceKind::CommandLine, (root_ / "absent").string()};
  const auto no_root = short_run(missing, 1);
  ASSERT_FALSE(no_root.result.has_value());
  EXPECT_EQ(no_root.result.error().kind, RunError::Kind::BundleSource);
  const assets::AssetBundleSourceError missing_root{assets::AssetBundleSourceError::Kind::BundleRootMissing,
                                                    root_ / "absent"};
  EXPECT_EQ(no_root.result.error().display(), missing_root.display());
  EXPECT_EQ(no_root.frames, 0u);

  fs::create_directories(root_ / "bundle");
  std::ofstream(root_ / "bundle" / "manifest.json") << "{";
  RunConfig broken = live();
  broken.bundle_source = {assets::BundleSourceKind::CommandLine, (root_ / "bundle").string()};
  const auto bad = short_run(broken, 1);
  ASSERT_FALSE(bad.result.has_value());
  EXPECT_EQ(bad.result.error().kind, RunError::Kind::ClientAssets);
  EXPECT_TRUE(bad.result.error().display().starts_with("failed to parse asset bundle manifest at "))
      << bad.result.error().display();
  // Nothing follows the content bundle's own lines.
  EXPECT_TRUE(bad.out.ends_with(fmt::format("bundle_manifest={}\n", (root_ / "bundle" / "manifest.json").string())))
      << bad.out;
}

// The recording loads beside the assets; the bundle's failure still ends
// the run first, and a recording that cannot load ends it after the assets.
TEST_F(ClientRun, ReplayAndBundleFailuresEndTheRunInTheStagesOrder) {
  RunConfig replay = live();
  replay.replay_manifest = (root_ / "absent-replay" / "manifest.json").string();
  const auto no_recording = short_run(replay, 1);
  ASSERT_FALSE(no_recording.result.has_value());
  EXPECT_EQ(no_recording.result.error().kind, RunError::Kind::ReplayLoad);
  EXPECT_TRUE(no_recording.summary.starts_with("render_summary=")) << no_recording.summary;

  replay.bundle_source = {assets::BundleSourceKind::CommandLine, (root_ / "absent").string()};
  const auto neither = short_run(replay, 1);
  ASSERT_FALSE(neither.result.has_value());
  EXPECT_EQ(neither.result.error().kind, RunError::Kind::BundleSource);
  EXPECT_EQ(neither.frames, 0u);
}

TEST_F(ClientRun, OpensTheWindowAndRunsPacedFramesUntilQuit) {
  RunConfig config = live();
  config.render_target = RenderTargetPreset::R1280x960;
  config.render_target_explicit = true;
  const auto run = short_run(config, 5);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.frames, 5u);
  // The dummy driver cannot wait for a display, so the loop paces itself:
  // at most one sleep per drawn frame (none for a frame that took the whole
  // period, as one may on a loaded machine), never longer than the period.
  ASSERT_FALSE(run.sleeps.empty());
  EXPECT_LE(run.sleeps.size(), 5u);
  for (const auto sleep : run.sleeps) {
    EXPECT_GT(sleep, nanoseconds::zero());
    EXPECT_LE(sleep, kFramePeriod);
  }
  EXPECT_NE(run.out.find("render_target=1280x960 logical=1280x960 requested=1280x960 fell_back=false"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("window_mode_requested=windowed window_mode_actual=windowed"), std::string::npos);
  // With vsync the summary has no pacing line, though the loop above paced itself.
  EXPECT_NE(run.out.find("renderer_vsync=on\nrenderer_logical_size=1280x960\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.scale_seen, 2);
}

TEST_F(ClientRun, StartUpLinesComeInOrder) {
  RunConfig config = live();
  config.window_mode = WindowMode::Fullscreen;
  config.window_mode_explicit = true;
  config.vsync = false;
  const auto run = short_run(config, 1);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(run.out.starts_with(
      "audio_summary=audio enabled\n"
      "render_target=640x480 logical=640x480 requested=640x480 fell_back=false window=640x480 "
      "window_policy=windowed-baseline-multiple display_usable=1024x768\n"
      "window_mode_requested=fullscreen window_mode_actual=fullscreen window=1024x768 renderer_output=1024x768\n"
      "renderer_backend_requested=auto\n"
      "renderer_backend_selected=software-sdl\n"
      "renderer_vsync=off\n"
      "renderer_frame_pacing=internal target_fps=60\n"
      "renderer_logical_size=640x480\n"
      "renderer_output_size=1024x768\n"
      "renderer_internal_scale=1x\n"
      "renderer_sdl_driver=software "))
      << run.out;
  EXPECT_EQ(run.err, "");
  // The explicit server address is used as given.
  EXPECT_EQ(run.network, "client_network_connect addr=127.0.0.1:9 server_name=play.tavu.example");
  // Options given for the run are never written to the settings file.
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(ClientRun, SettingsFileChoosesWhatTheLaunchOptionsLeaveOpen) {
  ASSERT_TRUE(store_player_settings({WindowMode::Fullscreen, RenderTargetPreset::R1024x768}, env()));
  auto run = short_run(live(), 1);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(run.out.starts_with(
      "audio_summary=audio enabled\nrender_target=1024x768 logical=1024x768 requested=1024x768 fell_back=false"))
      << run.out;
  EXPECT_NE(run.out.find("window_mode_requested=fullscreen window_mode_actual=fullscreen"), std::string::npos);

  RunConfig config = live();
  config.render_target = RenderTargetPreset::R1920x1440;
  config.render_target_explicit = true;
  config.window_mode_explicit = true;  // windowed
  run = short_run(config, 1);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(
      run.out.starts_with("audio_summary=audio enabled\nrender_target=1920x1440 logical=1920x1440 requested=1920x1440"))
      << run.out;
  EXPECT_NE(run.out.find("window_mode_requested=windowed window_mode_actual=windowed"), std::string::npos);
}

TEST_F(ClientRun, FallBackAndRefusedFullscreenAtStartUp) {
  SdlVideoCalls sdl;
  sdl.render_set_logical_size = [](SDL_Renderer* renderer, int w, int h) {
    if (w != 640) return SDL_SetError("too large");
    return SDL_RenderSetLogicalSize(renderer, w, h);
  };
  sdl.set_window_fullscreen = [](SDL_Window*, Uint32) { return SDL_SetError("no fullscreen"); };
  RunConfig config = live();
  config.render_target = RenderTargetPreset::R1280x960;
  config.render_target_explicit = true;
  config.window_mode = WindowMode::Fullscreen;
  config.window_mode_explicit = true;
  const auto run = short_run(config, 1, &sdl);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.err,
            "render_target_init_failed requested=1280x960 error=SDL error: too large; falling back to 640x480\n"
            "window_mode_startup_failed requested=fullscreen error=no fullscreen; continuing windowed\n");
  EXPECT_TRUE(run.out.starts_with(
      "audio_summary=audio enabled\n"
      "render_target=640x480 logical=640x480 requested=1280x960 fell_back=true window=640x480 "
      "window_policy=windowed-baseline-multiple display_usable=1024x768\n"
      "window_mode_requested=fullscreen window_mode_actual=windowed window=640x480 renderer_output=640x480\n"))
      << run.out;
  EXPECT_EQ(run.scale_seen, 0);
}

TEST_F(ClientRun, WindowThatCannotBeMadeEndsTheRun) {
  SdlVideoCalls sdl;
  sdl.create_window = [](const char*, int, int, int, int, Uint32) -> SDL_Window* {
    SDL_SetError("no window");
    return nullptr;
  };
  const auto run = short_run(live(), 1, &sdl);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().display(), "SDL client error: SDL error: no window");
  EXPECT_EQ(run.frames, 0u);
  EXPECT_EQ(run.err, "");

  // The content loads while the window is made; its failure still ends the run first.
  RunConfig missing = live();
  missing.bundle_source = {assets::BundleSourceKind::CommandLine, (root_ / "absent").string()};
  const auto both = short_run(missing, 1, &sdl);
  ASSERT_FALSE(both.result);
  EXPECT_EQ(both.result.error().kind, RunError::Kind::BundleSource);
}

TEST_F(ClientRun, GpuBackendIsRefusedBeforeAnyWindow) {
  RunConfig config = live();
  config.render_backend = RenderBackend::Gpu;
  const auto run = short_run(config, 1);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().display(),
            "renderer backend error: gpu renderer backend is not available in this build");
  EXPECT_EQ(run.frames, 0u);
}

TEST_F(ClientRun, VideoThatCannotStartIsAnSdlError) {
  ::setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
  RunConfig config = live();
  ClientRunHooks hooks;
  hooks.env = env();
  hooks.sign_in.token_store = testing_run::memory_token_store();
  const auto result = run_client(config, hooks);
  config.bundle_source = {assets::BundleSourceKind::CommandLine, (root_ / "absent").string()};
  const auto with_bad_bundle = run_client(config, hooks);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RunError::Kind::Sdl);
  EXPECT_TRUE(result.error().display().starts_with("SDL client error: ")) << result.error().display();
  // The content's failure comes first, as the content stage does.
  ASSERT_FALSE(with_bad_bundle);
  EXPECT_EQ(with_bad_bundle.error().kind, RunError::Kind::BundleSource);
}

}  // namespace
}  // namespace tavu::shell
