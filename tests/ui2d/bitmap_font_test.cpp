#include "client/ui2d/bitmap_font.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/text.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/ui2d/alloc_count.h"
#include "tests/ui2d/canvas_search.h"

namespace tavu::ui2d {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  support::append_utf8(out, c);
  return out;
}

// Every glyph drawn white at scale 1 on black, read back, against the table
// transcribed in the fixture file.
TEST(BitmapFont, EveryGlyphMatchesTheTranscribedTable) {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/tests/ui2d/fixtures/bitmap_font_glyphs.txt");
  ASSERT_TRUE(in);
  testing_canvas::SoftwareCanvas target(8, 8);
  std::string line;
  int glyphs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cp_text;
    fields >> cp_text;
    const auto cp = static_cast<char32_t>(std::stoul(cp_text.substr(2), nullptr, 16));
    target.clear_black();
    ASSERT_TRUE(draw_bitmap_text(target.canvas(), 0, 0, utf8(cp), 0xffffffff, 1, false));
    for (int r = 0; r < 7; ++r) {
      std::string hex;
      fields >> hex;
      const unsigned row = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
      for (int j = 0; j < 6; ++j) {
        const bool lit = j < 5 && (row & (0x10u >> j)) != 0;
        EXPECT_EQ(target.at(j, r), lit ? 0xffffffffu : 0xff000000u) << cp_text << " row " << r << " col " << j;
      }
    }
    for (int j = 0; j < 8; ++j) EXPECT_EQ(target.at(j, 7), 0xff000000u) << cp_text;
    ++glyphs;
  }
  EXPECT_EQ(glyphs, 101);
}

TEST(BitmapFont, WidthTable) {
  struct Case {
    std::string text;
    std::int32_t scale;
    std::int32_t width;
  };
  const Case cases[] = {
      {"", 1, -1},
      {"", 3, -3},
      {"A", 1, 5},
      {"HELLO", 1, 29},
      {"HELLO", 2, 58},
      {"\xC3\xA9", 1, 5},        // é: one code point
      {"\xE3\x80\x80x", 1, 11},  // U+3000 and x
      {"\xFF\xC3", 1, 11},       // two ill-formed bytes: two characters
      {"\xE2\x82", 1, 11},       // a cut sequence: each byte on its own
      {"ABC", 0, 0},
      {"AB", -2, -22},
      {"ABCDEFGHIJ", INT_MAX, INT_MAX},  // saturates instead of wrapping
      {"ABCDEFGHIJ", INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(bitmap_text_width(c.text, c.scale), c.width) << c.text << " " << c.scale;
}

// Fills per single character: blank cells draw nothing, unknown ones the
// 17-square fallback.
TEST(BitmapFont, BlankAndFallbackCharacters) {
  struct Case {
    std::string text;
    std::size_t fills;
  };
  const Case cases[] = {
      {" ", 0},
      {"\n", 0},
      {"\t", 0},
      {utf8(0xA0), 0},
      {utf8(0x3000), 0},
      {utf8(0x85), 0},
      {utf8(0x7F), 0},
      {utf8(0x2028), 0},
      {utf8(0xE9), 17},
      {utf8(0xB6), 17},
      {utf8(0x1F600), 17},
      {"\xC3", 17},
      {"\xED\xA0\x80", 51},
      {"A", 14},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_bitmap_text(canvas, 0, 0, c.text, 0xffffffff, 1, true));
    EXPECT_EQ(testing::fill_count(canvas), c.fills) << support::escape_log_value(c.text);
  }
  // A line feed only advances: the B after it sits on the same line.
  RecordingCanvas fed;
  ASSERT_TRUE(draw_bitmap_text(fed, 0, 0, "A\nB", 0xffffffff, 1, true));
  EXPECT_TRUE(testing::has_text(fed, 12, 0, "B", 0xffffffff, 1));
  // An ill-formed byte is one cell.
  RecordingCanvas bad;
  ASSERT_TRUE(draw_bitmap_text(bad, 0, 0,
                               "\xC3"
                               "A",
                               0xffffffff, 1, true));
  EXPECT_TRUE(testing::has_text(bad, 6, 0, "A", 0xffffffff, 1));
}

TEST(BitmapFont, CaseScaleAndColour) {
  RecordingCanvas upper, lower, plain_upper, one, i_letter;
  ASSERT_TRUE(draw_bitmap_text(upper, 3, 4, "hello", 0x80112233, 2, true));
  ASSERT_TRUE(draw_bitmap_text(plain_upper, 3, 4, "HELLO", 0x80112233, 2, true));
  ASSERT_TRUE(draw_bitmap_text(lower, 3, 4, "hello", 0x80112233, 2, false));
  EXPECT_TRUE(testing::has_text(upper, 3, 4, "HELLO", 0x80112233, 2));
  EXPECT_EQ(testing::fill_count(upper), testing::fill_count(plain_upper));
  EXPECT_NE(testing::fill_count(lower), testing::fill_count(upper));
  ASSERT_TRUE(draw_bitmap_text(one, 0, 0, "1", 1, 1, false));
  ASSERT_TRUE(draw_bitmap_text(i_letter, 0, 0, "i", 1, 1, false));
  ASSERT_EQ(one.calls().size(), i_letter.calls().size());
  for (std::size_t k = 0; k < one.calls().size(); ++k) {
    EXPECT_TRUE(SDL_RectEquals(&one.calls()[k].rect, &i_letter.calls()[k].rect));
  }
  // Colour word 0xAABBGGRR set once, squares of side k.
  EXPECT_EQ(upper.count(CanvasCallKind::SetDrawColor), 1u);
  EXPECT_EQ(upper.calls()[0].color, (CanvasColor{0x33, 0x22, 0x11, 0x80}));
  EXPECT_EQ(upper.calls()[1].rect.w, 2);
  // Scale 0 and negative scales draw at scale 1.
  for (const std::int32_t scale : {0, -1, -7}) {
    RecordingCanvas small;
    ASSERT_TRUE(draw_bitmap_text(small, 0, 0, "AB", 1, scale, true));
    EXPECT_TRUE(testing::has_text(small, 0, 0, "AB", 1, 1)) << scale;
  }
  // The empty text sets the colour and draws nothing.
  RecordingCanvas empty;
  ASSERT_TRUE(draw_bitmap_text(empty, 0, 0, "", 1, 1, true));
  EXPECT_EQ(empty.call_count(), 1u);
}

TEST(BitmapFont, LongTextsAndFarPositions) {
  RecordingCanvas canvas;
  const std::string text(1000, 'H');
  ASSERT_TRUE(draw_bitmap_text(canvas, 0, 0, text, 1, 3, true));
  EXPECT_EQ(testing::fill_count(canvas), 1000u * 13u);  // H lights 13 squares
  EXPECT_EQ(canvas.calls().back().rect.x, 999 * 18 + 4 * 3);

  RecordingCanvas far;
  ASSERT_TRUE(draw_bitmap_text(far, (1 << 30) - 10, INT_MAX, "HHHH", 1, 1 << 29, true));
  for (const CanvasCall& c : far.calls()) {
    if (c.kind != CanvasCallKind::FillRect) continue;
    EXPECT_LE(c.rect.x, (1 << 30) - 1);
    EXPECT_LE(c.rect.y, (1 << 30) - 1);
    EXPECT_LE(c.rect.w, (1 << 30) - 1);
  }
}

TEST(BitmapFont, FailedFillEndsTheText) {
  RecordingCanvas canvas;
  canvas.fail_at(3, "fill broke");
  const auto r = draw_bitmap_text(canvas, 0, 0, "HH", 1, 1, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "fill broke");
  EXPECT_EQ(canvas.call_count(), 4u);  // nothing after the failure
  RecordingCanvas colour;
  colour.fail_at(0, "colour broke");
  EXPECT_EQ(draw_bitmap_text(colour, 0, 0, "H", 1, 1, true).error(), "colour broke");
}

TEST(BitmapFont, FitTable) {
  struct Case {
    std::string text;
    std::int32_t width;
    std::int32_t scale;
    std::string fitted;
  };
  const Case cases[] = {
      {"hello world", 29, 1, "HELLO"},
      {"hello world", 28, 1, "HELL"},
      {"hello", 4, 1, ""},
      {"hello", 9, 2, ""},
      {"hello", 10, 2, "H"},
      {"\xC3\xA9t\xC3\xA9", 11, 1, "\xC3\xA9T"},  // whole code points only
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, 1, "\xE2\x82\xAC"},
      {"\xE2\x82"
       "ab",
       11, 1, "\xE2\x82"},  // ill-formed bytes kept, one cell each
      {"abc", 100, 1, "ABC"},
      {"abc", 0, 0, "ABC"},  // scale 0 measures 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_uppercase_text(c.text, c.width, c.scale), c.fitted) << c.text << " " << c.width;
  }
}

TEST(BitmapFont, SpacedTextAdvancesByCellAndSpacing) {
  RecordingCanvas canvas;
  ASSERT_TRUE(draw_bitmap_text_spaced(canvas, 10, 0, "ab", 1, 2, 3));
  EXPECT_TRUE(testing::has_text(canvas, 10, 0, "A", 1, 2));
  EXPECT_TRUE(testing::has_text(canvas, 10 + 12 + 3, 0, "B", 1, 2));
  RecordingCanvas empty;
  ASSERT_TRUE(draw_bitmap_text_spaced(empty, 0, 0, "", 1, 1, 0));
  EXPECT_EQ(empty.call_count(), 0u);
}

TEST(BitmapFont, GlowDrawsUnderAddAndRestoresTheBlendMode) {
  const GlowOffset offsets[] = {{-1, 0}, {1, 0}, {0, 1}};
  RecordingCanvas ok;
  ASSERT_TRUE(draw_glow_text(ok, 5, 5, "ab", 0xff00ff00, 1, offsets, 0x400000ff));
  EXPECT_EQ(ok.current_blend_mode(), SDL_BLENDMODE_BLEND);
  EXPECT_TRUE(testing::has_text(ok, 4, 5, "AB", 0x400000ff, 1));
  EXPECT_TRUE(testing::has_text(ok, 5, 5, "AB", 0xff00ff00, 1));
  for (const CanvasCall& c : ok.calls()) {
    if (c.kind == CanvasCallKind::FillRect) { EXPECT_EQ(c.blend, SDL_BLENDMODE_ADD); }
  }
  // Empty offset list: only the core, still additive.
  RecordingCanvas core(SDL_BLENDMODE_MOD);
  ASSERT_TRUE(draw_glow_text(core, 0, 0, "A", 1, 1, {}, 2));
  EXPECT_EQ(core.count(CanvasCallKind::FillRect), 14u);
  EXPECT_EQ(core.current_blend_mode(), SDL_BLENDMODE_MOD);

  // A failure at any call: its text comes back and the mode is restored
  // (except when the restoring call itself is the one that fails).
  const std::size_t total = ok.call_count();
  for (std::size_t i = 0; i < total; ++i) {
    RecordingCanvas canvas;
    canvas.fail_at(i, "broke at " + std::to_string(i));
    const auto r = draw_glow_text(canvas, 5, 5, "ab", 0xff00ff00, 1, offsets, 0x400000ff);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), "broke at " + std::to_string(i));
    if (i + 1 < total) { EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_BLEND) << i; }
  }
}

// Batched text: one fill call per text holding the squares one call each
// would fill, in the same order; the same pixels under glow; a failure
// still ends the text with its error and puts the blend mode back.
TEST(BitmapFont, BatchedTextFillsTheSameSquares) {
  struct Case {
    std::string text;
    std::int32_t x, y, scale;
    bool uppercase;
  };
  const Case cases[] = {{"Viper 7", 3, 4, 2, true},
                        {"mixed \xC3\xA9\xFF", -5, 9, 1, false},
                        {"  ", 0, 0, 3, true},
                        {"HH", (1 << 30) - 10, INT_MAX, 1 << 29, true},
                        {std::string(200, 'W'), 1, 1, 1, true}};
  for (const Case& c : cases) {
    RecordingCanvas single;
    RecordingCanvas batched;
    ASSERT_TRUE(draw_bitmap_text(single, c.x, c.y, c.text, 0x80FF4020u, c.scale, c.uppercase));
    ASSERT_TRUE(draw_bitmap_text(batched, c.x, c.y, c.text, 0x80FF4020u, c.scale, c.uppercase, TextFills::Batched));
    std::vector<SDL_Rect> want;
    for (const CanvasCall& call : single.calls()) {
      if (call.kind == CanvasCallKind::FillRect) want.push_back(call.rect);
    }
    ASSERT_EQ(batched.calls().front().kind, CanvasCallKind::SetDrawColor);
    EXPECT_EQ(batched.call_count(), want.empty() ? 1u : 2u) << c.text;
    if (want.empty()) continue;
    const CanvasCall& fill = batched.calls().back();
    ASSERT_EQ(fill.kind, CanvasCallKind::FillRects);
    EXPECT_EQ(fill.color, color_from_word(0x80FF4020u));
    ASSERT_EQ(fill.rects.size(), want.size()) << c.text;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(SDL_RectEquals(&fill.rects[i], &want[i])) << i;
  }

  const GlowOffset offsets[] = {{-1, 0}, {1, 0}, {0, 1}};
  testing_canvas::SoftwareCanvas single(60, 20);
  testing_canvas::SoftwareCanvas batched(60, 20);
  single.clear_black();
  batched.clear_black();
  ASSERT_TRUE(draw_glow_text(single.canvas(), 2, 3, "Glow 8", 0xB484FF4Eu, 1, offsets, 0x2060FF1Eu));
  ASSERT_TRUE(
      draw_glow_text(batched.canvas(), 2, 3, "Glow 8", 0xB484FF4Eu, 1, offsets, 0x2060FF1Eu, TextFills::Batched));
  EXPECT_TRUE(single.pixels() == batched.pixels());

  for (const TextFills fills : {TextFills::Batched, TextFills::Joined}) {
    RecordingCanvas ok;
    ASSERT_TRUE(draw_glow_text(ok, 5, 5, "ab", 0xff00ff00, 1, offsets, 0x400000ff, fills));
    EXPECT_EQ(ok.count(CanvasCallKind::FillRects), 4u);
    EXPECT_EQ(ok.count(CanvasCallKind::FillRect), 0u);
    const std::size_t total = ok.call_count();
    for (std::size_t i = 0; i < total; ++i) {
      RecordingCanvas canvas;
      canvas.fail_at(i, "broke at " + std::to_string(i));
      const auto r = draw_glow_text(canvas, 5, 5, "ab", 0xff00ff00, 1, offsets, 0x400000ff, fills);
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error(), "broke at " + std::to_string(i));
      if (i + 1 < total) { EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_BLEND) << i; }
    }
  }
}

// Joined text: one fill call per text whose rectangles cover the pixels of
// the squares one call each would fill, each as often (glyphs past the
// position limits, whose squares clamp onto each other, keep their squares);
// far fewer rectangles; the same pixels under glow.
TEST(BitmapFont, JoinedTextCoversEachSquarePixelOnce) {
  using Coverage = std::map<std::pair<std::int64_t, std::int64_t>, int>;
  const auto coverage = [](const std::vector<SDL_Rect>& rects) {
    Coverage out;
    for (const SDL_Rect& r : rects) {
      for (std::int64_t y = r.y; y < std::int64_t{r.y} + r.h; ++y) {
        for (std::int64_t x = r.x; x < std::int64_t{r.x} + r.w; ++x) ++out[{x, y}];
      }
    }
    return out;
  };
  // joined: the share of squares the rectangles may number, in percent.
  struct Case {
    std::string text;
    std::int32_t x, y, scale;
    bool uppercase;
    std::size_t joined;
  };
  constexpr std::int32_t kMax = (1 << 30) - 1;
  const Case cases[] = {{"PILOT 7 Viper", 3, 4, 2, true, 50},
                        {"mixed \xC3\xA9\xFF #%&@", -5, 9, 1, false, 80},
                        {"  ", 0, 0, 3, true, 0},
                        {"WMH08", 1, 1, 6, true, 70},
                        {std::string(200, 'W'), 1, 1, 1, true, 60},
                        {"EDGE", kMax - 40, 7, 3, true, 70},                // the last glyphs clamp
                        {"TOP", -(1 << 30) - 5, -(1 << 30), 2, true, 100},  // the first glyph clamps
                        {"LOW", 0, kMax - 10, 2, true, 101}};               // every glyph clamps
  for (const Case& c : cases) {
    RecordingCanvas single;
    RecordingCanvas joined;
    ASSERT_TRUE(draw_bitmap_text(single, c.x, c.y, c.text, 0x80FF4020u, c.scale, c.uppercase));
    ASSERT_TRUE(draw_bitmap_text(joined, c.x, c.y, c.text, 0x80FF4020u, c.scale, c.uppercase, TextFills::Joined));
    std::vector<SDL_Rect> squares;
    for (const CanvasCall& call : single.calls()) {
      if (call.kind == CanvasCallKind::FillRect) squares.push_back(call.rect);
    }
    EXPECT_EQ(joined.call_count(), squares.empty() ? 1u : 2u) << c.text;
    if (squares.empty()) continue;
    const CanvasCall& fill = joined.calls().back();
    ASSERT_EQ(fill.kind, CanvasCallKind::FillRects);
    EXPECT_EQ(fill.color, color_from_word(0x80FF4020u));
    EXPECT_TRUE(coverage(fill.rects) == coverage(squares)) << c.text;
    EXPECT_LT(fill.rects.size() * 100, squares.size() * c.joined) << c.text;
  }

  // Squares of half the coordinate range: every glyph keeps its squares.
  RecordingCanvas single;
  RecordingCanvas joined;
  ASSERT_TRUE(draw_bitmap_text(single, kMax - 10, INT_MAX, "HH", 1, 1 << 29, true));
  ASSERT_TRUE(draw_bitmap_text(joined, kMax - 10, INT_MAX, "HH", 1, 1 << 29, true, TextFills::Joined));
  std::vector<SDL_Rect> squares;
  for (const CanvasCall& call : single.calls()) {
    if (call.kind == CanvasCallKind::FillRect) squares.push_back(call.rect);
  }
  ASSERT_EQ(joined.calls().back().rects.size(), squares.size());
  for (std::size_t i = 0; i < squares.size(); ++i) {
    EXPECT_TRUE(SDL_RectEquals(&joined.calls().back().rects[i], &squares[i])) << i;
  }

  // Glow copies, also where some copies reach past the limits and others
  // do not: each colour covers the same pixels as often, in the same order
  // of colours.
  const GlowOffset offsets[] = {{-2, 0}, {2, 0}, {0, 1}};
  const auto coloured = [&](const RecordingCanvas& canvas) {
    std::vector<std::pair<std::uint32_t, Coverage>> out;
    for (const CanvasCall& call : canvas.calls()) {
      const std::uint32_t word =
          call.color.r | call.color.g << 8 | call.color.b << 16 | std::uint32_t{call.color.a} << 24;
      if (call.kind == CanvasCallKind::SetDrawColor) out.push_back({word, {}});
      std::vector<SDL_Rect> rects = call.rects;
      if (call.kind == CanvasCallKind::FillRect) rects.push_back(call.rect);
      for (const auto& [pixel, n] : coverage(rects)) out.back().second[pixel] += n;
    }
    return out;
  };
  // Texts and scales alternate, so a text drawn again meets what the one
  // before left; the long text is one of those never kept.
  const std::string long_text(70, 'w');
  for (const int scale : {2, 3, 2}) {
    for (const std::string_view text : {std::string_view("Glow 8 HM"), std::string_view(long_text)}) {
      for (const auto& [x, y] : {std::pair{4, 5}, std::pair{kMax - 38, 3}, std::pair{-(1 << 30) + 1, 9}}) {
        RecordingCanvas one;
        RecordingCanvas all;
        ASSERT_TRUE(draw_glow_text(one, x, y, text, 0xB484FF4Eu, scale, offsets, 0x2060FF1Eu));
        ASSERT_TRUE(draw_glow_text(all, x, y, text, 0xB484FF4Eu, scale, offsets, 0x2060FF1Eu, TextFills::Joined));
        EXPECT_TRUE(coloured(one) == coloured(all)) << x << " " << scale << " " << text;
        EXPECT_EQ(all.count(CanvasCallKind::FillRects), 4u);
        EXPECT_EQ(all.current_blend_mode(), SDL_BLENDMODE_BLEND);
      }
    }
  }

  testing_canvas::SoftwareCanvas one_each(120, 30);
  testing_canvas::SoftwareCanvas together(120, 30);
  one_each.clear_black();
  together.clear_black();
  ASSERT_TRUE(draw_glow_text(one_each.canvas(), 2, 3, "Glow 8 HM", 0xB484FF4Eu, 2, offsets, 0x2060FF1Eu));
  ASSERT_TRUE(
      draw_glow_text(together.canvas(), 2, 3, "Glow 8 HM", 0xB484FF4Eu, 2, offsets, 0x2060FF1Eu, TextFills::Joined));
  EXPECT_TRUE(one_each.pixels() == together.pixels());
}

// An empty text fits at any place right of the left limit, so its copies
// may be moved past the 32-bit range: it draws no rectangle and still sets
// each colour.
TEST(BitmapFont, EmptyGlowTextAtTheRightEdgeOfTheRange) {
  const GlowOffset offsets[] = {{3, 1}, {-3, 0}};
  RecordingCanvas canvas;
  ASSERT_TRUE(draw_glow_text(canvas, INT_MAX, 5, "", 1, 2, offsets, 2, TextFills::Joined));
  EXPECT_EQ(canvas.count(CanvasCallKind::SetDrawColor), 3u);
  EXPECT_EQ(canvas.count(CanvasCallKind::FillRects), 0u);
}

TEST(BitmapFont, DrawingAllocatesNothing) {
  RecordingCanvas canvas;
  canvas.reserve(4096);
  const GlowOffset offsets[] = {{1, 1}};
  const std::string text = "Mixed text \xC3\xA9\xE2\x80\x94 \xFF with 1234 and symbols {}[]";
  // A thread's first draw may set up what it keeps per thread (some C++
  // run times allocate there to register the buffers' clean-up); the
  // promise is about every draw after that.
  ASSERT_TRUE(draw_bitmap_text(canvas, 0, 0, text, 1, 2, true));
  ASSERT_TRUE(draw_glow_text(canvas, 0, 0, text, 1, 2, offsets, 2));
  canvas.clear_record();
  const std::uint64_t before = g_test_allocations.load();
  ASSERT_TRUE(draw_bitmap_text(canvas, 0, 0, text, 1, 2, true));
  ASSERT_TRUE(draw_glow_text(canvas, 0, 0, text, 1, 2, offsets, 2));
  ASSERT_TRUE(draw_bitmap_text_spaced(canvas, 0, 0, text, 1, 2, 1));
  const std::int32_t width = bitmap_text_width(text, 3);
  const std::uint64_t after = g_test_allocations.load();
  // Batched, the squares gather in a buffer kept per thread: the first text
  // may grow it, later ones of that size allocate nothing on the drawing side.
  RecordingCanvas batched;
  batched.reserve(64);
  ASSERT_TRUE(draw_glow_text(batched, 0, 0, text, 1, 2, offsets, 2, TextFills::Batched));
  batched.clear_record();
  const std::uint64_t warmed = g_test_allocations.load();
  ASSERT_TRUE(draw_bitmap_text(batched, 0, 0, text, 1, 2, true, TextFills::Batched));
  // Recording copies the batch (one allocation); the text itself adds none.
  EXPECT_EQ(g_test_allocations.load(), warmed + 1);
  EXPECT_EQ(after, before);
  EXPECT_GT(width, 0);
}

// Joined glow text records the calls of its copies and then its core drawn
// one by one, whatever the kept tiles hold: labels drawn for the first
// time, again, elsewhere, with other copies or colours, in turn.
TEST(BitmapFont, KeptGlowTilesLeaveTheRecordedCallsAlone) {
  const auto same_calls = [](const RecordingCanvas& a, const RecordingCanvas& b) {
    if (a.calls().size() != b.calls().size()) return false;
    for (std::size_t i = 0; i < a.calls().size(); ++i) {
      const CanvasCall &x = a.calls()[i], &y = b.calls()[i];
      if (x.kind != y.kind || !(x.color == y.color) || x.blend != y.blend || x.mode != y.mode ||
          x.rects.size() != y.rects.size()) {
        return false;
      }
      for (std::size_t r = 0; r < x.rects.size(); ++r) {
        if (!SDL_RectEquals(&x.rects[r], &y.rects[r])) return false;
      }
    }
    return true;
  };
  const GlowOffset pair[] = {{-1, 0}, {1, 0}};
  const GlowOffset wide[] = {{-2, 0}, {2, 0}, {0, 1}};
  struct Label {
    std::string_view text;
    std::int32_t x, y;
    std::span<const GlowOffset> offsets;
    std::uint32_t core, glow;
  };
  const Label labels[] = {
      {"pilot12", 5, 6, pair, 0xB484FF4Eu, 0x2060FF1Eu}, {"pilot12", 40, -3, pair, 0xB484FF4Eu, 0x2060FF1Eu},
      {"pilot12", 5, 6, wide, 0xB484FF4Eu, 0x2060FF1Eu}, {"pilot12", 5, 6, pair, 0x11223344u, 0x2060FF1Eu},
      {"Viper 7", 5, 6, pair, 0xB484FF4Eu, 0x0060FF1Eu}, {" ", 5, 6, pair, 0xB484FF4Eu, 0x2060FF1Eu}};
  for (int round = 0; round < 3; ++round) {
    for (const Label& l : labels) {
      RecordingCanvas want;
      ASSERT_TRUE(want.blend_mode());
      ASSERT_TRUE(want.set_blend_mode(SDL_BLENDMODE_ADD));
      for (const GlowOffset& o : l.offsets) {
        ASSERT_TRUE(draw_bitmap_text(want, l.x + o.dx, l.y + o.dy, l.text, l.glow, 2, true, TextFills::Joined));
      }
      ASSERT_TRUE(draw_bitmap_text(want, l.x, l.y, l.text, l.core, 2, true, TextFills::Joined));
      ASSERT_TRUE(want.set_blend_mode(SDL_BLENDMODE_BLEND));
      RecordingCanvas got;
      ASSERT_TRUE(draw_glow_text(got, l.x, l.y, l.text, l.core, 2, l.offsets, l.glow, TextFills::Joined));
      EXPECT_TRUE(same_calls(got, want)) << round << " " << l.text << " at " << l.x;
    }
  }
}

// A label drawn again on the direct path, from its kept tile, allocates
// nothing, wherever it lands.
TEST(BitmapFont, KeptGlowLabelDrawsWithoutAllocating) {
  testing_canvas::SoftwareCanvas target(120, 40);
  target.clear_black();
  ASSERT_TRUE(target.canvas().draws_directly());
  const GlowOffset offsets[] = {{-1, 0}, {1, 0}};
  const auto draw = [&](std::string_view text, std::int32_t x, std::int32_t y) {
    return draw_glow_text(target.canvas(), x, y, text, 0xB484FF4Eu, 2, offsets, 0x2060FF1Eu, TextFills::Joined);
  };
  ASSERT_TRUE(draw("pilot12", 3, 2));
  ASSERT_TRUE(draw("Viper 7", 3, 20));
  const std::uint64_t before = g_test_allocations.load();
  for (const auto& [x, y] : {std::pair{3, 2}, std::pair{30, 11}, std::pair{-20, 30}, std::pair{100, -5}}) {
    ASSERT_TRUE(draw("pilot12", x, y));
    ASSERT_TRUE(draw("Viper 7", x + 1, y + 3));
  }
  EXPECT_EQ(g_test_allocations.load(), before);
}

// Outside texts with controls, formatting and bidi characters, emoji, CJK
// and broken bytes: each character draws one cell and a fit keeps whole
// characters inside the width.
TEST(HostileName, FontDrawsAndCutsOutsideTexts) {
  const std::string texts[] = {
      std::string(300, 'W'),
      "cr\rlf\nnul" + std::string(1, '\0') + "esc\x1b[31mred",
      "{} {:>99999} %n %s %x",
      "\xE2\x80\xAE"
      "evil\xE2\x80\xAC \xE2\x81\xA6x",
      "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80 emoji",
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97",
      "\xC0\xAF\xE0\x80\xAF\xF8\x88\x80\x80\x80\xED\xBF\xBF",
  };
  for (const std::string& text : texts) {
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_bitmap_text(canvas, 0, 0, text, 1, 2, true));
    EXPECT_LE(testing::fill_count(canvas), bitmap_character_count(text) * 35);
    for (const std::int32_t width : {0, 5, 17, 100, 641}) {
      const std::string fitted = fit_uppercase_text(text, width, 1);
      EXPECT_LE(bitmap_text_width(fitted, 1), std::max(width, -1));
      EXPECT_EQ(fitted.size() <= text.size(), true);
      // A prefix of whole characters: the rest of the text starts a character.
      std::size_t at = 0;
      while (at < fitted.size()) at += next_text_character(std::string_view(text).substr(at)).length;
      EXPECT_EQ(at, fitted.size()) << support::escape_log_value(text);
    }
  }
}

}  // namespace
}  // namespace tavu::ui2d
