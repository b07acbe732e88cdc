// The controls overlay: both pages at every UI scale as pictures, the shared
// text scale and key column, and the stop at the first drawing failure.
#include "client/ui2d/controls_overlay.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::ui2d {
namespace {

using testing_screen::screen;

// The arguments of one overlay page. The title, sections and footer are views, so copying a Page
// in the loops below copies no text, and what they point to must outlive it.
struct Page {
  // Goes into picture file names and failure messages; it is not drawn.
  const char* name;
  std::string_view title;
  std::span<const HelpSection> sections;
  bool controller;
  std::string_view footer;
};

// The two pages differ in the controller flag as well as in their text: the live page also draws
// the controller picture, and so creates a texture.
const Page kReplayPage{"replay", "REPLAY CONTROLS", REPLAY_CONTROLS_SECTIONS, false, "H CLOSE   ESC QUIT"};
const Page kLivePage{"live", "CONTROLS", CONTROLS_SECTIONS, true, "H CLOSE   ESC BACK"};

DrawResult draw(Canvas2D& canvas, ui2d::Screen screen, const Page& p) {
  return draw_controls_overlay(canvas, screen, p.title, p.sections, p.controller, p.footer);
}

// Holds no state: the tests build their own canvases, so their order does not matter.
class ControlsOverlay : public ::testing::Test {};

TEST_F(ControlsOverlay, BothPagesAtEveryUiScale) {
  for (std::uint8_t u = 0; u < kScreenPresetCount; ++u) {
    for (const Page& page : {kReplayPage, kLivePage}) {
      const ui2d::Screen screen(u);
      auto canvas = testing_canvas::canvas_for(screen);
      canvas->clear_black();
      ASSERT_TRUE(draw(canvas->canvas(), screen, page)) << page.name << " " << int(u);
      // The file name carries the page and the canvas size, so two UI scales with different sizes
      // compare against different pictures. A change to the layout or the font shows up here even
      // where the position tests below do not look.
      testing_golden::expect_matches_golden(
          fmt::format("controls_overlay/{}_{}x{}.png", page.name, canvas->width(), canvas->height()),
          {static_cast<std::uint32_t>(canvas->width()), static_cast<std::uint32_t>(canvas->height()),
           canvas->pixels()});
    }
  }
}

TEST_F(ControlsOverlay, BothPagesShareTheTextScaleAndKeyColumn) {
  struct Case {
    std::int32_t scale;
    std::int32_t description_dx;
    std::int32_t left_x;
    std::int32_t top;
    std::int32_t title_step;
  };
  // One row per UI scale, indexed by preset, so a new preset needs a new row. At the first, the
  // section title is at y 46, its first row at 46 + 17 = 63, and the descriptions start at x 16 +
  // 61 = 77.
  const Case cases[] = {{1, 61, 16, 46, 17}, {2, 119, 26, 74, 27}, {3, 175, 32, 92, 34}, {5, 289, 48, 138, 51}};
  // Written out as numbers because `has_text` matches colour as well as position: a changed
  // overlay colour fails here.
  constexpr std::uint32_t kKey = palette::rgba(216, 166, 87, 255);
  constexpr std::uint32_t kDescription = palette::rgba(200, 212, 220, 255);
  constexpr std::uint32_t kTitle = palette::rgba(111, 195, 223, 255);
  for (std::uint8_t u = 0; u < kScreenPresetCount; ++u) {
    const Case& c = cases[u];
    const ui2d::Screen screen(u);
    RecordingCanvas replay;
    ASSERT_TRUE(draw(replay, screen, kReplayPage));
    const std::int32_t y = c.top + c.title_step;
    EXPECT_TRUE(testing::has_text(replay, c.left_x, c.top, "PLAYBACK", kTitle, c.scale)) << int(u);
    EXPECT_TRUE(testing::has_text(replay, c.left_x, y, "SPACE", kKey, c.scale)) << int(u);
    EXPECT_TRUE(testing::has_text(replay, c.left_x + c.description_dx, y, "PLAY / PAUSE", kDescription, c.scale))
        << int(u);
    RecordingCanvas live;
    ASSERT_TRUE(draw(live, screen, kLivePage));
    // The live page is checked against the same row of numbers as the replay page. If either page
    // worked out its own key column or text scale from its own labels, one of the two would miss.
    EXPECT_TRUE(testing::has_text(live, c.left_x, y, "ARROWS", kKey, c.scale)) << int(u);
    EXPECT_TRUE(testing::has_text(live, c.left_x + c.description_dx, y, "PITCH / ROLL", kDescription, c.scale))
        << int(u);
    EXPECT_EQ(live.live_textures(), 0u);
  }
}

TEST_F(ControlsOverlay, FrameDividerTitleAndFooterPositions) {
  RecordingCanvas canvas;
  ASSERT_TRUE(draw(canvas, screen, kReplayPage));
  const auto& calls = canvas.calls();
  ASSERT_GE(calls.size(), 2u);
  const SDL_Rect whole{0, 0, 640, 480};
  EXPECT_EQ(calls[0].kind, CanvasCallKind::SetDrawColor);
  // The backdrop must come first, since a fill over the whole screen drawn later would cover the
  // text. Its alpha of 204 out of 255 is 80 percent.
  EXPECT_EQ(calls[1].kind, CanvasCallKind::FillRect);
  EXPECT_TRUE(SDL_RectEquals(&calls[1].rect, &whole));
  EXPECT_EQ(calls[1].color, (CanvasColor{8, 12, 24, 204}));
  const CanvasCall* divider = nullptr;
  for (const CanvasCall& c : calls) {
    // Keeps the last line found; the count below shows that there is just one.
    if (c.kind == CanvasCallKind::Line) divider = &c;
  }
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(canvas.count(CanvasCallKind::Line), 1u);
  EXPECT_EQ(divider->color, (CanvasColor{42, 57, 66, 255}));
  // The left column holds seven rows: 46 + 7*14 + 17 + 11 = 172.
  EXPECT_EQ(divider->rect.x, 320);
  // The divider starts 4 pixels above the first section title, which is at y 46.
  EXPECT_EQ(divider->rect.y, 42);
  EXPECT_EQ(divider->rect.w, 320);  // the end point
  EXPECT_EQ(divider->rect.h, 172);
  // "REPLAY CONTROLS" is 15 characters: 179 wide at scale 2.
  EXPECT_TRUE(testing::has_text(canvas, 320 - 89, 14, "REPLAY CONTROLS", palette::rgba(111, 195, 223, 255), 2));
  // The right column starts at 16 + 290 + 28.
  EXPECT_TRUE(testing::has_text(canvas, 334, 46, "CAMERA", palette::rgba(111, 195, 223, 255), 1));
  // The footer is 18 characters, 107 pixels wide at scale 1, and ends 34 pixels from the right
  // edge: it starts at x 640 - 107 - 34 = 499 and y 454.
  EXPECT_TRUE(
      testing::has_text(canvas, 640 - 107 - 34, 480 - 26, "H CLOSE   ESC QUIT", palette::rgba(107, 125, 135, 255), 1));
}

TEST_F(ControlsOverlay, StopsAtTheFirstFailingCallAndDrawsNothingAfter) {
  for (const Page& page : {kReplayPage, kLivePage}) {
    RecordingCanvas whole;
    ASSERT_TRUE(draw(whole, screen, page));
    // Counted on a run without failures, so the indices from 0 to n - 1 name the calls that can be
    // made to fail.
    const std::size_t n = whole.call_count();
    // Every call of the replay page; on the live page, with its picture
    // decoded on each draw, every eleventh and the last.
    std::vector<std::size_t> indices;
    // The loop stops short of the last index, which is added after it, so it is not listed twice.
    // With n = 23 on the live page the indices are 0, 11 and 22.
    for (std::size_t i = 0; i + 1 < n; i += page.controller ? 11 : 1) indices.push_back(i);
    indices.push_back(n - 1);
    for (const std::size_t at : indices) {
      RecordingCanvas canvas;
      canvas.fail_at(at, fmt::format("failed at {}", at));
      const DrawResult r = draw(canvas, screen, page);
      // This relies on the chosen call being one that can fail. A texture release cannot, so a
      // change in the number of calls before it could move a sampled index onto it and fail this
      // check.
      ASSERT_FALSE(r) << page.name << " " << at;
      EXPECT_EQ(r.error(), fmt::format("failed at {}", at));
      // The record holds every call but the failing one: after it only
      // the picture's texture may be released.
      ASSERT_GE(canvas.calls().size(), at) << page.name << " " << at;
      // The failing call is not recorded, so entry `at` is already something made after the
      // failure.
      for (std::size_t k = at; k < canvas.calls().size(); ++k) {
        EXPECT_EQ(canvas.calls()[k].kind, CanvasCallKind::DestroyTexture) << page.name << " " << at;
      }
      EXPECT_EQ(canvas.live_textures(), 0u) << page.name << " " << at;
    }
  }
}

}  // namespace
}  // namespace tavu::ui2d
