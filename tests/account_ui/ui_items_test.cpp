// Screen items: heights, gaps and placement in the panel, the drawing of each
// kind (checked through recorded canvas calls), failure on a chosen call, and
// golden pictures of every kind at the four UI scales.
#include <algorithm>

#include <gtest/gtest.h>

#include "client/account_ui/account_screens.h"
#include "client/account_ui/ui_items.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "tests/account_ui/screen_fixtures.h"
#include "tests/ui2d/box_edges.h"

namespace tavu::account_ui {
namespace {

using ui2d::CanvasCall;
using ui2d::CanvasCallKind;
using ui2d::CanvasColor;
using ui2d::RecordingCanvas;

// Tests find drawn parts by these exact colours, alpha included, so a change to the colours the
// items are drawn in has to be repeated here.
constexpr CanvasColor kGreen{155, 224, 122, 255};
constexpr CanvasColor kSlate{92, 113, 131, 255};
constexpr CanvasColor kAccent{126, 200, 227, 255};

// The UI scale is shared state outside the fixture, so it is reset on both sides of a test.
// Without the reset afterwards, a test that ends at scale 3 would pass its larger sizes on to
// whatever runs next in the same process.
class ScreenItems : public ::testing::Test {
 protected:
  void SetUp() override { ui2d::set_ui_scale(0); }
  void TearDown() override { ui2d::set_ui_scale(0); }

  // Returns copies in drawing order, so a test may keep them after its canvas is gone. Texts are
  // drawn as filled rectangles too, so a count can include glyph parts as well as boxes.
  static std::vector<CanvasCall> fills_in(const RecordingCanvas& canvas, CanvasColor colour) {
    std::vector<CanvasCall> out;
    for (const auto& call : canvas.calls()) {
      if (call.kind == CanvasCallKind::FillRect && call.color == colour) out.push_back(call);
    }
    return out;
  }
  // SDL_Rect is a plain C struct without an equality operator, so the four members are compared by
  // hand.
  static bool same_rect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  }
};

TEST_F(ScreenItems, TitleAndButtonArePlacedInACentredPanel) {
  const std::vector<UiItem> items{ui_text(UiItemKind::Title, "Tavu"), ui_button("PLAY", true, true)};
  // Title 10, normal gap 12 and button 22 make 44.
  EXPECT_EQ(ui_items_natural_height(items), 44);

  RecordingCanvas canvas;
  ASSERT_TRUE(draw_message_screen(canvas, items, 0));
  // Colour and clear, then the panel fill.
  const auto& calls = canvas.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].kind, CanvasCallKind::Clear);
  EXPECT_EQ(calls[1].color, (CanvasColor{8, 11, 15, 255}));
  ASSERT_EQ(calls[3].kind, CanvasCallKind::FillRect);
  // The panel is the natural height plus 20 above and below, 44 + 40 = 84, centred on the 640 by
  // 480 screen: x is (640 - 400) / 2 = 120 and y is (480 - 84) / 2 = 198.
  EXPECT_TRUE(same_rect(calls[3].rect, SDL_Rect{120, 198, 400, 84}));

  const auto layouts = layout_ui_items(SDL_Rect{120, 198, 400, 84}, items);
  ASSERT_EQ(layouts.size(), 2u);
  // Rows are inset 24 from the panel's sides and 20 from its top: 120 + 24 = 144 and 198 + 20 =
  // 218. That leaves 400 - 48 = 352 for the width. The button follows at 218 + 10 + 12 = 240.
  EXPECT_EQ(layouts[0].row.x, 144);
  EXPECT_EQ(layouts[0].row.y, 218);
  EXPECT_TRUE(same_rect(layouts[1].row, SDL_Rect{144, 240, 352, 22}));
  EXPECT_TRUE(layouts[1].focused);
}

TEST_F(ScreenItems, GroupedPairsSitTightAndOthersAtTheNormalGap) {
  struct Case {
    UiItem first;
    UiItem second;
    int gap;
  };
  // One sample of each kind is enough here, since the expected gap depends on the kinds of the two
  // neighbours and not on their texts. Two fields, or a button next to a secondary button or link,
  // get 6; two primary buttons still get 12.
  const UiItem field = ui_field("EMAIL", "", std::nullopt, 0, false, false, false, false);
  const UiItem button = ui_button("GO", false, true);
  const UiItem secondary = ui_secondary_button("ALT", false);
  const UiItem link = ui_link("Elsewhere", false, true);
  const UiItem body = ui_text(UiItemKind::Body, "Words.");
  const Case cases[] = {
      {field, field, 6},    {field, button, 12},  {button, secondary, 6}, {button, link, 6}, {secondary, button, 6},
      {link, secondary, 6}, {button, button, 12}, {body, link, 12},       {link, body, 12},  {secondary, field, 12},
  };
  for (const Case& c : cases) {
    const std::vector<UiItem> items{c.first, c.second};
    const auto layouts = layout_ui_items(SDL_Rect{0, 0, 400, 480}, items);
    // The distance between the two row tops less the first row's height leaves just the gap. The
    // natural height is checked against the same number, because the panel is sized from one
    // function and filled by the other, and the two must agree.
    EXPECT_EQ(layouts[1].row.y - layouts[0].row.y - ui_item_height(c.first), c.gap)
        << ui_item_kind_name(c.first.kind) << " then " << ui_item_kind_name(c.second.kind);
    EXPECT_EQ(ui_items_natural_height(items), ui_item_height(c.first) + c.gap + ui_item_height(c.second));
  }

  // A step indicator adds no height and no gap, and is raised to the title's line.
  const std::vector<UiItem> stepped{ui_text(UiItemKind::Title, "Tavu"), ui_step(1, 2), button};
  // Title 10, one gap of 12 and button 22. If the step counted as a row, its height and a second
  // gap would be added here.
  EXPECT_EQ(ui_items_natural_height(stepped), 10 + 12 + 22);
  const auto layouts = layout_ui_items(SDL_Rect{0, 0, 400, 480}, stepped);
  EXPECT_EQ(layouts[1].row.y, layouts[0].row.y);
  EXPECT_EQ(layouts[2].row.y, layouts[0].row.y + 10 + 12);
}

TEST_F(ScreenItems, AnOverfullListGetsTheCappedPanelTightGapsAndThinRows) {
  std::vector<UiItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(ui_text(UiItemKind::Body, "Line " + std::to_string(i)));
  // Guards the setup: with the 40 pixels of panel padding the list must be taller than the 480
  // pixel screen, or the checks below would test the ordinary layout.
  ASSERT_GT(ui_items_natural_height(items) + 40, 480);

  RecordingCanvas canvas;
  ASSERT_TRUE(draw_message_screen(canvas, items, 0));
  EXPECT_TRUE(same_rect(canvas.calls()[3].rect, SDL_Rect{120, 0, 400, 480}));

  const auto layouts = layout_ui_items(SDL_Rect{120, 0, 400, 480}, items);
  // A body line is 9 high and the gap shrinks to 6, so rows repeat every 15 pixels.
  EXPECT_EQ(layouts[1].row.y - layouts[0].row.y, 9 + 6);
  // Rows past the bottom still come, one pixel high, at their cursor.
  EXPECT_EQ(layouts.back().row.h, 1);
  EXPECT_EQ(layouts.back().row.y, 20 + 39 * 15);
  // Finds the first row that lost height. Row 30 starts at 20 + 30 * 15 = 470 and ends at 479, so
  // it still fits. Row 31 starts at 485, where 480 - 485 is negative and the minimum of 1 applies.
  const auto cut = std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l.row.h < 9; });
  ASSERT_NE(cut, layouts.end());
  EXPECT_EQ(cut->row.h, std::max(480 - cut->row.y, 1));
}

TEST_F(ScreenItems, AnEmptyWrappedTextStillTakesOneLine) {
  for (const auto kind : {UiItemKind::Body, UiItemKind::Hint, UiItemKind::Link, UiItemKind::CheckLine}) {
    EXPECT_EQ(ui_item_height(ui_text(kind, "")), 9);
  }
  ui2d::set_ui_scale(3);
  // One line is 9 pixels at scale 0 and three times that at scale 3.
  EXPECT_EQ(ui_item_height(ui_text(UiItemKind::Note, "")), 27);
}

TEST_F(ScreenItems, FieldShowsAWindowOfItsText) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t caret;
    bool focused;
    FieldWindow expected;
  };
  // A 352 pixel box holds 32 characters. With the caret at 40 the window slides to characters 8 to
  // 39 and the caret sits at 32 within it; at 20 the caret is still inside the first 32, so
  // nothing slides. Without focus the end of the text is shown, with three dots and the last 29
  // characters filling the same 32 places and the caret reported as 0.
  const Case cases[] = {
      {40, true, {forty.substr(8), 32}},     {0, true, {forty.substr(0, 32), 0}},
      {20, true, {forty.substr(0, 32), 20}}, {40, false, {"..." + forty.substr(11), 0}},
      {99, true, {forty.substr(8), 32}},  // a caret past the end counts as the end
  };
  for (const Case& c : cases) EXPECT_EQ(field_text_window(forty, c.caret, 352, c.focused), c.expected) << c.caret;
  // A short text shows whole; a box too narrow for one character shows nothing.
  EXPECT_EQ(field_text_window("pilot", 2, 352, true), (FieldWindow{"pilot", 2}));
  EXPECT_EQ(field_text_window("pilot", 5, 20, true), (FieldWindow{"", 0}));
  // Characters, not bytes: 40 two-byte letters keep 32 whole letters.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xc3\xa9";
  // 32 letters of two bytes each are 64 bytes; a window cut by bytes would return half as many
  // letters.
  EXPECT_EQ(field_text_window(wide, 0, 352, true).shown.size(), 64u);
}

TEST_F(ScreenItems, MaskingDrawsOneStarPerCharacter) {
  const auto draw = [](std::string value, bool masked) {
    RecordingCanvas canvas;
    const std::vector<UiItem> items{
        ui_field("PASSWORD", std::move(value), std::nullopt, 0, masked, false, false, false)};
    EXPECT_TRUE(render_ui_items(canvas, items, layout_ui_items(SDL_Rect{0, 0, 400, 200}, items), 0));
    return canvas.calls().size();
  };
  // "é€ö" is seven bytes and three characters.
  EXPECT_EQ(draw("\xc3\xa9\xe2\x82\xac\xc3\xb6", true), draw("***", false));
  // Shows that the count can tell the cases apart. Masking by bytes would draw seven stars and
  // match this text instead of the three above.
  EXPECT_NE(draw("\xc3\xa9\xe2\x82\xac\xc3\xb6", true), draw("*******", false));
}

TEST_F(ScreenItems, ProgressBarFillsByItsValue) {
  // The value is in thousandths of the track. The bar's fill is the one green rectangle in this
  // drawing, so its width can be read directly.
  const auto green_fills = [&](std::uint16_t value) {
    RecordingCanvas canvas;
    const std::vector<UiItem> items{ui_progress_bar("4:59 LEFT", value)};
    EXPECT_TRUE(render_ui_items(canvas, items, layout_ui_items(SDL_Rect{0, 0, 400, 200}, items), 0));
    return fills_in(canvas, kGreen);
  };
  // At zero no rectangle is drawn at all, not even one of zero width.
  EXPECT_TRUE(green_fills(0).empty());
  // 1500 is past the full value of 1000 and is held there; unclamped, the fill would be 432 wide
  // on a track of 288.
  const auto full = green_fills(1500);
  ASSERT_EQ(full.size(), 1u);
  // Track: 352 wide less the label (9 characters: 53) and the gap (11).
  EXPECT_EQ(full[0].rect.w, 352 - 53 - 11);
  const auto half = green_fills(500);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(half[0].rect.w, (352 - 53 - 11) / 2);
}

TEST_F(ScreenItems, OnlyTheExactAvailableStatusIsGreen) {
  // Returns the green and slate fill counts. The two drawings differ only in the status text, so a
  // difference between their counts comes from the status colour.
  const auto draw = [&](std::string status) {
    RecordingCanvas canvas;
    const std::vector<UiItem> items{ui_field("CALLSIGN", "Ace", std::move(status), 0, false, false, false, false)};
    EXPECT_TRUE(render_ui_items(canvas, items, layout_ui_items(SDL_Rect{0, 0, 400, 200}, items), 0));
    return std::pair{fills_in(canvas, kGreen).size(), fills_in(canvas, kSlate).size()};
  };
  const auto [green, grey] = draw("\u2713 AVAILABLE");
  const auto [lower_green, lower_grey] = draw("\u2713 available");
  EXPECT_GT(green, 0u);
  EXPECT_EQ(lower_green, 0u);
  // Slate is compared between the drawings and not with zero, so slate used elsewhere in the field
  // cancels out.
  EXPECT_GT(lower_grey, grey);
}

TEST_F(ScreenItems, ADisabledLinkNeverGetsFocusMarks) {
  // Both links are built with the focus flag set; the second argument after it, enabled, is what
  // separates them. The layout already drops the focus of the disabled one.
  const std::vector<UiItem> items{ui_link("I already have a code", true, false), ui_link("Sign in", true, true)};
  const auto layouts = layout_ui_items(SDL_Rect{0, 0, 400, 200}, items);
  EXPECT_FALSE(layouts[0].focused);
  EXPECT_TRUE(layouts[1].focused);
  RecordingCanvas canvas;
  // Draws the first link alone, although the layouts cover both. The second link has the focus,
  // and its marks would spoil the two checks below.
  ASSERT_TRUE(render_ui_items(canvas, {items.data(), 1}, layouts, 0));
  EXPECT_EQ(canvas.count(CanvasCallKind::OutlineRect), 0u);
  EXPECT_TRUE(fills_in(canvas, kAccent).empty());
}

TEST_F(ScreenItems, ScaleByteSevenDrawsAsScaleZero) {
  const std::vector<UiItem> items{ui_text(UiItemKind::Title, "Tavu"), ui_text(UiItemKind::Body, "Body text"),
                                  ui_field("EMAIL", "a@b.c", std::nullopt, 5, false, true, false, false),
                                  ui_footer("ENTER  GO", std::string("SIGN OUT (F10)"), "QUIT (ESC)", true)};
  RecordingCanvas zero;
  ASSERT_TRUE(draw_message_screen(zero, items, 1234));
  // Bytes 0 to 3 are the real scales. The same items and the same clock value as in the first
  // drawing leave the scale byte as the one difference.
  ui2d::store_ui_scale_byte(7);
  RecordingCanvas seven;
  ASSERT_TRUE(draw_message_screen(seven, items, 1234));
  // Must hold before the loop, which uses one index for both call lists.
  ASSERT_EQ(zero.calls().size(), seven.calls().size());
  for (std::size_t i = 0; i < zero.calls().size(); ++i) {
    EXPECT_TRUE(same_rect(zero.calls()[i].rect, seven.calls()[i].rect)) << i;
    EXPECT_EQ(zero.calls()[i].color, seven.calls()[i].color) << i;
  }
}

TEST_F(ScreenItems, AFailedCallEndsTheDrawingWithItsText) {
  const std::vector<UiItem> items{ui_text(UiItemKind::Title, "Tavu"),
                                  ui_text(UiItemKind::Heading, "Sign in"),
                                  ui_field("EMAIL", "pilot", std::nullopt, 5, false, true, false, false),
                                  ui_button("SIGN IN", false, true),
                                  ui_activity_bar(),
                                  ui_footer("ENTER  SIGN IN", std::nullopt, "QUIT (ESC)", true)};
  RecordingCanvas whole;
  ASSERT_TRUE(draw_message_screen(whole, items, 0));
  // Taken from an undisturbed run, so the loop below fails calls that are really reached.
  const std::size_t total = whole.call_count();
  // The window clear's own colour and clear are not reported.
  for (std::size_t at = 0; at < 2; ++at) {
    // Calls 0 and 1 are the clear from the screen's start; drawing goes on after a failure there
    // and still reports success.
    RecordingCanvas canvas;
    canvas.fail_at(at, "cleared badly");
    EXPECT_TRUE(draw_message_screen(canvas, items, 0));
  }
  // Starts at the first call after the clear, and takes every seventh one to sample failures
  // across the whole screen without drawing it once per call.
  for (std::size_t at = 2; at < total; at += 7) {
    RecordingCanvas canvas;
    canvas.fail_at(at, "renderer lost");
    const auto drawn = draw_message_screen(canvas, items, 0);
    ASSERT_FALSE(drawn) << at;
    EXPECT_EQ(drawn.error(), "renderer lost");
    // Calls are counted from 0 and the failed one is counted too, so stopping at once leaves at +
    // 1 calls.
    EXPECT_EQ(canvas.call_count(), at + 1) << "nothing is drawn after the failed call";
  }
}

TEST_F(ScreenItems, ActivitySegmentFollowsTheClock) {
  const std::vector<UiItem> items{ui_activity_bar()};
  const auto layouts = layout_ui_items(SDL_Rect{0, 0, 400, 200}, items);  // 352 wide: segment 117
  struct Case {
    std::uint32_t millis;
    int x;
  };
  // The segment moves one pixel every 12 ms and repeats after 352 + 117 = 469 steps. For the first
  // 117 steps it waits at the row's left edge, x 24. Step 118 puts it at 25, step 400 at 24 + (400
  // - 117) = 307, and step 469 is step 0 again.
  const Case cases[] = {{0, 24}, {12 * 117, 24}, {12 * 118, 25}, {12 * 400, 24 + 283}, {12 * 469, 24}};
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    ASSERT_TRUE(render_ui_items(canvas, items, layouts, c.millis));
    const auto light = fills_in(canvas, kAccent);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].rect.x, c.x) << c.millis;
    // The width stays 117 at every sampled time, including the one that starts 283 pixels into the
    // row.
    EXPECT_EQ(light[0].rect.w, 117);
  }
}

// Every kind, in two screens, at every scale.
TEST_F(ScreenItems, GoldenEveryKindAtEveryScale) {
  // The stored pictures depend on these texts, their order and their flags, so any edit to either
  // list changes the expected pictures at all four scales.
  const std::vector<UiItem> texts{
      ui_text(UiItemKind::Title, "Tavu"),
      ui_step(1, 2),
      ui_text(UiItemKind::Heading, "Heading"),
      ui_text(UiItemKind::Caption, "Caption"),
      ui_text(UiItemKind::Body, "Body text that runs long enough to wrap onto a second line of the panel."),
      ui_text(UiItemKind::Muted, "Muted text."),
      ui_check_line(0, "Pending check"),
      ui_check_line(1, "Done check"),
      ui_check_line(2, "Failed check"),
      ui_text(UiItemKind::Error, "Error text."),
      ui_text(UiItemKind::Warning, "Warning text."),
      ui_notice("Confirm your email to keep the callsign Ace.",
                {UiChip{"RESEND (R)", true}, UiChip{"DISMISS (D)", false}}),
      ui_text(UiItemKind::Note, "Note text."),
      ui_text(UiItemKind::Hint, "Hint text."),
  };
  const std::vector<UiItem> controls{
      ui_text(UiItemKind::Title, "Tavu"),
      ui_step(2, 2),
      ui_field("EMAIL", "pilot@example.test", std::string("\u2713 AVAILABLE"), 5, false, true, false, false),
      ui_field("PASSWORD", "secret", std::string("SHOW (F2)"), 0, true, false, true, false),
      ui_button("PRIMARY", false, true),
      ui_button("PLAIN", true, false),
      ui_secondary_button("SECONDARY", false),
      ui_link("Enabled link", false, true),
      ui_link("Disabled link", false, false),
      ui_activity_bar(),
      ui_progress_bar("3:07 LEFT", 620),
      ui_footer("ENTER  GO", std::string("SIGN OUT (F10)"), "QUIT (ESC)", true),
  };
  for (std::uint8_t scale = 0; scale < 4; ++scale) {
    // The scale is handed to the helper and also keeps the pictures of one list apart, since the
    // name is the same for all four.
    testing::expect_message_golden("items_texts", scale, texts);
    testing::expect_message_golden("items_controls", scale, controls);
  }
}

// Fields, buttons, chips, the footer and the browser wait panel frame their
// texts: at every scale no edge crosses a glyph row or column, with glyphs
// that reach the cell's lowest rows too.
TEST_F(ScreenItems, NoBoxEdgeRunsThroughText) {
  const std::vector<UiItem> items{
      ui_text(UiItemKind::Title, "Tavu, (beta)."),
      ui_step(2, 2),
      ui_notice("Confirm your email, (then play).", {UiChip{"RESEND (R)", true}, UiChip{"DISMISS (D)", false}}),
      ui_field("EMAIL", "pilot.(one)@example.test", std::string("\u2713 AVAILABLE, (ok)"), 5, false, true, false, true),
      ui_field("PASSWORD", "secret,;", std::string("SHOW (F2)"), 0, true, false, true, false),
      ui_button("PLAY, (NOW)", false, true),
      ui_button("PLAIN; (TWO)", true, false),
      ui_secondary_button("SECONDARY, (X)", true),
      ui_link("Forgot password? (reset)", true, true),
      ui_progress_bar("3:07 LEFT, (WAIT)", 620),
      ui_footer("ENTER  GO, (A)", std::string("SIGN OUT (F10)"), "QUIT (ESC)", true),
  };
  for (std::uint8_t scale = 0; scale < 4; ++scale) {
    // Set before drawing and before the screen size is read below, so that layout, glyphs and
    // bounds belong to the same scale.
    ui2d::set_ui_scale(scale);
    RecordingCanvas canvas;
    // A fixed clock value keeps parts that move with time in the same place on every run.
    ASSERT_TRUE(draw_message_screen(canvas, items, testing::kPictureMillis));
    const auto hits = ui2d::testing::edges_through_text(canvas, ui2d::screen_width(), ui2d::screen_height());
    // Reports and goes on, so one run lists the crossings at every scale and on both screens.
    EXPECT_TRUE(hits.empty()) << "scale " << int{scale} << ui2d::testing::describe(hits);
    // The wait screen gets its own canvas; on a shared one its box edges would be tested against
    // the texts of the message screen.
    RecordingCanvas wait;
    // Both optional texts are passed, so the error and the notice are on the panel together and
    // their glyphs are checked against its edges too.
    ASSERT_TRUE(draw_browser_wait_screen(wait, "3:07 LEFT", 0.62f, std::string("Failed, (again)."),
                                         std::string("Link copied.")));
    const auto wait_hits = ui2d::testing::edges_through_text(wait, ui2d::screen_width(), ui2d::screen_height());
    EXPECT_TRUE(wait_hits.empty()) << "wait panel, scale " << int{scale} << ui2d::testing::describe(wait_hits);
  }
}

}  // namespace
}  // namespace tavu::account_ui
