// Glyph-sheet drawing of the cockpit: source pixels to window rectangles in
// panel units, tint and fading, glyph fallbacks, and the three passes of a
// panel text element with its blend modes and failures.

#include "client/view3d/cockpit/cockpit_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/cockpit_sheets.h"

namespace tavu::view3d {
namespace {

using testing::rgba_image;
using ui2d::CanvasCall;
using ui2d::CanvasCallKind;
using ui2d::CanvasColor;
using ui2d::RecordingCanvas;

constexpr ViewportRect kView640{0, 0, 640, 480};

std::vector<CanvasCall> fills(const RecordingCanvas& canvas) {
  std::vector<CanvasCall> out;
  for (const auto& call : canvas.calls()) {
    if (call.kind == CanvasCallKind::FillRect) out.push_back(call);
  }
  return out;
}

bool same_rect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Pixel 0 opaque white, pixel 1 colour (10, 20, 30) with alpha 200.
client_assets::RgbaImage two_pixels() { return rgba_image(2, 1, {255, 255, 255, 255, 10, 20, 30, 200}); }

TEST(CockpitTextBitmap, SourcePixelsBecomeRectanglesInPanelUnits) {
  struct Case {
    const char* name;
    ViewportRect view;
    client_assets::RgbaImage bitmap;
    BitmapCell cell;
    float x, y, scale, alpha;
    std::optional<BitmapTint> tint;
    std::vector<std::pair<CanvasColor, SDL_Rect>> expected;
  };
  const std::vector<Case> cases = {
      // Round half away from zero: 127.5 gives 128, colour and alpha alike.
      {"half alpha darkens and fades",
       kView640,
       two_pixels(),
       {0, 0, 1, 1},
       10,
       20,
       1,
       0.5f,
       {},
       {{{128, 128, 128, 128}, {10, 20, 1, 1}}}},
      {"tint replaces the colour",
       kView640,
       two_pixels(),
       {1, 0, 1, 1},
       10,
       20,
       1,
       1.0f,
       BitmapTint{94, 242, 255, 255},
       {{{94, 242, 255, 200}, {10, 20, 1, 1}}}},
      {"tint alpha scales the alpha",
       kView640,
       two_pixels(),
       {0, 0, 1, 1},
       0,
       0,
       1,
       1.0f,
       BitmapTint{1, 2, 3, 51},
       {{{1, 2, 3, 51}, {0, 0, 1, 1}}}},
      {"view offset and size",
       {100, 50, 1280, 960},
       two_pixels(),
       {0, 0, 2, 1},
       10,
       20,
       1,
       1.0f,
       {},
       {{{255, 255, 255, 255}, {120, 90, 2, 2}}, {{10, 20, 30, 200}, {122, 90, 2, 2}}}},
      {"cell beyond the bitmap",
       kView640,
       two_pixels(),
       {1, -1, 3, 3},
       0,
       0,
       2,
       1.0f,
       {},
       {{{10, 20, 30, 200}, {0, 2, 2, 2}}}},
      {"data shorter than the size",
       kView640,
       rgba_image(2, 1, {255, 255, 255, 255}),
       {0, 0, 2, 1},
       0,
       0,
       1,
       1.0f,
       {},
       {{{255, 255, 255, 255}, {0, 0, 1, 1}}}},
      {"transparent pixel skipped", kView640, rgba_image(1, 1, {9, 9, 9, 0}), {0, 0, 1, 1}, 0, 0, 1, 1.0f, {}, {}},
      {"alpha factor 0 draws nothing", kView640, two_pixels(), {0, 0, 2, 1}, 0, 0, 1, 0.0f, {}, {}},
      {"empty cell", kView640, two_pixels(), {0, 0, 0, 1}, 0, 0, 1, 1.0f, {}, {}},
      // Sizes claimed far beyond the data cost only what the data holds.
      {"huge claims, one stored pixel",
       kView640,
       rgba_image(0x7FFFFFFF, 0x7FFFFFFF, {255, 255, 255, 255}),
       {0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
       0,
       0,
       1,
       1.0f,
       {},
       {{{255, 255, 255, 255}, {0, 0, 1, 1}}}},
      {"huge cell far outside",
       kView640,
       two_pixels(),
       {INT32_MIN, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF},
       0,
       0,
       1,
       1.0f,
       {},
       {}},
      {"NaN position and scale",
       kView640,
       two_pixels(),
       {0, 0, 1, 1},
       NAN,
       NAN,
       NAN,
       1.0f,
       {},
       {{{255, 255, 255, 255}, {0, 0, 1, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas canvas;
    ASSERT_TRUE(blit_bitmap_region(canvas, c.view, c.bitmap, c.cell, c.x, c.y, c.scale, c.alpha, c.tint));
    const auto drawn = fills(canvas);
    ASSERT_EQ(drawn.size(), c.expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].color, c.expected[i].first) << i;
      EXPECT_TRUE(same_rect(drawn[i].rect, c.expected[i].second)) << i;
    }
  }
}

// A sheet may state far more rows than its data holds (a fuzz run found
// one of width 0 and about four billion rows holding 54 pixels): the cell is
// walked over the pixels held, so such a call ends at once and draws only
// what is there.
TEST(CockpitTextBitmap, SheetsClaimingMoreThanTheyHoldDrawWhatTheyHold) {
  const std::vector<std::uint8_t> opaque(54 * 4, 255);
  struct Case {
    const char* name;
    client_assets::RgbaImage bitmap;
    BitmapCell cell;
    std::size_t fills;
  };
  const std::vector<Case> cases = {
      {"width 0, four billion rows", rgba_image(0, 0xF0000000u, opaque), {0, 0, 1, INT32_MAX}, 0},
      {"one column, four billion rows", rgba_image(1, 0xF0000000u, opaque), {0, 0, 1, INT32_MAX}, 54},
      {"cell starting above the sheet", rgba_image(1, 0xF0000000u, opaque), {0, -9, 1, INT32_MAX}, 54},
      {"data ending inside a row", rgba_image(4, 0xF0000000u, opaque), {1, 0, 3, INT32_MAX}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas canvas;
    ASSERT_TRUE(blit_bitmap_region(canvas, kView640, c.bitmap, c.cell, 0, 0, 1, 1.0f, std::nullopt));
    EXPECT_EQ(fills(canvas).size(), c.fills);
  }
}

// Below scale 1 neighbouring columns can round to one window column; each
// still fills at least one pixel, the later over the earlier.
TEST(CockpitTextBitmap, SmallScaleKeepsEveryPixelAtLeastOneWide) {
  RecordingCanvas canvas;
  const auto bitmap = rgba_image(3, 1, std::vector<std::uint8_t>(12, 255));
  ASSERT_TRUE(blit_bitmap_region(canvas, kView640, bitmap, {0, 0, 3, 1}, 0, 0, 0.56f, 1.0f, std::nullopt));
  const auto drawn = fills(canvas);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_TRUE(same_rect(drawn[0].rect, {0, 0, 1, 1}));
  EXPECT_TRUE(same_rect(drawn[1].rect, {1, 0, 1, 1}));
  EXPECT_TRUE(same_rect(drawn[2].rect, {1, 0, 1, 1}));
}

TEST(CockpitTextGlyphs, MissingGlyphsFallBackToTheSpaceOrVanish) {
  struct Case {
    const char* name;
    bool with_space;
    const char* text;
    std::vector<std::pair<char, int>> expected;  // character drawn, window x
  };
  // Advance 3, tracking 1: the pen moves 4 per glyph.
  const std::vector<Case> cases = {
      {"unknown byte drawn as space",
       true,
       "A\x01"
       "B",
       {{'A', 0}, {' ', 4}, {'B', 8}}},
      {"a two-byte character is one space",
       true,
       "A\xC3\xA9"
       "B",
       {{'A', 0}, {' ', 4}, {'B', 8}}},
      {"no space glyph: nothing, pen kept",
       false,
       "A\x01"
       "B",
       {{'A', 0}, {'B', 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = testing::text_sheet(3, 1);
    if (!c.with_space) sheet.glyphs.erase(" ");
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_glyph_text(canvas, kView640, sheet, sheet.core, c.text, 0, 0, 1, 1.0f));
    const auto drawn = fills(canvas);
    ASSERT_EQ(drawn.size(), c.expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(static_cast<char>(drawn[i].color.r), c.expected[i].first);
      EXPECT_EQ(drawn[i].rect.x, c.expected[i].second);
    }
  }
}

TEST(CockpitTextElement, FactorFadesInAndOutOverEighteenTicks) {
  struct Case {
    bool off;
    std::uint32_t elapsed;
    std::optional<float> factor;
  };
  const std::vector<Case> cases = {
      {false, 9, std::nullopt},
      {false, 10, 1.0f / 18.0f},
      {false, 26, 17.0f / 18.0f},
      {false, 27, 1.0f},
      {false, 900, 1.0f},
      {true, 0, 1.0f},
      {true, 9, 1.0f},
      {true, 10, 1.0f - 1.0f / 18.0f},
      {true, 26, 1.0f / 18.0f},
      {true, 27, std::nullopt},
      {true, 900, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto f = element_factor(10, PanelPower{c.off, c.elapsed});
    ASSERT_EQ(f.has_value(), c.factor.has_value()) << c.off << " " << c.elapsed;
    if (f) { EXPECT_NEAR(*f, *c.factor, 1e-6) << c.off << " " << c.elapsed; }
  }
  // The longest elapsed time of the lamp (start 0) does not wrap to "not lit".
  EXPECT_EQ(element_factor(0, PanelPower{false, 0xFFFFFFFFu}), std::optional<float>(1.0f));
}

// Glow twice (shifted, then in place) in additive mode, the core in alpha
// blend, the caller's mode restored; centred on the element's x, 62 units
// below its y.
TEST(CockpitTextElement, PanelTextDrawsGlowAndCorePasses) {
  client_assets::CockpitGlyphSheetMap sheets;
  auto sheet = testing::text_sheet(4, 2);
  sheet.glow = rgba_image(95, 1, std::vector<std::uint8_t>(95 * 4, 255));
  sheets["s"] = sheet;
  RecordingCanvas canvas(SDL_BLENDMODE_MOD);
  const CockpitTextElement element{"s", 100.0f, 10.0f, 2.0f, 0, true};
  ASSERT_TRUE(draw_panel_text(canvas, kView640, sheets, element, "A", false, 17));
  // One glyph: W = 4 x 2, so the text starts at 100 - 4; top 10 + 62.
  const std::vector<std::pair<SDL_BlendMode, std::pair<std::uint8_t, SDL_Rect>>> expected = {
      {SDL_BLENDMODE_ADD, {107, {95, 73, 2, 2}}},
      {SDL_BLENDMODE_ADD, {191, {96, 72, 2, 2}}},
      {SDL_BLENDMODE_BLEND, {255, {96, 72, 2, 2}}},
  };
  const auto drawn = fills(canvas);
  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].blend, expected[i].first) << i;
    EXPECT_EQ(drawn[i].color.a, expected[i].second.first) << i;
    EXPECT_TRUE(same_rect(drawn[i].rect, expected[i].second.second)) << i;
  }
  EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_MOD);

  // Two glyphs with tracking: W = 2 x 4 x 2 + 1 x 2 x 2 = 20.
  RecordingCanvas two;
  ASSERT_TRUE(draw_panel_text(two, kView640, sheets, element, "AB", false, 17));
  EXPECT_EQ(fills(two).back().rect.x, 90 + 12);

  // Not yet started, or a missing sheet: no call at all.
  RecordingCanvas quiet;
  ASSERT_TRUE(draw_panel_text(quiet, kView640, sheets, {"s", 0, 0, 1, 5, false}, "A", false, 4));
  ASSERT_TRUE(draw_panel_text(quiet, kView640, sheets, {"none", 0, 0, 1, 0, false}, "A", false, 4));
  EXPECT_EQ(quiet.call_count(), 0u);
}

// Any failing call ends the element with its text; the blend mode is left
// as it was at the failure.
TEST(CockpitTextElement, FailureAtAnyCallReturnsItsText) {
  client_assets::CockpitGlyphSheetMap sheets;
  sheets["s"] = testing::text_sheet();
  const CockpitTextElement element{"s", 0, 0, 1, 0, false};
  RecordingCanvas full;
  ASSERT_TRUE(draw_panel_text(full, kView640, sheets, element, "AB", false, 30));
  const std::size_t total = full.call_count();
  for (std::size_t n = 0; n < total; ++n) {
    RecordingCanvas canvas(SDL_BLENDMODE_MOD);
    canvas.fail_at(n, "fill failed");
    const auto result = draw_panel_text(canvas, kView640, sheets, element, "AB", false, 30);
    ASSERT_FALSE(result) << n;
    EXPECT_EQ(result.error(), "fill failed");
    EXPECT_EQ(canvas.calls().size(), n);
    if (n >= 2) { EXPECT_NE(canvas.current_blend_mode(), SDL_BLENDMODE_MOD) << n; }
  }
}

}  // namespace
}  // namespace tavu::view3d
