// The start-up sequence in process: the gate windows, the update gate, the
// endpoint, the account window and the failures that end a run before the
// first frame. Windows wait for events the test pushes.
#include <SDL.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <string>

#include "client/shell/client_run.h"
#include "client/shell/event_pump.h"
#include "client/shell/render_target.h"
#include "client/replay/demo/demo_recording.h"
#include "tests/common/temp_folder.h"
#include "tests/shell/golden.h"
#include "tests/shell/live_run_fixture.h"

namespace tavu::shell {
namespace {

namespace fs = std::filesystem;

// Drives whole client runs inside this process, with SDL's dummy drivers in place of a screen and
// sound. A typical test edits a RunConfig and hooks_, then run() calls the client and hands back
// its result with both output streams. The hooks are called from inside the run and push SDL
// events, which the open window or the frame loop takes from the queue; a hook therefore acts on a
// chosen pass, since a leftover key could reach the next window. hooks_ stays in place between two
// runs of one test, while run() works on its own copy of the config.
void push_key(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// Goes through the same queue as the keys, so whichever loop reads events next is the one that
// ends.
void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

struct Captured {
  std::expected<void, RunError> result;
  std::string out;
  std::string err;
};

class StartUpBase : public ::tavu::testing_files::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    hooks_.env = testing_run::live_env(root_);
    hooks_.sign_in.token_store = testing_run::memory_token_store();
    // The gate windows' waits return at once, so a test that needs several passes costs no real
    // time.
    hooks_.gates.server_window.sleep = [](std::chrono::milliseconds) {};
    hooks_.gates.update_window.sleep = [](std::chrono::milliseconds) {};
    // A run that gets as far as the loop leaves at its first frame.
    hooks_.after_frame = [](std::uint64_t) { push_quit(); };
  }

  Captured run(RunConfig config) {
    // Capture starts before the client does. The streams are captured apart, so a test can check
    // each one whole but not how their lines interleave.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Captured c{run_client(std::move(config), hooks_), {}, {}};
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    // Puts the 640x480 scale back, so that a scale chosen during this run does not carry over into
    // the next test.
    set_ui_scale(RenderTargetPreset::R640x480);
    return c;
  }

  // Callbacks stored here often capture a test's locals by reference, so those locals must live
  // until the test's last run().
  ClientRunHooks hooks_;
};

class StartUp : public StartUpBase {};

TEST_F(StartUp, UnreachableBootstrapShowsTheServerWindowUntilThePlayerQuits) {
  auto config = testing_run::live_config(root_);
  // A path with nothing behind it makes the fetch fail without any network.
  config.client_bootstrap = {MetadataSource::Kind::File, (root_ / "absent.json").string()};
  std::size_t windows = 0;
  hooks_.gates.server_window.on_pass = [&](std::size_t pass) {
    // Pass 0 is a window's first pass, so `windows` counts windows and each of them gets a single
    // key.
    if (pass != 0) return;
    // Return fetches again (and fails again); Escape ends the run.
    ++windows;
    push_key(windows == 1 ? SDLK_RETURN : SDLK_ESCAPE);
  };
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  // The first window gets Return, which leads to a second failed fetch; the second gets Escape.
  // Quitting counts as success, so the result above holds no error.
  EXPECT_EQ(windows, 2u);
  EXPECT_EQ(c.out, "");
  const auto line =
      fmt::format("tavu_client: client bootstrap fetch failed from {}: ", (root_ / "absent.json").string());
  ASSERT_TRUE(c.err.starts_with(line)) << c.err;
  // One line per failed fetch, and nothing after the player quits.
  EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 2) << c.err;
  // Searching from 1 skips the match at 0. The next match must sit right after the first newline,
  // so the second line has the same prefix.
  EXPECT_EQ(c.err.find(line, 1), c.err.find('\n') + 1) << c.err;
}

TEST_F(StartUp, RequiredUpdateOpensTheUpdateWindowBeforeAnyReleaseFetch) {
  auto config = testing_run::live_config(root_);
  // Both versions go up to 0.9.0: raising the required one alone would give a document whose
  // latest version, 0.3.2, is older than the one it requires.
  testing_run::write_text(
      root_ / "bootstrap.json",
      bootstrap::testing::replaced(
          bootstrap::testing::replaced(bootstrap::testing::valid_document_text(), R"("requiredClientVersion":"0.3.0")",
                                       R"("requiredClientVersion":"0.9.0")"),
          R"("latestClientVersion":"0.3.2")", R"("latestClientVersion":"0.9.0")"));
  // A release document that could not even be read, were it fetched.
  config.release_metadata = {MetadataSource::Kind::File, (root_ / "no-release.json").string()};
  std::vector<std::string> titles;
  hooks_.gates.update_window.on_pass = [&](std::size_t pass, const bootstrap::UpdateScreen& screen) {
    if (pass != 0) return;
    titles.push_back(screen.title);
    push_key(SDLK_ESCAPE);
  };
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "UPDATE REQUIRED");
  EXPECT_EQ(c.out, "");
  // The release document does not exist, and a failed fetch of it writes a status line, as the
  // next test shows. An empty stream therefore means that it was not tried.
  EXPECT_EQ(c.err, "");
}

// The update window has one line for the reason, which may show it cut;
// standard error has it whole, for the first check and for each recheck.
TEST_F(StartUp, AFailedReleaseCheckLeavesItsWholeReasonOnStandardError) {
  auto config = testing_run::live_config(root_);
  const auto release = root_ / "no-release.json";
  config.release_metadata = {MetadataSource::Kind::File, release.string()};
  std::vector<std::string> details;
  hooks_.gates.update_window.on_pass = [&](std::size_t pass, const bootstrap::UpdateScreen& screen) {
    // Pass 0 records the first reason and presses R; pass 1 records the reason after the recheck
    // and leaves with Escape. Later passes push nothing, or their keys could stay in the queue.
    if (pass > 1) return;
    details.push_back(screen.detail_line);
    push_key(pass == 0 ? SDLK_r : SDLK_ESCAPE);
  };
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  ASSERT_EQ(details.size(), 2u);
  const std::string prefix = fmt::format("release metadata fetch failed from {}: ", release.string());
  ASSERT_TRUE(details[0].starts_with(prefix)) << details[0];
  // One status line per check; the window's cut line may also be written
  // out whole by the drawing, which is not this test's business.
  const std::string line = "release_metadata_status=failed detail=" + details[0];
  std::vector<std::string> status_lines;
  std::istringstream err(c.err);
  for (std::string l; std::getline(err, l);) {
    if (!l.starts_with("text_cut ")) status_lines.push_back(l);
  }
  EXPECT_EQ(status_lines, (std::vector<std::string>{line, line})) << c.err;
}

TEST_F(StartUp, EndpointResolutionOnlyWithoutAnExplicitServerAddress) {
  std::vector<std::string> asked;
  hooks_.gates.resolver = [&](const std::string& host,
                              std::uint16_t port) -> std::expected<std::vector<SocketAddress>, std::string> {
    // Records each question and then fails, so `asked` tells whether a lookup was made and the
    // second run shows what a failed one does.
    asked.push_back(fmt::format("{}:{}", host, port));
    return std::unexpected(std::string("no such host"));
  };
  // gpu ends the run right after the assets, so the whole gate road shows.
  auto config = testing_run::live_config(root_);
  config.render_backend = RenderBackend::Gpu;
  const auto explicit_run = run(config);
  ASSERT_FALSE(explicit_run.result);
  EXPECT_EQ(explicit_run.result.error().display(),
            "renderer backend error: gpu renderer backend is not available in this build");
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(explicit_run.out.find("\nrender_summary="), std::string::npos) << explicit_run.out;
  // The order is part of the check: the release metadata is reported before the bootstrap.
  EXPECT_TRUE(explicit_run.out.starts_with(
      fmt::format("release_metadata_source={}\nrelease_metadata_status=current\nclient_bootstrap_source={}\n"
                  "client_bootstrap_status=current latest=v0.3.2 required=v0.3.0 protocol=10 ",
                  (root_ / "release.json").string(), (root_ / "bootstrap.json").string())))
      << explicit_run.out;
  EXPECT_NE(explicit_run.out.find("\nbundle_source=embedded_release\n"), std::string::npos) << explicit_run.out;
  EXPECT_EQ(explicit_run.err,
            "client_auth_status access_token_present=1 access_token_source=supplied "
            "token_storage=LinuxSecretService native_session_present=0\n");

  // This flag is the one change from the first run, so the lookup and its failure come from it
  // alone. The first run worked on a copy and left config as it was.
  config.server_addr_explicit = false;
  const auto resolved = run(config);
  ASSERT_FALSE(resolved.result);
  EXPECT_EQ(resolved.result.error().kind, RunError::Kind::Bootstrap);
  EXPECT_EQ(resolved.result.error().display(),
            "client bootstrap endpoint resolution failed for play.tavu.example:4433: no such host");
  EXPECT_EQ(asked, (std::vector<std::string>{"play.tavu.example:4433"}));
  // The first run did print the summary; this one ends before it gets there.
  EXPECT_EQ(resolved.out.find("render_summary="), std::string::npos);
}

TEST_F(StartUp, WithoutATokenTheAccountWindowOpensAndQuittingEndsTheRun) {
  auto config = testing_run::live_config(root_);
  config.access_token.reset();
  std::size_t presented = 0;
  account_ui::AccountLoopSeams seams;
  seams.sleep = [](std::chrono::milliseconds) {};
  seams.after_present = [&](SDL_Window*, SDL_Renderer*) {
    // One quit is enough. Pushing one on each present could leave a quit in the queue for a later
    // test.
    if (++presented == 1) push_quit();
  };
  hooks_.sign_in.account_seams = seams;
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  // At least one, not exactly one: the loop may present again before it reads the quit.
  EXPECT_GE(presented, 1u);
  // Neither this line nor the bundle line may appear, so the run ended at the account window and
  // did not go on to those stages.
  EXPECT_EQ(c.out.find("render_summary="), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("bundle_source="), std::string::npos) << c.out;
}

TEST_F(StartUp, AnInvalidTokenStorageOverrideEndsTheRun) {
  // The override is judged even though live_config supplies an access token, and an invalid one is
  // an error, not a reason to fall back to a default.
  hooks_.env = testing_run::live_env(root_, {{"TAVU_CLIENT_TOKEN_STORAGE_APP_ID", "not a namespace!"}});
  const auto c = run(testing_run::live_config(root_));
  ASSERT_FALSE(c.result);
  EXPECT_EQ(c.result.error().display(),
            "account client error: native refresh token storage namespace override is invalid");
}

TEST_F(StartUp, LiveRunReachesTheLoopAndStopsItsNetworkClient) {
  // The after_frame hook from SetUp pushes the quit that ends this run, so a result without an
  // error means that the loop left in the ordinary way.
  const auto c = run(testing_run::live_config(root_));
  ASSERT_TRUE(c.result) << c.result.error().display();
  EXPECT_NE(c.out.find("\nrenderer_timing_mode=off\nmap_renderer=texture\n"), std::string::npos) << c.out;
}

TEST(StartUpEventPump, OnlyOnePumpAtATime) {
  auto first = acquire_event_pump();
  ASSERT_TRUE(first) << first.error();
  auto second = acquire_event_pump();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "an `EventPump` instance is already alive - there can only be one `EventPump` in use at a time.");
  { auto moved = std::move(*first); }
  // The inner block moved the pump out and destroyed it, which frees the slot. The emptied `first`
  // is still in scope and must not hold it.
  auto third = acquire_event_pump();
  EXPECT_TRUE(third);
}

}  // namespace
}  // namespace tavu::shell

namespace tavu::shell {
namespace {

class StartUpReplay : public StartUpBase {};

TEST_F(StartUpReplay, SkipsTheOnlineGatesAndRunsOffline) {
  const auto recording = root_ / "demo";
  ASSERT_TRUE(replay::demo::write_demo_recording(recording, {.seconds = 2, .aircraft = 2}));
  RunConfig config;  // no bootstrap, release, token or server would work here
  config.replay_manifest = (recording / "manifest.json").string();
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  // A prefix check: the replay line is the very first output, with no gate line ahead of it.
  EXPECT_TRUE(c.out.starts_with(fmt::format("replay_mode=active manifest={}\nbundle_source=embedded_release\n",
                                            (recording / "manifest.json").string())))
      << c.out;
  EXPECT_NE(c.out.find("\nreplay_runtime=offline network=disabled auth=disabled\n"), std::string::npos) << c.out;
  // The streams are joined, so an online status line fails the test whichever one it was written
  // to.
  for (const char* online : {"release_metadata", "client_bootstrap", "client_auth_status", "client_network_connect"}) {
    EXPECT_EQ((c.out + c.err).find(online), std::string::npos) << online;
  }
  // Nothing registered the URL scheme.
  EXPECT_FALSE(fs::exists(root_ / "data" / "applications"));

  // A missing chunk ends the run before any window.
  for (const auto& entry : fs::directory_iterator(recording / "chunks")) {
    fs::remove(entry.path());
    break;
  }
  std::uint64_t frames = 0;
  // Replaces the hook that pushes the quit. The count tells whether the frame loop was reached at
  // all.
  hooks_.after_frame = [&](std::uint64_t) { ++frames; };
  const auto broken = run(config);
  ASSERT_FALSE(broken.result);
  EXPECT_EQ(broken.result.error().kind, RunError::Kind::ReplayLoad);
  EXPECT_TRUE(broken.result.error().display().starts_with("replay load error: ")) << broken.result.error().display();
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(broken.out.find("replay_runtime="), std::string::npos);
}

}  // namespace
}  // namespace tavu::shell

namespace tavu::shell {
namespace {

// The status lines with what differs between machines and runs masked: the
// temp folder, the input start time and SDL's own build and driver texts.
std::string masked(std::string text, const fs::path& root) {
  // Each search resumes at the replaced text, which no longer holds the root, so the loop ends.
  // With root /tmp/a, manifest=/tmp/a/demo becomes manifest=<tmp>/demo.
  for (auto at = text.find(root.string()); at != std::string::npos; at = text.find(root.string(), at))
    text.replace(at, root.string().size(), "<tmp>");
  for (const std::string_view head : {"input_diagnostics ", "renderer_sdl_driver="}) {
    const auto at = text.find(head);
    // A head that was not printed is skipped, so live and replay output can share this function.
    if (at == std::string::npos) continue;
    const auto end = text.find('\n', at);
    // Keeps the head and the newline and masks what lies between. For renderer_sdl_driver=dummy at
    // position 0 the newline is at 25, so 25 - 0 - 20 = 5 characters go. Just the first match of
    // each head is masked.
    text.replace(at + head.size(), end - at - head.size(), "<masked>");
  }
  return text;
}

class StartUpGolden : public StartUpBase {};

TEST_F(StartUpGolden, StatusLinesOfALiveRun) {
  const auto c = run(testing_run::live_config(root_));
  ASSERT_TRUE(c.result) << c.result.error().display();
  golden::expect_matches("shell/live_run_stdout.txt", masked(c.out, root_));
  golden::expect_matches("shell/live_run_stderr.txt", masked(c.err, root_));
}

TEST_F(StartUpGolden, StatusLinesOfAReplayRun) {
  const auto recording = root_ / "demo";
  ASSERT_TRUE(replay::demo::write_demo_recording(recording, {.seconds = 2, .aircraft = 2}));
  RunConfig config;
  config.replay_manifest = (recording / "manifest.json").string();
  const auto c = run(config);
  ASSERT_TRUE(c.result) << c.result.error().display();
  golden::expect_matches("shell/replay_run_stdout.txt", masked(c.out, root_));
  // A live run reports its sign-in status on standard error. A replay skips that step, so here the
  // stream must be empty and needs no golden text.
  EXPECT_EQ(c.err, "");
}

}  // namespace
}  // namespace tavu::shell
