// The ready-room panel's layout and texts, and the deploy bar's scale rule.
#include <gtest/gtest.h>

#include "client/hud/ready_room.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "tests/hud/frame_fixture.h"
#include "tests/ui2d/canvas_search.h"

namespace tavu::hud {
namespace {

using testing::field;
using testing::session;
using testing::side;
using ui2d::CanvasCallKind;
namespace palette = ui2d::palette;

class ReadyRoom : public ::testing::Test {
 protected:
  // The scale is global, so it is put back here, where it also runs after a failed ASSERT has left
  // a test early. Otherwise a later test would measure its pixels at the wrong scale.
  void TearDown() override { ui2d::set_ui_scale(0); }
  // Builds a session with two sides, whose numbers 4 and 2 reappear in the summary line, and one
  // field owned by side_a. Passing no side leaves the local member without one.
  state::ClientState room(std::optional<std::string> own_side) {
    auto s = session(std::move(own_side));
    s.session.world.sides = {side("side_a", "Red Wing", 4), side("side_b", "Blue Wing", 2)};
    s.session.world.fields = {field("F1", "Ridge", "side_a")};
    return s;
  }
  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
};

// Collects the rectangles of one kind of call in drawing order, so that fills and outlines can be
// checked apart.
std::vector<SDL_Rect> rects_of(const ui2d::RecordingCanvas& c, CanvasCallKind kind) {
  std::vector<SDL_Rect> out;
  for (const auto& call : c.calls()) {
    if (call.kind == kind) out.push_back(call.rect);
  }
  return out;
}

// Needs an exact match of position and size; a rectangle that is one pixel off does not count.
bool has_rect(const std::vector<SDL_Rect>& rects, SDL_Rect want) {
  for (const auto& r : rects) {
    if (SDL_RectEquals(&r, &want)) return true;
  }
  return false;
}

TEST_F(ReadyRoom, PanelLayoutAtTwoPresets) {
  auto s = room("side_a");
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_ready_room_panel(canvas, s));
  const auto fills = rects_of(canvas, CanvasCallKind::FillRect);
  const auto outlines = rects_of(canvas, CanvasCallKind::OutlineRect);
  // The panel's background and border share the same rectangle, so both lists must hold it.
  EXPECT_TRUE(has_rect(fills, {0, 16, 164, 190}));
  EXPECT_TRUE(has_rect(outlines, {0, 16, 164, 190}));
  EXPECT_TRUE(has_rect(outlines, {6, 57, 152, 18}));  // own side's box
  const std::uint32_t red_side = palette::rgba(255, 154, 148);
  // The own side gets the arrow and its side colour. The other row has two spaces in the arrow's
  // place, which keeps the names in line.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 59, "> RED WING", red_side, 2));
  // The second row and the field status stand one pixel lower than their
  // places, clear of the box edge above them.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 75, "  BLUE WING", palette::kLabelGrey, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 16 + 90, "< RIDGE >", palette::rgba(237, 243, 232), 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 16 + 106, "SLOTS 3/8 OPEN", palette::kLabelGrey, 1));
  // The summary cuts names to seven characters, so "Red Wing" becomes "RED WIN" and "Blue Wing"
  // becomes "BLUE WI".
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 16 + 140, "RED WIN 4  BLUE WI 2", palette::kLabelGrey, 1));

  // A long field name is cut inside its arrows.
  s.session.world.fields[0].display_name = "Chailly en Brie";
  ui2d::RecordingCanvas long_name;
  ASSERT_TRUE(draw_ready_room_panel(long_name, s));
  // The name keeps eight characters, and the eighth of "Chailly en Brie" is a space. Together with
  // the space before the arrow that gives the two blanks.
  EXPECT_TRUE(ui2d::testing::has_text(long_name, 8, 16 + 90, "< CHAILLY  >", palette::rgba(237, 243, 232), 2));

  // At setting 1 the left edge goes from 8 to 13 and the panel's top from 16 to 26, which is 1.6
  // times after rounding, and the text scale rises from 2 to 3.
  ui2d::set_ui_scale(1);
  ui2d::RecordingCanvas wide;
  ASSERT_TRUE(draw_ready_room_panel(wide, s));
  EXPECT_TRUE(ui2d::testing::has_text(wide, 13, 26 + 69, "> RED WING", red_side, 3));
  EXPECT_TRUE(ui2d::testing::has_text(wide, 13, 26 + 93, "  BLUE WING", palette::kLabelGrey, 3));
}

TEST_F(ReadyRoom, SidelessMemberAndShortLists) {
  auto s = room(std::nullopt);
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_ready_room_panel(canvas, s));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 59, "  RED WING", palette::kLabelGrey, 2));
  // Without an own side there is no row to box, so the third outline must be missing.
  EXPECT_EQ(rects_of(canvas, CanvasCallKind::OutlineRect).size(), 2u);  // panel and field box only

  s.session.world.sides.resize(1);
  ui2d::RecordingCanvas one;
  ASSERT_TRUE(draw_ready_room_panel(one, s));
  EXPECT_FALSE(ui2d::testing::has_text(one, 8, 75, "  BLUE WING", palette::kLabelGrey, 2));

  // An empty side list must still draw the panel without an error, just with no side rows.
  s.session.world.sides.clear();
  ui2d::RecordingCanvas none;
  ASSERT_TRUE(draw_ready_room_panel(none, s));
  EXPECT_FALSE(ui2d::testing::has_text(none, 8, 59, "  RED WING", palette::kLabelGrey, 2));
}

TEST_F(ReadyRoom, SummaryTexts) {
  struct Case {
    std::vector<protocol::WorldRuntimeSideSnapshot> sides;
    std::optional<std::string> text;
  };
  // No sides give no text at all, not an empty string. A blank display name falls back to the
  // side's id, and a side with 0 is still listed. The last case cuts eight two-byte letters to
  // seven whole ones, so the limit counts characters, not bytes, and shows the largest 32-bit
  // number in full.
  const Case cases[] = {
      {{}, std::nullopt},
      {{side("side_a", "Red", 3)}, "RED 3"},
      {{side("side_a", "Abcdefghij", 1), side("side_b", "  ", 0)}, "ABCDEFG 1  SIDE_B 0"},
      {{side("s", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4294967295u)},
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_hud_texts(c.sides), c.text);
  // A ten-character name is cut to seven in the summary but kept whole in its row.
  auto s = room("side_b");
  s.session.world.sides[1].display_name = "Abcdefghij";
  EXPECT_EQ(join_hud_texts(s.session.world.sides), "RED WIN 4  ABCDEFG 2");
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_ready_room_panel(canvas, s));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 75, "> ABCDEFGHIJ", palette::rgba(188, 198, 202), 2));
}

TEST_F(ReadyRoom, DeployBar) {
  auto s = room("side_a");
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_deploy_bar(canvas, s, 3));
  const std::string right = "UP/DN SIDE   LT/RT FIELD   Z/C ZOOM   LVL 3";
  // A character takes 6 pixels at scale 1, less the gap after the last one: 43 * 6 - 1 = 257.
  EXPECT_EQ(ui2d::bitmap_text_width(right, 1), 257);
  // Right-aligned with a margin of 8, the text starts at 640 - 8 - 257 = 375. A left text from 8
  // that fills its 355 pixels ends at 363, 12 short of that.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 640 - 8 - 257, 452 + 8, right, palette::kLabelGrey, 1));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 8, 460, "R/ENTER DEPLOY RIDGE", palette::kLightText, 2));
  EXPECT_TRUE(has_rect(rects_of(canvas, CanvasCallKind::FillRect), {0, 452, 640, 28}));

  // The room for the left text is 355 pixels at preset 0.
  EXPECT_EQ(deploy_text_scale("R/ENTER DEPLOY ABCDEFGHIJ", 355), 2);            // 25 characters, 298 px
  EXPECT_EQ(deploy_text_scale("R/ENTER DEPLOY ABCDEFGHIJKLMNOPQRST", 355), 1);  // 35 characters, 418 px

  // With no free slot the warning takes the place of the deploy prompt, in red.
  s.session.world.fields[0].available_spawn_slot_count = 0;
  ui2d::RecordingCanvas full;
  ASSERT_TRUE(draw_deploy_bar(full, s, 3));
  EXPECT_TRUE(ui2d::testing::has_text(full, 8, 460, "FIELD FULL - SELECT ANOTHER", palette::rgba(234, 105, 98), 2));

  // The slots are still at zero here, so this shows that a closed field comes before a full one:
  // the prompt returns, with DOWN after the name.
  s.session.world.fields[0].is_operational = false;
  ui2d::RecordingCanvas down;
  ASSERT_TRUE(draw_deploy_bar(down, s, 3));
  EXPECT_TRUE(ui2d::testing::has_text(down, 8, 460, "R/ENTER DEPLOY RIDGE DOWN", palette::kLightText, 2));
}

}  // namespace
}  // namespace tavu::hud
