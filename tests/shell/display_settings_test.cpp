// The display-settings step on the dummy video driver: the game menu's
// requests are made with the menu's own operations, frame instants come from
// the test, and SDL failures are injected through the video call table.
#include "client/shell/display_settings.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"

namespace tavu::shell {
namespace {

namespace fs = std::filesystem;
namespace ms = input::menu_state;
using P = RenderTargetPreset;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_env::lookup_of;

// An arbitrary fixed start. Frames are given as offsets from it, so the fifteen second deadline is
// reached without any waiting.
const SteadyInstant kT0 = SteadyInstant(seconds(1000));

// Each test picks something in the menu, runs one or more frames at chosen instants and then reads
// the window, the menu and the settings file. The menu state lives in controls_, which both the
// picks and the step change, so a pick has no effect on the window until the next frame.
class DisplaySettingsStep : public testing_files::TempFolder {
 protected:
  // The driver name has to be in the environment before SDL starts its video part, because SDL
  // chooses the driver at that moment. The logical size hook goes in before the window is made;
  // failing_ is still empty then, so creation is not refused.
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    bounds_ = usable_display_bounds();
    // Logical sizes whose width is in `failing_` are refused, as a renderer
    // that cannot take them would.
    sdl_.render_set_logical_size = [this](SDL_Renderer* renderer, int w, int h) {
      // SDL_SetError returns -1, so this one call both reports the failure and leaves the text
      // that the expected lines quote.
      if (failing_.contains(w)) return SDL_SetError("no logical size %dx%d", w, h);
      return SDL_RenderSetLogicalSize(renderer, w, h);
    };
    auto made = create_window_and_renderer(sdl_, P::R640x480, bounds_, false);
    ASSERT_TRUE(made) << made.error();
    window_.emplace(std::move(*made));
    settings_path_ = root_ / "player-settings.json";
    step_.emplace(DisplaySettingsParts{.window = *window_,
                                       .bounds = bounds_,
                                       .reset_cached_textures = [this] { ++resets_; },
                                       .env = lookup_of({{"TAVU_PLAYER_SETTINGS_PATH", settings_path_.string()}})});
  }
  // Teardown runs in the reverse order of SetUp: the step goes before the window it was built on,
  // and both go before SDL video shuts down.
  void TearDown() override {
    step_.reset();
    window_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    TempFolder::TearDown();
  }

  // The player picks `value` on the render-target page (menu opened at the
  // preset in force) or the window-mode page.
  void pick_render_target(std::uint8_t value) {
    input::open_game_menu(menu(), window_->screen().preset());
    // The page is set directly instead of walking there through the menu. Confirming on it only
    // records the request (ResolutionRequested); the step applies it.
    menu().state = ms::ResolutionList;
    menu().selection = value;
    input::game_menu_confirm(menu());
  }
  // Unlike the render-target pick, this does not reopen the menu, so the other menu fields keep
  // what earlier frames left in them.
  void pick_window_mode(std::uint8_t value) {
    menu().state = ms::WindowModeList;
    menu().selection = value;
    input::game_menu_confirm(menu());
  }

  // One frame; returns what it wrote to standard output and standard error.
  std::pair<std::string, std::string> frame(SteadyInstant at) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto stepped = step_->step(controls_, at);
    // Both captures end before the check below, otherwise a failure message would land in the
    // captured text instead of the test's output.
    auto err = testing::internal::GetCapturedStderr();
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stepped) << stepped.error().display();
    return {std::move(out), std::move(err)};
  }

  input::GameMenuState& menu() { return controls_.game_menu; }
  // Asks SDL itself, so a test can tell that the renderer was really changed and not just the
  // preset the window remembers.
  int logical_width() const {
    int w = 0;
    int h = 0;
    SDL_RenderGetLogicalSize(window_->renderer(), &w, &h);
    return w;
  }

  // Tests replace entries after the window exists and expect the new ones to be used, so the
  // window has to look calls up in this table when it makes them.
  SdlVideoCalls sdl_;
  // Read at each call, so a test can start and stop refusals between frames.
  std::set<int> failing_;
  std::optional<DisplayBounds> bounds_;
  std::optional<GameWindow> window_;
  std::optional<DisplaySettings> step_;
  input::FlightControlState controls_;
  fs::path settings_path_;
  // Goes up once for each applied change, and a revert counts as a change too.
  int resets_ = 0;
};

// Preset 2 is 1280 wide and the start is preset 0, 640 wide. The frame at kT0 applies it and sets
// the deadline to kT0 + 15 s, the frame one millisecond earlier than that changes nothing, and the
// frame exactly on it goes back to 640.
TEST_F(DisplaySettingsStep, AnUnansweredChangeRevertsAfterFifteenSecondsAndStoresNothing) {
  pick_render_target(2);
  ASSERT_EQ(menu().state, ms::ResolutionRequested);
  frame(kT0);
  EXPECT_EQ(menu().state, ms::KeepResolution);
  EXPECT_EQ(menu().keep_choice, 0);
  EXPECT_EQ(menu().deadline, kT0 + seconds(15));
  EXPECT_EQ(menu().current_resolution, 2);
  EXPECT_EQ(window_->screen().preset(), 2);
  EXPECT_EQ(logical_width(), 1280);
  EXPECT_EQ(resets_, 1);

  frame(kT0 + seconds(15) - milliseconds(1));
  EXPECT_EQ(menu().state, ms::KeepResolution);
  EXPECT_EQ(window_->screen().preset(), 2);

  // At the deadline itself the change is taken back on the same frame.
  frame(kT0 + seconds(15));
  EXPECT_EQ(menu().state, ms::ResolutionList);
  EXPECT_EQ(menu().selection, 0);
  EXPECT_EQ(menu().current_resolution, 0);
  EXPECT_EQ(window_->screen().preset(), 0);
  EXPECT_EQ(logical_width(), 640);
  EXPECT_EQ(controls_.render_target_preset, 0);
  EXPECT_EQ(resets_, 2);
  EXPECT_FALSE(fs::exists(settings_path_));
}

TEST_F(DisplaySettingsStep, KeepStoresTheChoiceAndNothingRevertsLater) {
  pick_render_target(3);
  frame(kT0);
  ASSERT_EQ(menu().state, ms::KeepResolution);
  input::game_menu_confirm(menu());  // keep is under the cursor
  // The answer is handled by the step, so the file appears only after this frame and not at the
  // confirm.
  frame(kT0 + seconds(2));
  // The whole text is compared: the window mode is written too, although only the render target
  // was changed.
  EXPECT_EQ(read(settings_path_), "{\n  \"render_target\": \"1920x1440\",\n  \"window_mode\": \"windowed\"\n}");
  // Well past the 15 s deadline set at kT0, which shows that the answer cancelled it.
  frame(kT0 + seconds(30));
  EXPECT_EQ(menu().state, ms::ResolutionList);
  EXPECT_EQ(window_->screen().preset(), 3);
  EXPECT_EQ(controls_.render_target_preset, 3);
}

// Each case first gets 1280x960 applied and kept, then asks for 1024x768, which is refused. The
// fallback tries the kept preset and then 640x480, so the cases end at 1280x960, at 640x480 and
// with nothing applied.
TEST_F(DisplaySettingsStep, FailingPresetsFallBackWithTheirLines) {
  struct Case {
    std::set<int> failing;
    // Compared with the window's preset, while expected_value is compared with the menu. They
    // differ only in the last case, where the window stays at 2 and the menu shows 0.
    std::uint8_t expected_ui_scale;
    std::uint8_t expected_value;
    std::string expected_err;
  };
  const std::string first_line =
      "render_target_apply_failed target=1024x768 error=SDL error: no logical size 1024x768; restoring 1280x960\n";
  const Case cases[] = {
      {{1024}, 2, 2, first_line},
      // The restore preset failing too is not printed; 640x480 is taken.
      {{1024, 1280}, 0, 0, first_line},
      // Nothing can be applied: the scale stays where it was.
      {{1024, 1280, 640},
       2,
       0,
       first_line + "render_target_restore_failed target=640x480 error=SDL error: no logical size 640x480\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing.size());
    // Must come before the setup below: after the second case 1280 would still be refused and
    // preset 2 could not be reached.
    failing_.clear();
    ASSERT_TRUE(window_->set_logical_size(P::R640x480));
    pick_render_target(2);
    frame(kT0);
    input::game_menu_confirm(menu());
    // A second frame at the same instant handles the keep answer, so no question is pending when
    // the next pick is made.
    frame(kT0);
    ASSERT_EQ(window_->screen().preset(), 2);

    failing_ = c.failing;
    pick_render_target(1);
    const auto [out, err] = frame(kT0 + seconds(1));
    EXPECT_EQ(err, c.expected_err);
    EXPECT_EQ(window_->screen().preset(), c.expected_ui_scale);
    // The menu is back on its page with the preset that was applied.
    EXPECT_EQ(menu().state, ms::ResolutionList);
    EXPECT_EQ(menu().selection, c.expected_value);
    EXPECT_EQ(menu().current_resolution, c.expected_value);
  }
}

TEST_F(DisplaySettingsStep, AWindowModeChangeIsAppliedAndReverted) {
  pick_window_mode(1);
  const auto [out, err] = frame(kT0);
  EXPECT_TRUE(err.empty()) << err;
  EXPECT_NE(out.find("window_mode_requested=fullscreen window_mode_actual=fullscreen"), std::string::npos) << out;
  EXPECT_TRUE(window_->is_fullscreen());
  EXPECT_EQ(step_->window_mode(), WindowMode::Fullscreen);
  EXPECT_EQ(menu().state, ms::KeepWindowMode);
  EXPECT_EQ(menu().current_window_mode, 1);
  EXPECT_EQ(menu().deadline, kT0 + seconds(15));
  EXPECT_EQ(resets_, 1);

  // The player answers revert.
  input::game_menu_right(menu());
  ASSERT_EQ(menu().keep_choice, 1);
  input::game_menu_confirm(menu());
  // Three seconds in, far from the deadline, so the change back comes from the answer and not from
  // the time running out.
  frame(kT0 + seconds(3));
  EXPECT_FALSE(window_->is_fullscreen());
  EXPECT_EQ(menu().state, ms::WindowModeList);
  EXPECT_EQ(menu().selection, 0);
  EXPECT_EQ(menu().current_window_mode, 0);
  EXPECT_EQ(resets_, 2);
  EXPECT_FALSE(fs::exists(settings_path_));

  // A mode the window refuses: the page shows what the window is in.
  sdl_.set_window_fullscreen = [](SDL_Window*, Uint32) { return SDL_SetError("fullscreen refused"); };
  pick_window_mode(1);
  const auto [out2, err2] = frame(kT0 + seconds(4));
  EXPECT_EQ(err2, "window_mode_apply_failed requested=fullscreen error=fullscreen refused\n");
  EXPECT_EQ(menu().state, ms::WindowModeList);
  EXPECT_EQ(menu().selection, 0);
  EXPECT_FALSE(menu().deadline && menu().state == ms::KeepWindowMode);
}

TEST_F(DisplaySettingsStep, TheFullscreenToggleIsDroppedWhileAChangeIsPending) {
  pick_render_target(1);
  frame(kT0);
  ASSERT_EQ(menu().state, ms::KeepResolution);
  // A request made while the question is open is cleared without being acted on, so it cannot fire
  // later once the question is answered.
  controls_.window_mode_request = true;
  frame(kT0 + seconds(1));
  EXPECT_FALSE(controls_.window_mode_request);
  EXPECT_FALSE(window_->is_fullscreen());

  // On a stable page it toggles, stores nothing and leaves the menu alone.
  input::game_menu_confirm(menu());
  frame(kT0 + seconds(2));
  // The keep answer has just written this file. Removing it lets the last check see whether the
  // toggles write one.
  fs::remove(settings_path_);
  controls_.window_mode_request = true;
  frame(kT0 + seconds(3));
  EXPECT_TRUE(window_->is_fullscreen());
  EXPECT_EQ(menu().state, ms::ResolutionList);
  EXPECT_EQ(menu().current_window_mode, 1);
  controls_.window_mode_request = true;
  frame(kT0 + seconds(4));
  EXPECT_FALSE(window_->is_fullscreen());
  EXPECT_EQ(menu().current_window_mode, 0);
  EXPECT_FALSE(fs::exists(settings_path_));
}

TEST_F(DisplaySettingsStep, AFailedStorePrintsItsLineAndTheRunGoesOn) {
  // A plain file where a folder is needed: creating TAVU below it fails with "Not a directory",
  // error 20 on Linux.
  write(root_ / "blocker", "x");
  const auto blocked = root_ / "blocker" / "TAVU" / "player-settings.json";
  // The step is rebuilt with the blocked path and with no texture callback, which it has to
  // tolerate when it applies the preset.
  step_.emplace(DisplaySettingsParts{.window = *window_,
                                     .bounds = bounds_,
                                     .reset_cached_textures = {},
                                     .env = lookup_of({{"TAVU_PLAYER_SETTINGS_PATH", blocked.string()}})});
  pick_render_target(2);
  frame(kT0);
  input::game_menu_confirm(menu());
  const auto [out, err] = frame(kT0 + seconds(1));
  EXPECT_EQ(err, fmt::format("player_settings_store_failed target=1280x960 error=failed to create {}: Not a directory "
                             "(os error 20)\n",
                             (root_ / "blocker" / "TAVU").string()));
  EXPECT_EQ(window_->screen().preset(), 2);
  EXPECT_EQ(menu().state, ms::ResolutionList);
}

TEST_F(DisplaySettingsStep, ARendererThatCannotBeClearedEndsTheRun) {
  sdl_.render_clear = [](SDL_Renderer*) { return SDL_SetError("renderer lost"); };
  pick_render_target(1);
  // Calls the step directly because frame() expects success. A refused size falls back to another
  // preset, but a failed clear comes back as an error.
  auto stepped = step_->step(controls_, kT0);
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().kind, RunError::Kind::Sdl);
  EXPECT_EQ(stepped.error().display(), "SDL client error: renderer lost");
}

}  // namespace
}  // namespace tavu::shell
