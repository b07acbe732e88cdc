// The gate windows under SDL's dummy video driver: keys and the close
// request are pushed as SDL events from the per-pass hook, rechecks go to the
// test web service on the release host, the browser is a fake.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/bootstrap/server_window.h"
#include "client/bootstrap/update_window.h"
#include "support/build_constants.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/bootstrap/web_peer.h"

namespace tavu::bootstrap::testing {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<UpdateStatus, ReleaseMetadataError>;

// Records every page it is asked to open; fails with `failure` when set.
struct FakeBrowser {
  std::vector<std::string> opened;
  std::optional<std::string> failure;
  // The returned function keeps a pointer to this object, so the browser must stay in place for as
  // long as the window runs.
  BrowserOpener opener() {
    return [this](std::string_view url) -> std::expected<void, std::string> {
      // Recorded before the failure is looked at, so a failed attempt counts as an opening too.
      opened.emplace_back(url);
      if (failure) return std::unexpected(*failure);
      return {};
    };
  }
};

// `repeat` marks the event as coming from a held key, which SDL also reports as SDL_KEYDOWN. A
// failing ASSERT returns from this helper, not from the calling test.
void push_key(SDL_Keycode key, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// One step per pass, in order; the screens seen at the start of each pass.
// Past the script the window is closed, and the test fails for it.
struct Script {
  // Indexed by pass number. An empty step lets a pass go by without input.
  std::vector<std::function<void()>> steps;
  // Copied before the step acts, so what step n causes is found in seen[n + 1].
  std::vector<UpdateScreen> seen;
  bool overran = false;

  // The hooks capture `this`, so the Script must outlive the window call. `http` may stay null in
  // tests that do not recheck.
  UpdateWindowHooks hooks(const support::HttpTestHooks* http = nullptr) {
    UpdateWindowHooks h;
    h.http = http;
    // Replaces the pause between passes, so a script does not wait on the clock for its next step.
    h.sleep = [](std::chrono::milliseconds) {};
    h.on_pass = [this](std::size_t pass, const UpdateScreen& screen) {
      seen.push_back(screen);
      if (pass < steps.size()) {
        // Events pushed here are handled later in the same pass: a quit key pushed in pass 1 ends
        // the run with two screens seen.
        steps[pass]();
      } else {
        overran = true;
        // Without this key a window that ignored the script's last step would go on looping.
        push_key(SDLK_ESCAPE);
      }
    };
    return h;
  }
};

// The update is due to the protocol alone, 10 installed against 11 required; the versions are
// equal.
UpdateScreen required_screen(std::optional<std::string> page) {
  UpdateDetails d{"v0.3.2", "0.3.2", "0.3.2", release_host_prefix() + "0.3.2/Tavu-0.3.2-windows.zip", 10, 11};
  auto screen = *build_update_status_lines(Result(d), std::nullopt, "0.3.2");
  // Set after building, so the screen carries exactly the caller's page, or none. Building without
  // a candidate fills in the web site's page, as PassesOnceTheServiceSaysCurrent shows after its
  // first recheck.
  screen.download_page = std::move(page);
  return screen;
}

// A screen built from a failed fetch instead of a decision; it has no download page to offer.
UpdateScreen failure_screen() {
  return *build_update_status_lines(
      Result(std::unexpected(ReleaseMetadataError::fetch("https://x/manifest.json", "HTTP status 500"))), std::nullopt,
      "0.3.2");
}

const MetadataSource kSource{MetadataSource::Kind::Url, std::string(support::kReleaseManifestUrl)};
// Protocol 10 satisfies the valid manifest, while the variant that asks for 11 requires an update.
const ClientIdentity kIdentity{"0.3.2", 10, "windows"};

// SDL stays usable for the game window after the gate window is gone.
void expect_a_normal_window_opens() {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("tavu_client", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  EXPECT_NE(window, nullptr) << SDL_GetError();
  if (window != nullptr) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    EXPECT_NE(renderer, nullptr) << SDL_GetError();
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL counts the starts of a subsystem. The one start and one quit here cancel out, so anything
  // but 0 means an earlier start was not given back.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the window left the video subsystem up";
}

TEST(UpdateWindowKeys, EscapeAndClosingQuit) {
  for (const bool close : {false, true}) {
    FakeBrowser browser;
    Script script;
    // The empty first step shows that the window stays open without input; the second pass ends
    // it.
    script.steps = {[] {}, [&] { close ? push_quit() : push_key(SDLK_ESCAPE); }};
    const auto outcome =
        run_update_required_window(kSource, required_screen(std::nullopt), kIdentity, browser.opener(), script.hooks());
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, UpdateWindowOutcome::Quit);
    EXPECT_FALSE(script.overran);
    EXPECT_EQ(script.seen.size(), 2u);
    EXPECT_TRUE(browser.opened.empty());
    expect_a_normal_window_opens();
  }
}

TEST(UpdateWindowKeys, OpeningTheDownloadPage) {
  const std::string page = "https://tavu.example/download/";
  struct Row {
    const char* name;
    UpdateScreen screen;
    std::optional<std::string> failure;
    std::vector<std::string> want_opened;
    std::string want_detail;
  };
  // When the opener fails, its message is appended to a hint that holds the address, so the page
  // can still be copied by hand.
  const std::vector<Row> rows = {
      {"no page", failure_screen(), std::nullopt, {}, "NO SAFE DOWNLOAD URL AVAILABLE"},
      {"page opened once for four repeats",
       required_screen(page),
       std::nullopt,
       {page},
       "UPDATE PAGE OPENED IN BROWSER"},
      {"opener fails",
       required_screen(page),
       "failed to open " + page + " in system browser: launcher exited with 3",
       {page},
       "BROWSER OPEN FAILED; COPY " + page + "; failed to open " + page + " in system browser: launcher exited with 3"},
  };
  for (const auto& row : rows) {
    FakeBrowser browser;
    browser.failure = row.failure;
    Script script;
    // The fresh press and its four repeats go in during one pass, yet the page may be opened just
    // once. Escape waits for the next pass so that seen[2] can show the changed detail line.
    script.steps = {[] {},
                    [] {
                      push_key(SDLK_u);
                      for (int i = 0; i < 4; ++i) push_key(SDLK_u, true);
                    },
                    [] { push_key(SDLK_ESCAPE); }};
    const auto outcome = run_update_required_window(kSource, row.screen, kIdentity, browser.opener(), script.hooks());
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, UpdateWindowOutcome::Quit) << row.name;
    EXPECT_EQ(browser.opened, row.want_opened) << row.name;
    // Stops the test before seen[2] is read from a shorter list.
    ASSERT_EQ(script.seen.size(), 3u) << row.name;
    EXPECT_EQ(script.seen[2].detail_line, row.want_detail) << row.name;
    EXPECT_EQ(script.seen[2].title, row.screen.title) << row.name;
  }
  // Enter does what U does; other keys nothing.
  FakeBrowser browser;
  Script script;
  // `a` comes first, so seen[1] shows the untouched detail line and the one entry in `opened` can
  // be put down to Enter.
  script.steps = {[] { push_key(SDLK_a); }, [] { push_key(SDLK_RETURN); }, [] { push_key(SDLK_ESCAPE); }};
  ASSERT_TRUE(run_update_required_window(kSource, required_screen(page), kIdentity, browser.opener(), script.hooks()));
  EXPECT_EQ(script.seen[1].detail_line, "LOGIN AND GAMEPLAY ARE LOCKED UNTIL UPDATED");
  EXPECT_EQ(browser.opened, std::vector<std::string>{page});
}

TEST(UpdateWindowRecheck, PassesOnceTheServiceSaysCurrent) {
  auto peer = start_web_peer({"releases"});
  const std::string required =
      with(valid_manifest_text(), R"("required_protocol_version":10)", R"("required_protocol_version":11)");
  // The answers are given in order: the first recheck gets the manifest that requires protocol 11,
  // the second gets the valid one.
  peer->service->route("", "GET", "/latest/manifest.json", {{200, {}, required}, {200, {}, valid_manifest_text()}});
  FakeBrowser browser;
  Script script;
  // The repeated R in pass 1 sends no request. The fresh one in pass 2 gets the second answer and
  // ends the window, which leaves three screens seen.
  script.steps = {[] { push_key(SDLK_r); }, [] { push_key(SDLK_r, true); }, [] { push_key(SDLK_r); }};
  const auto outcome = run_update_required_window(kSource, required_screen(std::nullopt), kIdentity, browser.opener(),
                                                  script.hooks(&peer->hooks));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, UpdateWindowOutcome::RecheckPassed);
  EXPECT_EQ(peer->requests_to("/latest/manifest.json"), 2u) << "the held R rechecks once";
  ASSERT_EQ(script.seen.size(), 3u);
  // The first recheck still requires the update; the screen is rebuilt with
  // the kept page as the candidate (none here: the web site's page).
  EXPECT_EQ(script.seen[1].title, "UPDATE REQUIRED");
  EXPECT_EQ(script.seen[1].protocol_line, "PROTOCOL 10 REQUIRED 11");
  EXPECT_EQ(script.seen[1].download_page, fmt::format("https://{}/download/", support::kWebsiteHost));
  expect_a_normal_window_opens();
}

TEST(UpdateWindowRecheck, StalledServiceShowsTheFetchFailure) {
  auto peer = start_web_peer({"releases"});
  peers::TestWebAnswer stalled;
  stalled.body = valid_manifest_text();  // announced in the head, never sent
  // The head arrives but the body does not, so the request ends by timeout and not by a refused
  // connection.
  stalled.stall_after_head = true;
  peer->service->route("", "GET", "/latest/manifest.json", {stalled});
  FakeBrowser browser;
  Script script;
  // U comes one pass after the failed recheck, so it acts on the failure screen and not on the one
  // the window began with.
  script.steps = {[] { push_key(SDLK_r); }, [] { push_key(SDLK_u); }, [] { push_key(SDLK_ESCAPE); }};
  const auto outcome = run_update_required_window(kSource, required_screen("https://tavu.example/download/"), kIdentity,
                                                  browser.opener(), script.hooks(&peer->hooks));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, UpdateWindowOutcome::Quit);
  ASSERT_EQ(script.seen.size(), 3u);
  const UpdateScreen& after = script.seen[1];
  EXPECT_EQ(after.title, "UPDATE CHECK UNAVAILABLE");
  // The eighth gate line carries the full error text, with the address and the time limit.
  EXPECT_EQ(gate_screen_lines(gate_update_of(after))[7],
            fmt::format("release metadata fetch failed from {}: request timed out after 5000 ms",
                        support::kReleaseManifestUrl));
  // A failure screen has no page to open.
  EXPECT_EQ(script.seen[2].detail_line, "NO SAFE DOWNLOAD URL AVAILABLE");
  // The page given at the start went away with the old screen, so U reaches no browser.
  EXPECT_TRUE(browser.opened.empty());
  expect_a_normal_window_opens();
}

}  // namespace
}  // namespace tavu::bootstrap::testing

namespace tavu::bootstrap::testing {
namespace {

TEST(UpdateWindowServerGate, RetryAndQuitKeys) {
  const std::vector<std::pair<std::function<void()>, ServerWindowOutcome>> rows = {
      {[] { push_key(SDLK_r); }, ServerWindowOutcome::Retry},
      {[] { push_key(SDLK_RETURN); }, ServerWindowOutcome::Retry},
      {[] { push_key(SDLK_ESCAPE); }, ServerWindowOutcome::Quit},
      {[] { push_quit(); }, ServerWindowOutcome::Quit},
  };
  for (const auto& [act, want] : rows) {
    // Lives outside the hook so that the count can be checked after the window has closed.
    std::size_t passes = 0;
    ServerWindowHooks hooks;
    hooks.sleep = [](std::chrono::milliseconds) {};
    hooks.on_pass = [&](std::size_t pass) {
      passes = pass + 1;
      if (pass == 0) push_key(SDLK_a);  // ignored
      if (pass == 1) act();
      // A way out for a window that ignores the action: Escape is pushed from pass 6 on. That
      // gives Quit, which two of the rows want anyway, so the count of passes is what exposes the
      // delay.
      if (pass > 5) push_key(SDLK_ESCAPE);
    };
    const auto outcome = run_server_unavailable_window("client bootstrap fetch failed from x: y", hooks);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, want);
    // Two passes mean that `a` did not end the window and that the action did so at once.
    EXPECT_EQ(passes, 2u);
    expect_a_normal_window_opens();
  }
}

}  // namespace
}  // namespace tavu::bootstrap::testing
