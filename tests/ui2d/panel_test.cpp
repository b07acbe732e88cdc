/*
 * Checks the framed 2D panels, gauges, label rows and help overlay by drawing them into a
 * RecordingCanvas and reading back the calls it kept, so no window or pixels are needed. Most
 * expected numbers are pixel positions that depend on the UI scale preset, which is process-wide
 * state: a test picks a preset first, then draws, and the fixture puts it back afterwards. The
 * last test runs whole screens at each preset and looks for box edges that cut through text.
 */
#include "client/ui2d/panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "client/ui2d/controls_overlay.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "tests/ui2d/box_edges.h"
#include "tests/ui2d/canvas_search.h"

namespace tavu::ui2d {
namespace {

class Panel : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so a test that ends at preset 3 cannot shift the positions in
  // tests that assume preset 0, a 640x480 screen.
  void TearDown() override { set_ui_scale(0); }
};

// Keeps draw order and drops outlines, text and colour changes, so index 0 is a box's background
// and index 1, if present, a gauge's level.
std::vector<SDL_Rect> fills(const RecordingCanvas& canvas) {
  std::vector<SDL_Rect> out;
  for (const CanvasCall& c : canvas.calls()) {
    if (c.kind == CanvasCallKind::FillRect) out.push_back(c.rect);
  }
  return out;
}

TEST_F(Panel, UiScaleByteReadsOutOfRangeAsZero) {
  store_ui_scale_byte(3);
  EXPECT_EQ(ui_scale(), 3);
  EXPECT_EQ(screen_width(), 1920);
  // 4 is the first value past the last preset; it falls back to 0 and is not clamped to 3.
  store_ui_scale_byte(4);
  EXPECT_EQ(ui_scale(), 0);
  store_ui_scale_byte(255);
  EXPECT_EQ(screen_height(), 480);
}

TEST_F(Panel, HelpScaleAtEveryPreset) {
  const std::int32_t expected[] = {1, 2, 3, 5};
  for (std::uint8_t p = 0; p < 4; ++p) {
    set_ui_scale(p);
    // The preset is cast to int because a uint8_t would print as a character.
    EXPECT_EQ(fitting_help_scale(large_text_scale()), expected[p]) << int(p);
  }
  set_ui_scale(0);
  EXPECT_EQ(max_bitmap_text_width(1), 53);
  EXPECT_EQ(max_help_description_width(1), 101);
  EXPECT_TRUE(overlay_text_fits(1));
  EXPECT_FALSE(overlay_text_fits(2));
  EXPECT_EQ(fitting_help_scale(1), 1);
  // The result never drops below 1, even for a negative request.
  EXPECT_EQ(fitting_help_scale(-3), 1);
  set_ui_scale(3);
  EXPECT_TRUE(overlay_text_fits(5));
  EXPECT_FALSE(overlay_text_fits(6));
}

TEST_F(Panel, CentredPanel) {
  struct Case {
    std::uint8_t preset;
    std::uint32_t w, h;
    // A floor for the panel's width: the third case asks for 264, gets 266, and is centred with
    // that, (640 - 266) / 2 = 187.
    std::int32_t min;
    PanelRect rect;
  };
  // Sizes scale with the preset before centring. At preset 1 the factor is 1.6: 260 becomes 416,
  // 96 becomes 153.6 and rounds to 154, and on 1024x768 that leaves x = 304 and y = 307.
  const Case cases[] = {
      {0, 260, 96, 0, {190, 192, 260, 96}},
      {1, 260, 96, 0, {304, 307, 416, 154}},
      {0, 264, 154, 266, {187, 163, 266, 154}},
      {3, 288, 120, 0, {528, 540, 864, 360}},
  };
  for (const Case& c : cases) {
    set_ui_scale(c.preset);
    RecordingCanvas canvas;
    const auto rect = draw_centered_panel(canvas, c.w, c.h, c.min);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, c.rect);
    // Must stop the test on a mismatch, since the lines below index up to call 3.
    ASSERT_EQ(canvas.calls().size(), 4u);
    EXPECT_EQ(canvas.calls()[1].color, (CanvasColor{8, 12, 24, 242}));
    EXPECT_EQ(canvas.calls()[3].kind, CanvasCallKind::OutlineRect);
    EXPECT_EQ(canvas.calls()[3].color, color_from_word(palette::kAmber));
  }
  RecordingCanvas failing;
  failing.fail_at(3, "outline failed");
  EXPECT_EQ(draw_centered_panel(failing, 10, 10, 0).error(), "outline failed");
}

TEST_F(Panel, LabelValue) {
  RecordingCanvas canvas;
  const auto end = draw_label_value(canvas, 10, 0, "TICK", "42", palette::kLightText, 1);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 50);
  EXPECT_TRUE(testing::has_text(canvas, 10, 0, "TICK", palette::kLabelGrey, 1));
  // TICK is 23 pixels wide and ends at 33; a gap of 6 puts the value at 39, and its 11 pixels give
  // the returned end, 50.
  EXPECT_TRUE(testing::has_text(canvas, 39, 0, "42", palette::kLightText, 1));
}

TEST_F(Panel, GaugeRows) {
  const PanelRect box{10, 20, 100, 36};
  struct Case {
    float fraction;
    bool vertical;
    std::optional<SDL_Rect> fill;
  };
  // Fractions are clamped to 0..1 and NaN counts as empty. The level is rounded to whole pixels:
  // of a height of 36, 0.01 gives 0.36 and no fill, while 0.02 gives 0.72 and one row. Vertical
  // bars grow from the bottom, so that row is y = 20 + 36 - 1 = 55.
  const Case cases[] = {
      {0.0f, false, std::nullopt},
      {-0.5f, false, std::nullopt},
      {std::nanf(""), false, std::nullopt},
      {1.5f, false, SDL_Rect{10, 20, 100, 36}},
      {0.25f, false, SDL_Rect{10, 20, 25, 36}},
      {0.01f, true, std::nullopt},
      {0.02f, true, SDL_Rect{10, 55, 100, 1}},
      {std::nanf(""), true, std::nullopt},
      {2.0f, true, SDL_Rect{10, 20, 100, 36}},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    ASSERT_TRUE(c.vertical ? draw_vertical_bar(canvas, box, c.fraction, 0x10dfc36f)
                           : draw_horizontal_bar(canvas, box, c.fraction, 0x10dfc36f));
    const auto drawn = fills(canvas);
    // An empty gauge still draws its background, hence one fill and not none.
    ASSERT_EQ(drawn.size(), c.fill ? 2u : 1u) << c.fraction << " " << c.vertical;
    EXPECT_EQ(canvas.calls()[0].color, color_from_word(palette::kBoxFill));
    EXPECT_EQ(canvas.calls()[3].color, color_from_word(palette::kBoxFrame));
    if (c.fill) {
      EXPECT_TRUE(SDL_RectEquals(&drawn[1], &*c.fill));
      // The colour word holds red in its lowest byte: 0x10dfc36f is red 6f, green c3, blue df.
      EXPECT_EQ(canvas.calls().back().color, (CanvasColor{0x6f, 0xc3, 0xdf, 255}));  // alpha ignored
    }
  }
}

TEST_F(Panel, ViewTextPanelGrowsToItsHint) {
  RecordingCanvas narrow;
  ASSERT_TRUE(draw_view_text_panel(narrow, "3D FALLBACK", "TAB MAP", std::nullopt));
  // Both pointers refer to temporaries that live only until this full expression ends, so neither
  // may be stored.
  EXPECT_TRUE(SDL_RectEquals(&fills(narrow)[0], &(const SDL_Rect&)SDL_Rect{10, 10, 212, 34}));
  RecordingCanvas wide;
  const std::string hint = "TAB MAP  V CAM  J/L/K/U HOME/END LOOK";
  ASSERT_TRUE(draw_view_text_panel(wide, "3D BUNDLE WORLD", hint, std::string_view("third")));
  // Six pixels of padding on each side of the hint, matching the text's x of 16 in a box at 10.
  // The third line adds 12 to the height, 34 to 46.
  const SDL_Rect want{10, 10, bitmap_text_width(hint, 1) + 12, 46};
  EXPECT_TRUE(SDL_RectEquals(&fills(wide)[0], &want));
  EXPECT_TRUE(testing::has_text(wide, 16, 16, "3D BUNDLE WORLD", palette::kViewPanelTitle, 2));
  EXPECT_TRUE(testing::has_text(wide, 16, 28, hint, palette::kViewPanelHint, 1));
  EXPECT_TRUE(testing::has_text(wide, 16, 38, "THIRD", palette::kGreen, 1));
}

TEST_F(Panel, IndicatorBoxCentresItsLabel) {
  RecordingCanvas active;
  ASSERT_TRUE(draw_framed_panel(active, {0, 0, 40, 20}, "pri", true, palette::kRed));
  EXPECT_EQ(active.calls()[0].color, color_from_word(palette::kRed));
  // Half of the label's 17x7 pixels, rounded down, is taken from the box's centre; the label is
  // drawn in capitals.
  EXPECT_TRUE(testing::has_text(active, 20 - 8, 10 - 3, "PRI", palette::kDarkText, 1));
  RecordingCanvas idle;
  set_ui_scale(3);
  ASSERT_TRUE(draw_framed_panel(idle, {100, 50, 91, 31}, "SEC", false, palette::kAmber));
  EXPECT_EQ(idle.calls()[0].color, color_from_word(palette::kBoxFill));
  // At scale 3 the label is 51x21, so the halves are 25 and 10.
  EXPECT_TRUE(testing::has_text(idle, 100 + 45 - 25, 50 + 15 - 10, "SEC", palette::kLabelGrey, 3));
}

// The framed screens of this area, at every target: no edge crosses a glyph
// row or column. (The indicator boxes are looked at in the flight HUD, at
// the sizes it gives them.)
TEST_F(Panel, NoBoxEdgeRunsThroughText) {
  struct Screen {
    const char* what;
    std::function<DrawResult(Canvas2D&)> draw;
  };
  const Screen screens[] = {
      {"view panel",
       [](Canvas2D& c) {
         return draw_view_text_panel(c, "3D BUNDLE WORLD, (G)", "TAB MAP  V CAM  J/L/K/U HOME/END LOOK",
                                     std::string_view("terrain: off, (fallback)."));
       }},
      {"live help",
       [](Canvas2D& c) { return draw_controls_overlay(c, "CONTROLS", CONTROLS_SECTIONS, true, "H CLOSE   ESC BACK"); }},
      {"replay help",
       [](Canvas2D& c) {
         return draw_controls_overlay(c, "REPLAY CONTROLS", REPLAY_CONTROLS_SECTIONS, false, "H CLOSE   ESC QUIT");
       }},
  };
  for (std::uint8_t preset = 0; preset < kUiScalePresetCount; ++preset) {
    set_ui_scale(preset);
    for (const Screen& screen : screens) {
      // A fresh canvas for each screen keeps one screen's edges from being tested against
      // another's text.
      RecordingCanvas canvas;
      ASSERT_TRUE(screen.draw(canvas)) << screen.what;
      const auto hits = testing::edges_through_text(canvas, screen_width(), screen_height());
      EXPECT_TRUE(hits.empty()) << screen.what << " at preset " << int{preset} << testing::describe(hits);
    }
  }
}

}  // namespace
}  // namespace tavu::ui2d
