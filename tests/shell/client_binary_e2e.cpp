// Runs the built tavu_client as a user would and checks what it prints and
// how it exits.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shell/usage.h"
#include "client/replay/demo/demo_recording.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/test_certs.h"
#include "tests/shell/e2e_process.h"

namespace tavu::shell {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::Output;

// A folder of this test process for the files a live run reads and the
// per-user folders it writes, so nothing touches the real user's.
const std::filesystem::path& live_folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("tavu_e2e_live_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "bootstrap.json") << bootstrap::testing::valid_document_text();
    std::ofstream(path / "release.json") << bootstrap::testing::valid_manifest_text();
    const auto cert = peers::make_self_signed_server_cert({});
    if (cert) {
      std::ofstream(path / "server.der", std::ios::binary)
          .write(reinterpret_cast<const char*>(cert->cert_der.data()),
                 static_cast<std::streamsize>(cert->cert_der.size()));
    }
    return path;
  }();
  return folder;
}

struct LiveFolderCleanup {
  ~LiveFolderCleanup() {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("tavu_e2e_live_" + std::to_string(::getpid())), ec);
  }
} live_folder_cleanup;

// A live run that needs nothing from outside: the bootstrap and release
// documents as files, a loopback server given explicitly with its
// certificate, and the development token unless `args` brings one.
std::vector<std::string> live(std::vector<std::string> args) {
  const auto& folder = live_folder();
  for (const std::string& extra : std::vector<std::string>{
           "--client-bootstrap-file", (folder / "bootstrap.json").string(), "--release-metadata-file",
           (folder / "release.json").string(), "--server-addr", "127.0.0.1:9", "--server-trust-mode",
           "local-certificate", "--server-cert", (folder / "server.der").string()}) {
    args.push_back(extra);
  }
  if (std::find(args.begin(), args.end(), "--dev-auth-fixture") == args.end()) args.emplace_back("--dev-auth-fixture");
  return args;
}

// Starts the program with exactly the given environment (plus PATH/HOME).
Child start(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
  env.emplace("XDG_DATA_HOME", (live_folder() / "data").string());
  env.emplace("XDG_CONFIG_HOME", (live_folder() / "config").string());
  env.emplace("SDL_VIDEODRIVER", "dummy");
  env.emplace("SDL_AUDIODRIVER", "dummy");
  e2e::keep_from_parent(env, {"PATH", "HOME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"});
  std::vector<std::string> argv_text{TAVU_CLIENT_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto child = e2e::spawn(argv_text, env);
  EXPECT_GT(child.pid, 0);
  return child;
}

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Waits for the child to end, with what it printed (including what
// `output` already holds).
Finished finish(Child child, Output output = {}) {
  Finished f;
  f.status = e2e::wait_exit(child, output, 30s);
  f.out = std::move(output.out);
  f.err = std::move(output.err);
  return f;
}

Finished run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  return finish(start(args, std::move(env)));
}

// Reads the child's output until its loop is up (a renderer line).
bool wait_drawing(Child& child, Output& output, std::chrono::milliseconds limit = 20s) {
  return e2e::wait_output(
      child, output, [](const Output& o) { return o.out.find("renderer_sdl_driver=") != std::string::npos; }, limit);
}

TEST(ClientBinary, VersionAndHelp) {
  for (const auto* flag : {"--version", "-V"}) {
    const auto f = run({flag});
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "tavu_client 0.3.2\n");
    EXPECT_EQ(f.err, "");
  }
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage_text() + "\n");
}

TEST(ClientBinary, BadArgumentsAndBadEnvironmentExitOneWithUsage) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string first_line;
  } cases[] = {
      {{"--bogus"}, {}, "tavu_client: unexpected argument: --bogus"},
      {{"--render-target", "800x600"},
       {},
       "tavu_client: invalid render target 800x600; expected 640x480, 1024x768, 1280x960, 1920x1440"},
      {{"--help"},
       {{"TAVU_RENDER_BACKEND", "fast"}},
       "tavu_client: invalid render backend fast; expected auto, software, or gpu"},
      {{"--auth-access-token=hunter2"}, {}, "tavu_client: unexpected argument: --auth-access-token=<redacted>"},
  };
  for (const auto& c : cases) {
    const auto f = run(c.args, c.env);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, c.first_line + "\n\n" + usage_text() + "\n");
  }
}

TEST(ClientBinary, SmokeLoadSdl) {
  const auto f = run({"--smoke-load-sdl"});
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "tavu_client SDL load smoke ok\n");
  EXPECT_EQ(f.err, "");
}

TEST(ClientBinary, RunsItsWindowUntilAskedToQuit) {
  // The frame-phase log shows the frames as they are drawn.
  const auto phase_log = live_folder() / ("frame-phase-" + std::to_string(::getpid()) + ".log");
  auto child = start(live({"--render-target", "hi-1024", "--dev-auth-fixture"}),
                     {{"TAVU_CLIENT_ACCESS_TOKEN", "env-secret-token"},
                      {"TAVU_FRAME_PHASE_LOG", "1"},
                      {"TAVU_FRAME_PHASE_LOG_PATH", phase_log.string()},
                      // No settings file: the run must not depend on the user's own.
                      {"TAVU_PLAYER_SETTINGS_PATH", "/nonexistent/tavu/player-settings.json"}});
  // Wait until the loop has drawn a dozen frames, then quit the way a
  // desktop session ends it: SDL turns the signal into its quit event.
  Output output;
  EXPECT_TRUE(wait_drawing(child, output));
  const auto frames_drawn = [&] {
    std::ifstream in(phase_log);
    int frames = 0;
    for (std::string line; std::getline(in, line);) frames += line.starts_with("frame_phase ") ? 1 : 0;
    return frames;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (frames_drawn() < 12 && std::chrono::steady_clock::now() < deadline && !e2e::exited(child))
    output.take(child, 50ms);
  EXPECT_GE(frames_drawn(), 12) << output.err;
  e2e::terminate(child);
  const auto f = finish(child, std::move(output));
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("render_target=1024x768 logical=1024x768"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("window_mode_requested=windowed window_mode_actual=windowed"), std::string::npos);
  EXPECT_NE(f.out.find("renderer_vsync=on\n"), std::string::npos);
  // Neither token ever reaches the output.
  EXPECT_EQ((f.out + f.err).find("env-secret-token"), std::string::npos);
  EXPECT_EQ((f.out + f.err).find("amber-hill-fixture-sun"), std::string::npos);
}

std::string golden_summary() {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") +
                   "/tests/golden/client_assets/builtin_render_summary.txt");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The output from the asset summary on: the gate and bundle lines come first.
std::string from_summary(const std::string& out) {
  const auto at = out.find("render_summary=");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// Runs the window until its loop is up, then ends it as a desktop session does.
Finished run_until_drawn(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  env.emplace("TAVU_PLAYER_SETTINGS_PATH", "/nonexistent/tavu/player-settings.json");
  auto child = start(live(args), std::move(env));
  Output output;
  wait_drawing(child, output);
  e2e::terminate(child);
  return finish(child, std::move(output));
}

int run_generator(const std::string& out_dir) {
  std::map<std::string, std::string> env;
  e2e::keep_from_parent(env, {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"});
  return finish(e2e::spawn({TAVU_BUILTIN_GENERATOR, "--out", out_dir}, env)).status;
}

TEST(ClientBinary, PrintsTheBuiltInAssetSummary) {
  const auto f = run_until_drawn({"--dev-auth-fixture"});
  EXPECT_EQ(f.status, 0) << f.err;
  const std::string line = golden_summary();
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(from_summary(f.out).starts_with(line)) << f.out;
  EXPECT_EQ(f.err.find("cockpit_glyph_contract"), std::string::npos) << f.err;
}

using ClientBinaryBundle = testing_files::TempFolder;

TEST_F(ClientBinaryBundle, GeneratorFolderAndAMissingContract) {
  const std::string dir = (root_ / "bundle").string();
  ASSERT_EQ(run_generator(dir), 0);
  const auto f = run_until_drawn({"--bundle-root", dir});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(from_summary(f.out).starts_with(golden_summary())) << f.out;

  std::filesystem::remove(root_ / "bundle/assets/world/world_scale_contract.json");
  const auto broken =
      run(live({"--bundle-root", dir}), {{"TAVU_PLAYER_SETTINGS_PATH", "/nonexistent/tavu/settings.json"}});
  EXPECT_EQ(broken.status, 1);
  // Nothing follows the content bundle's own lines but the error.
  EXPECT_TRUE(broken.out.ends_with("bundle_manifest=" + dir + "/manifest.json\n")) << broken.out;
  EXPECT_TRUE(broken.err.ends_with("\ntavu_client: failed to read world asset file " + dir +
                                   "/assets/world/world_scale_contract.json: No such file or directory (os error 2)\n"))
      << broken.err;
}

// The audio_summary line, or empty.
std::string audio_summary(const std::string& out) {
  const auto at = out.find("audio_summary=");
  if (at == std::string::npos) return {};
  return out.substr(at, out.find('\n', at) - at);
}

class ClientBinaryAudio : public testing_files::TempFolder {};

TEST_F(ClientBinaryAudio, BuiltInBundleStartsTheSound) {
  const auto f = run_until_drawn({"--render-target", "640x480"}, {});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(audio_summary(f.out), "audio_summary=audio enabled") << f.out;
  // The sound starts before the window.
  EXPECT_LT(f.out.find("audio_summary="), f.out.find("render_target=")) << f.out;
}

TEST_F(ClientBinaryAudio, BundleWithoutTheWheelSqueakRunsSilent) {
  const auto bundle = root_ / "bundle";
  ASSERT_EQ(run_generator(bundle.string()), 0);
  auto manifest = nlohmann::ordered_json::parse(read(bundle / "manifest.json"));
  auto& assets = manifest["assets"];
  for (auto it = assets.begin(); it != assets.end(); ++it) {
    if ((*it)["asset_id"] == "audio/wheel_squeak") {
      assets.erase(it);
      break;
    }
  }
  auto& ids = manifest["profiles"]["audio"][0]["asset_ids"];
  for (auto it = ids.begin(); it != ids.end(); ++it) {
    if (*it == "audio/wheel_squeak") {
      ids.erase(it);
      break;
    }
  }
  write(bundle / "manifest.json", manifest.dump(2));

  const auto f = run_until_drawn({"--render-target", "640x480", "--bundle-root", bundle.string()}, {});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(audio_summary(f.out),
            "audio_summary=audio disabled: audio bundle is missing required sample asset audio/wheel_squeak");
  EXPECT_NE(f.out.find("renderer_sdl_driver="), std::string::npos) << f.out;  // the run went on
}

TEST_F(ClientBinaryAudio, UnknownAudioDriverDisablesTheSound) {
  const auto f = run_until_drawn({"--render-target", "640x480"}, {{"SDL_AUDIODRIVER", "no-such-driver"}});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(audio_summary(f.out).rfind("audio_summary=audio disabled: audio subsystem unavailable: ", 0), 0u) << f.out;
  EXPECT_NE(f.out.find("renderer_sdl_driver="), std::string::npos) << f.out;
}

}  // namespace
}  // namespace tavu::shell

namespace tavu::shell {
namespace {

using ReplayRunE2e = testing_files::TempFolder;

TEST_F(ReplayRunE2e, TheDemoPlaysInItsWindowUntilEscape) {
  e2e::XServer x("1280x1024x24");
  if (!x.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  // Long enough to be still playing when a slow machine first shows it.
  const auto recording = root_ / "demo";
  ASSERT_TRUE(replay::demo::write_demo_recording(recording, {.seconds = 90, .aircraft = 2}));
  auto child = start({"--replay", (recording / "manifest.json").string()},
                     {{"DISPLAY", x.display()},
                      {"SDL_VIDEODRIVER", "x11"},
                      {"TAVU_PLAYER_SETTINGS_PATH", (root_ / "player-settings.json").string()}});
  Output output;
  // Standard output is a pipe and so fully buffered: wait for the window
  // (a loaded machine takes a while to load the content first).
  std::string window;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (window.empty() && std::chrono::steady_clock::now() < deadline) {
    output.take(child, 100ms);
    window = x.window_of(child.pid);
  }
  ASSERT_FALSE(window.empty()) << output.out;
  // The 3D view once the frames come: not one flat colour.
  const auto shot = (root_ / "window.png").string();
  bool drawn = false;
  const auto drawn_by = std::chrono::steady_clock::now() + 20s;
  while (!drawn && std::chrono::steady_clock::now() < drawn_by) {
    ::usleep(250'000);
    // The window first found may not be the one the renderer keeps: look
    // again while the one held shows no title.
    if (x.window_title(window).empty()) {
      if (auto again = x.window_of(child.pid); !again.empty()) window = std::move(again);
    }
    drawn = x.drawn(window, shot);
  }
  output.take(child, 0ms);
  EXPECT_TRUE(drawn) << "window " << window << " titled '" << x.window_title(window)
                     << "'; windows of the client: " << x.tool("xdotool search --pid " + std::to_string(child.pid))
                     << "\n"
                     << output.err;

  // Escape ends the run as a player ends it.
  EXPECT_TRUE(x.focus(window));
  x.tool("xdotool key Escape");
  const int status = e2e::wait_exit(child, output, 10s);
  EXPECT_EQ(status, 0) << output.err;
  EXPECT_TRUE(output.out.starts_with("replay_mode=active manifest=" + (recording / "manifest.json").string() + "\n"))
      << output.out;
  EXPECT_NE(output.out.find("\nreplay_runtime=offline network=disabled auth=disabled\n"), std::string::npos)
      << output.out;
  EXPECT_EQ(output.err, "");
}

// Frame dumps of a played demo: the picture moves between frame 30 and 90.
// The demo plays in real time: it lasts long enough that a slow machine's
// frame 30 does not already show its end.
TEST_F(ReplayRunE2e, FrameDumpsOfAPlayedDemoDiffer) {
  const auto recording = root_ / "demo";
  ASSERT_TRUE(replay::demo::write_demo_recording(recording, {.seconds = 90, .aircraft = 2}));
  const auto dumps = root_ / "dumps";
  auto child = start({"--replay", (recording / "manifest.json").string(), "--render-target", "640x480"},
                     {{"TAVU_FRAME_DUMP_DIR", dumps.string()},
                      {"TAVU_FRAME_DUMP_EVERY_N_FRAMES", "30"},
                      {"TAVU_PLAYER_SETTINGS_PATH", (root_ / "player-settings.json").string()}});
  Output output;
  e2e::wait_output(
      child, output, [](const Output& o) { return o.err.find("frame_dump wrote frame=90 ") != std::string::npos; },
      30s);
  e2e::terminate(child);
  EXPECT_EQ(e2e::wait_exit(child, output, 10s), 0) << output.err;
  const std::string& err = output.err;
  EXPECT_NE(err.find("frame_dump enabled=1 dir=" + dumps.string() + " every_n=30 after_frames=120 target=640x480"),
            std::string::npos)
      << err;
  const auto at30 = read(dumps / "frame_000030_640x480.png");
  const auto at90 = read(dumps / "frame_000090_640x480.png");
  ASSERT_TRUE(at30.starts_with("\x89PNG")) << err;
  ASSERT_TRUE(at90.starts_with("\x89PNG")) << err;
  EXPECT_TRUE(at30 != at90) << "frames 30 and 90 are the same picture";
}

// Scripted review commands run once before the first frame, each followed by
// its checkpoint line; a list that cannot be read ends the run before any.
TEST_F(ReplayRunE2e, ScriptedReviewCommandsPrintTheirCheckpoints) {
  const auto recording = root_ / "demo";
  ASSERT_TRUE(replay::demo::write_demo_recording(recording, {.seconds = 4, .aircraft = 2}));
  const std::vector<std::string> args{"--replay", (recording / "manifest.json").string()};
  auto child = start(args, {{"TAVU_REPLAY_REVIEW_COMMANDS", "pause,step:5,focus:next,camera:next"},
                            {"TAVU_PLAYER_SETTINGS_PATH", (root_ / "player-settings.json").string()}});
  Output output;
  wait_drawing(child, output);
  e2e::terminate(child);
  const auto f = finish(child, std::move(output));
  EXPECT_EQ(f.status, 0) << f.err;
  std::vector<std::string> checkpoints;
  std::istringstream lines(f.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("replay_review_checkpoint ")) checkpoints.push_back(line);
  const std::vector<std::string> expected{
      "replay_review_checkpoint command=pause tick=0 playing=false focus=a1 camera=CHASE",
      "replay_review_checkpoint command=step:5 tick=5 playing=false focus=a1 camera=CHASE",
      "replay_review_checkpoint command=focus:1 tick=5 playing=false focus=a2 camera=CHASE",
      "replay_review_checkpoint command=camera:next tick=5 playing=false focus=a2 camera=BOMB",
  };
  EXPECT_EQ(checkpoints, expected) << f.out;

  const auto bad = run(args, {{"TAVU_REPLAY_REVIEW_COMMANDS", "pause,jump:5"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out.find("replay_review_checkpoint"), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("tavu_client: replay review control error: "), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace tavu::shell
