/*
 * Checks how the client opens, sizes and switches its SDL window, and the exact text it prints
 * about that, without needing a real display. The fixture starts SDL video and holds a table of
 * SDL calls that the code under test goes through; a test replaces an entry to force a failure or
 * to count calls. A window made from the table keeps reading it, so entries changed after creation
 * still take effect. Windows are locals of the test bodies, so they close before the teardown
 * stops SDL.
 */
#include "client/shell/game_window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace tavu::shell {
namespace {

using P = RenderTargetPreset;

// SDL video on the dummy driver (usable area 1024x768) for each test, and a
// call table that starts out calling SDL and that a test can bend.
class GameWindowTest : public testing::Test {
 protected:
  // The driver variable has to be set before video starts, because SDL picks its driver during
  // that call. The display size is asserted because the expected lines in the tests are worked out
  // for 1024x768.
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    bounds_ = usable_display_bounds();
    ASSERT_TRUE(bounds_);
    ASSERT_EQ(bounds_->width, 1024u);
    ASSERT_EQ(bounds_->height, 768u);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

  // The ASSERT macros return without a value, which a function returning a GameWindow can't do,
  // hence EXPECT. A test that needs a failing call should bend `sdl_` after this, or call the
  // creating function itself.
  GameWindow make(P preset = P::R640x480, bool vsync = true) {
    auto made = create_window_and_renderer(sdl_, preset, bounds_, vsync);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }

  // Runs `f` and returns what it wrote to standard output and standard error.
  template <class F>
  static std::pair<std::string, std::string> output_of(F&& f) {
    // Both streams are captured over the same run, so a test can also show that one stayed empty.
    // GoogleTest allows one capture per stream at a time, so calls to this must not nest.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    auto err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), std::move(err)};
  }

  SdlVideoCalls sdl_;
  std::optional<DisplayBounds> bounds_;
};

// The render target sets the logical size, while the window takes the largest whole multiple of
// 640x480 that fits the display. On 1024x768, 1024/640 and 768/480 both round down to 1, so the
// window is 640x480 even when the logical size is 1920x1440.
TEST_F(GameWindowTest, EveryRenderTargetOpensWithItsSummaryLine) {
  const struct {
    P preset;
    const char* line;
  } cases[] = {
      {P::R640x480,
       "render_target=640x480 logical=640x480 requested=640x480 fell_back=false window=640x480 "
       "window_policy=windowed-baseline-multiple display_usable=1024x768\n"},
      {P::R1024x768,
       "render_target=1024x768 logical=1024x768 requested=1024x768 fell_back=false window=640x480 "
       "window_policy=windowed-baseline-multiple display_usable=1024x768\n"},
      {P::R1280x960,
       "render_target=1280x960 logical=1280x960 requested=1280x960 fell_back=false window=640x480 "
       "window_policy=windowed-baseline-multiple display_usable=1024x768\n"},
      {P::R1920x1440,
       "render_target=1920x1440 logical=1920x1440 requested=1920x1440 fell_back=false window=640x480 "
       "window_policy=windowed-baseline-multiple display_usable=1024x768\n"},
  };
  for (const auto& c : cases) {
    // Kept outside the lambda so that the window stays open for the checks after the capture. An
    // ASSERT inside the lambda leaves just the lambda, hence the second check of `init` below.
    std::optional<RenderTargetInit> init;
    const auto [out, err] = output_of([&] {
      auto made = init_render_target(sdl_, c.preset, bounds_, true);
      ASSERT_TRUE(made) << made.error();
      init.emplace(std::move(*made));
      print_render_target_summary(init->fell_back, init->requested, init->active, init->window_size, bounds_);
    });
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(err, "");
    ASSERT_TRUE(init);
    int w = 0;
    int h = 0;
    SDL_RenderGetLogicalSize(init->window.renderer(), &w, &h);
    EXPECT_EQ(w, render_target_width(c.preset));
    EXPECT_EQ(h, render_target_height(c.preset));
    EXPECT_STREQ(SDL_GetWindowTitle(init->window.window()), "tavu_client");
    const auto flags = SDL_GetWindowFlags(init->window.window());
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_ALLOW_HIGHDPI, 0u);
    // Hidden until the loop has a frame to show in it.
    EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
  }
}

TEST_F(GameWindowTest, SummaryWithoutDisplayBoundsSaysUnknown) {
  const auto [out, err] = output_of([] {
    print_render_target_summary(false, P::R1280x960, P::R1280x960, WindowSize{1280, 960}, std::nullopt);
  });
  EXPECT_EQ(out,
            "render_target=1280x960 logical=1280x960 requested=1280x960 fell_back=false window=1280x960 "
            "window_policy=windowed-baseline-multiple display_usable=unknown\n");
}

TEST_F(GameWindowTest, LargerPresetThatFailsFallsBackTo640x480) {
  // Refuses a width of 1920 and nothing else, so the first attempt fails after its window exists
  // and the 640x480 retry goes through. SDL_SetError returns -1, which serves as the failing
  // result.
  sdl_.render_set_logical_size = [](SDL_Renderer* renderer, int w, int h) {
    if (w == 1920) return SDL_SetError("logical size refused");
    return SDL_RenderSetLogicalSize(renderer, w, h);
  };
  // Ids are kept rather than pointers: the pointer of a closed window can't be used, while SDL can
  // look up an old id and answers null.
  std::vector<Uint32> window_ids;
  sdl_.create_window = [&](const char* title, int x, int y, int w, int h, Uint32 flags) {
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    window_ids.push_back(SDL_GetWindowID(window));
    return window;
  };
  std::optional<RenderTargetInit> init;
  const auto [out, err] = output_of([&] {
    auto made = init_render_target(sdl_, P::R1920x1440, bounds_, false);
    ASSERT_TRUE(made) << made.error();
    init.emplace(std::move(*made));
    print_render_target_summary(init->fell_back, init->requested, init->active, init->window_size, bounds_);
  });
  EXPECT_EQ(err,
            "render_target_init_failed requested=1920x1440 error=SDL error: logical size refused; "
            "falling back to 640x480\n");
  EXPECT_EQ(out,
            "render_target=640x480 logical=640x480 requested=1920x1440 fell_back=true window=640x480 "
            "window_policy=windowed-baseline-multiple display_usable=1024x768\n");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->active, P::R640x480);
  // The first attempt's window is gone; only the second stays open.
  ASSERT_EQ(window_ids.size(), 2u);
  EXPECT_EQ(SDL_GetWindowFromID(window_ids[0]), nullptr);
  EXPECT_EQ(SDL_GetWindowFromID(window_ids[1]), init->window.window());
}

TEST_F(GameWindowTest, FailuresThatEndTheRun) {
  // 640x480 itself: no fall-back line, the error alone.
  sdl_.create_window = [](const char*, int, int, int, int, Uint32) -> SDL_Window* {
    SDL_SetError("no window today");
    return nullptr;
  };
  // Plain `auto` rather than const, because `std::tie` writes the second case's output into the
  // same two names.
  auto [out, err] = output_of([&] {
    auto made = init_render_target(sdl_, P::R640x480, bounds_, true);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "SDL error: no window today");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");

  // A renderer that fails at every preset: one fall-back line, the second error, nothing left open.
  sdl_ = SdlVideoCalls{};
  // Each attempt overwrites this, so it ends as the id of the fall-back window. SDL gives no
  // window the id 0, so the check against 0 proves that a window was opened and that the null
  // lookup means it was closed.
  Uint32 last_window = 0;
  sdl_.create_window = [&](const char* title, int x, int y, int w, int h, Uint32 flags) {
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    last_window = SDL_GetWindowID(window);
    return window;
  };
  sdl_.create_renderer = [](SDL_Window*, int, Uint32) -> SDL_Renderer* {
    SDL_SetError("no renderer");
    return nullptr;
  };
  std::tie(out, err) = output_of([&] {
    auto made = init_render_target(sdl_, P::R1024x768, bounds_, true);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "SDL error: no renderer");
  });
  EXPECT_EQ(err,
            "render_target_init_failed requested=1024x768 error=SDL error: no renderer; falling back to 640x480\n");
  EXPECT_NE(last_window, 0u);
  EXPECT_EQ(SDL_GetWindowFromID(last_window), nullptr);
}

// The second request for each mode changes nothing, yet still prints its line. `resets` is a
// running total over the steps, hence 1, 1, 2, 2. Fullscreen takes the whole 1024x768 display, and
// going back brings the 640x480 window again, not the preset's 1280x960.
TEST_F(GameWindowTest, WindowModesPrintTheirLinesAndResetTexturesOnlyOnAChange) {
  auto window = make(P::R1280x960);
  int resets = 0;
  const ResetCachedTextures reset = [&] { ++resets; };
  const struct {
    WindowMode requested;
    WindowMode after;
    int resets;
    const char* line;
  } steps[] = {
      {WindowMode::Fullscreen, WindowMode::Fullscreen, 1,
       "window_mode_requested=fullscreen window_mode_actual=fullscreen window=1024x768 renderer_output=1024x768\n"},
      {WindowMode::Fullscreen, WindowMode::Fullscreen, 1,
       "window_mode_requested=fullscreen window_mode_actual=fullscreen window=1024x768 renderer_output=1024x768\n"},
      {WindowMode::Windowed, WindowMode::Windowed, 2,
       "window_mode_requested=windowed window_mode_actual=windowed window=640x480 renderer_output=640x480\n"},
      {WindowMode::Windowed, WindowMode::Windowed, 2,
       "window_mode_requested=windowed window_mode_actual=windowed window=640x480 renderer_output=640x480\n"},
  };
  for (const auto& step : steps) {
    WindowMode after{};
    const auto [out, err] =
        output_of([&] { after = apply_window_mode(window, reset, step.requested, P::R1280x960, bounds_); });
    EXPECT_EQ(out, step.line);
    EXPECT_EQ(err, "");
    EXPECT_EQ(after, step.after);
    EXPECT_EQ(resets, step.resets);
  }
  // Back in a window: resizable again, logical size of the preset.
  EXPECT_NE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_RESIZABLE, 0u);
  int w = 0;
  int h = 0;
  SDL_RenderGetLogicalSize(window.renderer(), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
}

// A refused switch isn't fatal: apply_window_mode reports the error on standard error and the mode
// still in force on standard output, returns that mode and doesn't reset the textures.
TEST_F(GameWindowTest, RefusedFullscreenReportsSdlsBareMessageAndStaysWindowed) {
  auto window = make();
  sdl_.set_window_fullscreen = [](SDL_Window*, Uint32) { return SDL_SetError("fullscreen refused"); };
  int resets = 0;
  WindowMode after{};
  const auto [out, err] = output_of([&] {
    after = apply_window_mode(
        window, [&] { ++resets; }, WindowMode::Fullscreen, P::R640x480, bounds_);
  });
  EXPECT_EQ(err, "window_mode_apply_failed requested=fullscreen error=fullscreen refused\n");
  EXPECT_EQ(out,
            "window_mode_requested=fullscreen window_mode_actual=windowed window=640x480 renderer_output=640x480\n");
  EXPECT_EQ(after, WindowMode::Windowed);
  EXPECT_EQ(resets, 0);

  // set_window_mode hands the error back instead of printing it, without the `SDL error: ` prefix
  // that creation errors carry.
  auto set = set_window_mode(window, WindowMode::Fullscreen, P::R640x480, bounds_);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "fullscreen refused");
}

TEST_F(GameWindowTest, OutputSizeSdlCannotReport) {
  auto window = make();
  // The message holds a line break on purpose: the status line must show it as a backslash and an
  // `n`, so that one status stays on one line.
  sdl_.get_renderer_output_size = [](SDL_Renderer*, int*, int*) { return SDL_SetError("no output\nsize"); };
  const auto [out, err] = output_of([&] { window_mode_status_line(WindowMode::Windowed, window); });
  EXPECT_EQ(out,
            "window_mode_requested=windowed window_mode_actual=windowed window=640x480 "
            "renderer_output=unavailable:no output\\nsize\n");
  const auto [summary, summary_err] = output_of([&] { print_renderer_summary(window, RenderBackend::Software, true); });
  EXPECT_NE(summary.find("\nrenderer_output_size=0x0\n"), std::string::npos) << summary;
}

TEST_F(GameWindowTest, RendererSummaryHasSevenLinesWithVsyncAndEightWithout) {
  // With vsync off, one more line reports the internal pacing at 60 frames a second. The output
  // size is that of the 640x480 window, while the logical size is the preset's 1024x768.
  for (const bool vsync : {true, false}) {
    auto window = make(P::R1024x768, vsync);
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(window.renderer(), &info), 0);
    const auto driver_line =
        fmt::format("renderer_sdl_driver=software accelerated=false flags=0x{:x} max_texture={}x{}\n", info.flags,
                    info.max_texture_width, info.max_texture_height);
    const auto [out, err] = output_of([&] { print_renderer_summary(window, RenderBackend::Auto, vsync); });
    const std::string expected =
        std::string(
            "renderer_backend_requested=auto\n"
            "renderer_backend_selected=software-sdl\n") +
        (vsync ? "renderer_vsync=on\n" : "renderer_vsync=off\nrenderer_frame_pacing=internal target_fps=60\n") +
        "renderer_logical_size=1024x768\n"
        "renderer_output_size=640x480\n"
        "renderer_internal_scale=1x\n" +
        driver_line;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err, "");
  }
}

// The live half of the sizing rules, with the window's resize and move calls counted.
class LiveSizingTest : public GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    count_calls();
  }
  // Call this again after `make` or after replacing `sdl_`: opening a window may go through the
  // same entries, and a new table has lost the counting ones. The entries still pass the call on
  // to SDL, so the window really changes.
  void count_calls() {
    resizes_ = moves_ = 0;
    sdl_.set_window_size = [this](SDL_Window* w, int width, int height) {
      ++resizes_;
      SDL_SetWindowSize(w, width, height);
    };
    sdl_.set_window_position = [this](SDL_Window* w, int x, int y) {
      ++moves_;
      SDL_SetWindowPosition(w, x, y);
    };
  }
  // Drawable pixels per window coordinate, as a fraction.
  void density(int num, int den) {
    // Multiplying first matters: 640 * 5 / 4 is 800, while 5 / 4 on its own is 1 in integers. A
    // `num` of 0 gives a window without drawable pixels.
    sdl_.get_drawable_size = [num, den](SDL_Window* w, int* width, int* height) {
      SDL_GetWindowSize(w, width, height);
      *width = *width * num / den;
      *height = *height * num / den;
    };
  }
  int resizes_ = 0;
  int moves_ = 0;
};

TEST_F(LiveSizingTest, IntegerWindowScale) {
  // {1, 1} is the fallback passed in, a size no multiple can have, so seeing it proves that none
  // was chosen. Density 2 turns 1440x875 into 2880x1750 pixels; three times 640x480 (1920x1440) is
  // the largest that fits, which is 960x720 in window coordinates. At 600x400 not even one times
  // fits. Without bounds the result is two times, 1280x960.
  const struct {
    const char* label;
    int num, den;
    std::optional<DisplayBounds> bounds;
    WindowSize result;
    bool resized;
  } cases[] = {
      {"already at the multiple: left alone", 1, 1, DisplayBounds{1024, 768}, {640, 480}, false},
      {"density 1.25 keeps the fallback", 5, 4, DisplayBounds{1920, 1040}, {1, 1}, false},
      {"density 2 on 1440x875", 2, 1, DisplayBounds{1440, 875}, {960, 720}, true},
      {"multiple larger than 600x400", 1, 1, DisplayBounds{600, 400}, {1, 1}, false},
      {"no drawable", 0, 1, DisplayBounds{1024, 768}, {1, 1}, false},
      {"no bounds", 1, 1, std::nullopt, {1280, 960}, true},
  };
  for (const auto& c : cases) {
    // A fresh table for each row, so that the window opens with SDL's real pixel density; the
    // row's own density goes in afterwards.
    sdl_ = SdlVideoCalls{};
    auto window = make();
    count_calls();
    density(c.num, c.den);
    auto result = apply_integer_window_scale(window, c.bounds, WindowSize{1, 1});
    ASSERT_TRUE(result) << c.label;
    EXPECT_EQ(*result, c.result) << c.label;
    EXPECT_EQ(resizes_, c.resized ? 1 : 0) << c.label;
    EXPECT_EQ(moves_, c.resized ? 1 : 0) << c.label;
    if (c.resized) { EXPECT_EQ(window.size(), c.result) << c.label; }
  }
}

TEST_F(LiveSizingTest, RenderTargetOnTheLiveWindow) {
  auto window = make();
  count_calls();
  // Windowed: the 4:3 fit (1024x768), then the whole multiple (640x480).
  auto size = apply_render_target(window, P::R1920x1440, bounds_);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, (WindowSize{640, 480}));
  EXPECT_EQ(window.size(), (WindowSize{640, 480}));
  // One resize for each step above, even though the second ends at the size the window began with.
  EXPECT_EQ(resizes_, 2);
  int w = 0;
  int h = 0;
  SDL_RenderGetLogicalSize(window.renderer(), &w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1440);

  // Fullscreen: only the logical size changes; the result is the 4:3 fit.
  ASSERT_TRUE(set_window_mode(window, WindowMode::Fullscreen, P::R1920x1440, bounds_));
  // Entering fullscreen may itself go through the counted calls, so the count starts again here.
  resizes_ = moves_ = 0;
  size = apply_render_target(window, P::R1024x768, bounds_);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, (WindowSize{1024, 768}));
  EXPECT_EQ(resizes_, 0);
  EXPECT_EQ(moves_, 0);
  SDL_RenderGetLogicalSize(window.renderer(), &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  sdl_.render_set_logical_size = [](SDL_Renderer*, int, int) { return SDL_SetError("no logical size"); };
  size = apply_render_target(window, P::R640x480, bounds_);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), "SDL error: no logical size");
}

}  // namespace
}  // namespace tavu::shell
