/*
 * Covers the session roster from the member list to the drawn panel. Members are first sorted into
 * a left and a right group, each with people and bots apart, and those groups are then drawn as
 * columns with a limited number of lines. Some tests build the groups through a session, others
 * write a group by hand to reach the column drawing directly. The last test sends awkward names
 * through the whole path and compares the picture with stored images.
 */
#include "client/hud/session_roster.h"

#include <gtest/gtest.h>

#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/hud/hostile_texts.h"
#include "tests/state/state_fixture.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using state::testing::make_state;
using state::testing::TestEnv;
namespace palette = ui2d::palette;

// Puts in a member together with its stats entry, both under the same id, because the roster joins
// the two by that key. The id is copied, not moved, as it is needed again for the stats. Without
// an account argument the member's account is empty.
void add(state::ClientState& s, std::string id, std::string callsign, std::optional<std::string> side,
         std::uint32_t kills, std::uint32_t deaths, std::optional<std::uint64_t> account = std::nullopt) {
  auto m = state::testing::member(id, std::nullopt, std::move(side));
  m.callsign = std::move(callsign);
  m.account_id = account;
  state::testing::put(s, m);
  s.session.member_stats[id] = {id, kills, deaths};
}

// Reduces rows to their names, so one comparison checks both the order and who is in the group.
std::vector<std::string> names(const std::vector<RosterRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(Roster, OrderAndGroups) {
  auto env = std::make_shared<TestEnv>();
  state::ClientState s = make_state();
  // The two alphas tie on kills and deaths, so the name decides. Upper case sorts first, which
  // puts p2 ahead of p1 despite the order of adding.
  add(s, "p1", "alpha", "side_a", 5, 2);
  add(s, "p2", "ALPHA", "side_a", 5, 2);
  add(s, "p3", "fewer", "side_a", 5, 1);
  add(s, "p4", "top", "side_x", 9, 9);         // any other side goes left
  add(s, "p5", "nobody", std::nullopt, 0, 0);  // no side goes left
  // Three ways to be judged a bot or not: account 9000000000 makes p6 a bot in spite of its plain
  // name, while p9, one below, stays a person. Without an account the name decides: BOT_7 is a
  // bot, and BO is too short for the prefix.
  add(s, "p6", "robot", "side_b", 1, 0, 9000000000ull);
  add(s, "p7", "BOT_7", "side_b", 0, 0);
  add(s, "p8", "BO", "side_b", 0, 0);
  add(s, "p9", "human", "side_b", 0, 0, 8999999999ull);
  state::testing::put(s, state::testing::member("p10", std::nullopt, std::string("side_a")));  // no stats
  s.session.local_player_id = "p8";
  s.session.world.sides.push_back({"side_a", "Northern Alliance", 0, 0, 0, 0});

  const RosterGroups groups = build_roster_groups(s.session);
  // A known side shows its display name cut to eight characters. side_b is not in the world's
  // list, so its id stands in.
  EXPECT_EQ(groups.a.title, "NORTHERN");
  EXPECT_EQ(groups.b.title, "SIDE_B");
  // More kills come first, then fewer deaths, then the name. The last two both have 0 and 0, so
  // "cs-p10" precedes "nobody" by name.
  EXPECT_EQ(names(groups.a.members), (std::vector<std::string>{"top", "fewer", "ALPHA", "alpha", "cs-p10", "nobody"}));
  EXPECT_TRUE(groups.a.bots.empty());
  EXPECT_EQ(names(groups.b.members), (std::vector<std::string>{"BO", "human"}));
  EXPECT_EQ(names(groups.b.bots), (std::vector<std::string>{"robot", "BOT_7"}));
  EXPECT_TRUE(groups.b.members[0].highlight);
  EXPECT_FALSE(groups.b.members[1].highlight);
  // This row is p10, which has no stats entry: it must be listed with zeros, not dropped.
  EXPECT_EQ(groups.a.members[4].kills, 0u);
}

TEST(Roster, Geometry) {
  auto env = std::make_shared<TestEnv>();
  state::ClientState s = make_state();
  add(s, "p1", "left", "side_a", 1, 2);
  add(s, "p2", "right", "side_b", 3, 4);
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_session_roster(canvas, screen, s.session));
  const auto& calls = canvas.calls();
  const SDL_Rect panel{16, 34, 608, 320};
  // The panel's fill must be the second call, so no other shape may be drawn ahead of it.
  EXPECT_TRUE(SDL_RectEquals(&calls[1].rect, &panel));
  EXPECT_EQ(calls[1].color, (ui2d::CanvasColor{8, 12, 24, 238}));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 30, 46, "SESSION ROSTER", palette::kSkyBlue, 2));
  // "M CLOSE" is 7 * 12 - 2 = 82 pixels wide and ends 14 pixels inside the panel's right edge.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 16 + 608 - 14 - 82, 52, "M CLOSE", palette::kLabelGrey, 2));
  const ui2d::CanvasCall* divider = nullptr;
  for (const auto& c : calls) {
    if (c.kind == ui2d::CanvasCallKind::Line) divider = &c;
  }
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->rect.x, 320);
  EXPECT_EQ(divider->rect.y, 34 + 46 - 4);
  // A recorded line keeps its end point in w and h, so this is the lower y, 340, and not a length.
  EXPECT_EQ(divider->rect.h, 34 + 320 - 14);
  // Columns 278 wide at x 32 and 330: K column at x + 278 - 62.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 32, 80, "SIDE_A", 0xff949aff, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 330, 80, "SIDE_B", 0xffcac6bc, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 32 + 278 - 62, 100, "K", palette::kLabelGrey, 2));
  // The deaths column starts 28 pixels before the column's right edge, here at 580. Rows begin 40
  // pixels below the title.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 330 + 278 - 28, 120, "4", 0xffcac6bc, 2));
  // A row that is not highlighted starts with a space where the marker would stand.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 32, 120, " LEFT", 0xff949aff, 2));
}

TEST(Roster, Truncation) {
  struct Case {
    std::size_t members, bots;
    std::uint64_t limit;
    std::size_t rows_shown;
    bool bots_line;
    std::string more;
    std::int32_t more_row;
  };
  // The limit counts lines, including "BOTS" and "+N MORE". With 8 members, 4 bots and limit 10,
  // the members and "BOTS" take nine lines and the tenth reports the 4 hidden bots. With 12 and 3
  // in 11 lines, ten members fit, and the last line counts 2 members and 3 bots together. A limit
  // of 0 draws no rows and no "MORE" line either.
  const Case cases[] = {
      {3, 2, 10, 5, true, "", 0}, {8, 4, 10, 8, true, "+4 MORE", 9}, {12, 3, 11, 10, false, "+5 MORE", 10},
      {5, 0, 0, 0, false, "", 0}, {2, 0, 2, 2, false, "", 0},        {3, 0, 2, 1, false, "+2 MORE", 1},
  };
  for (const Case& c : cases) {
    RosterGroup group{"side_a", "A", {}, {}};
    for (std::size_t i = 0; i < c.members; ++i)
      group.members.push_back({"pilot" + std::to_string(i), "side_a", 0, 0, false});
    for (std::size_t i = 0; i < c.bots; ++i) group.bots.push_back({"bot" + std::to_string(i), "side_a", 0, 0, false});
    const RosterLayout layout{c.limit, 10, 0, 20, 40, 20, 278};
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_roster_panel(canvas, screen, group, layout));
    // Title, header and three texts per row, "BOTS" and "+N MORE" one each.
    const std::size_t texts = 4 + 3 * c.rows_shown + (c.bots_line ? 1 : 0) + (c.more.empty() ? 0 : 1);
    // The colour is set once for each text in this panel, so counting those calls counts the
    // texts, hidden rows included if they were drawn by mistake.
    EXPECT_EQ(canvas.count(ui2d::CanvasCallKind::SetDrawColor), texts) << c.members << "+" << c.bots << "/" << c.limit;
    if (c.bots_line) {
      EXPECT_TRUE(ui2d::testing::has_text(canvas, 10, 40 + static_cast<std::int32_t>(c.members) * 20, "BOTS",
                                          palette::kLabelGrey, 2));
    }
    if (!c.more.empty()) {
      EXPECT_TRUE(ui2d::testing::has_text(canvas, 10, 40 + c.more_row * 20, c.more, palette::kLabelGrey, 2));
    }
  }
}

TEST(Roster, RowColoursAndMarker) {
  // This side id has no colour of its own, so the title uses the light text colour.
  RosterGroup group{"other", "Other", {}, {}};
  group.members.push_back({"me", std::nullopt, 1, 1, true});
  // A side's colour wins over the highlight colour: this row keeps the marker but is not amber,
  // unlike the one above it.
  group.members.push_back({"ally", std::string("side_a"), 1, 1, true});
  group.members.push_back({"plain", std::nullopt, 1, 1, false});
  // Forty letters are far too wide. Sixteen take 16 * 12 - 2 = 190 of the 198 pixels, seventeen
  // would take 202, so sixteen remain.
  group.members.push_back({std::string(40, 'w'), std::nullopt, 0, 0, false});
  const RosterLayout layout{11, 0, 0, 20, 40, 20, 278};
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_roster_panel(canvas, screen, group, layout));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 0, 0, "OTHER", palette::kLightText, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 0, 40, ">ME", palette::kAmber, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 0, 60, ">ALLY", 0xff949aff, 2));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 0, 80, " PLAIN", palette::kLightText, 2));
  // The long name ends left of the K column: 278 - 62 - 8 - 10 = 198 wide.
  EXPECT_TRUE(ui2d::testing::has_text(canvas, 0, 100, " " + std::string(16, 'W'), palette::kLightText, 2));
  for (const auto& c : canvas.calls()) {
    // Picks the filled pixels of the long name's row, y 100 to 119, left of the K column, so that
    // the figures themselves are not measured.
    if (c.kind == ui2d::CanvasCallKind::FillRect && c.rect.y >= 100 && c.rect.y < 120 && c.rect.x < 278 - 62) {
      EXPECT_LT(c.rect.x + c.rect.w, 278 - 62 - 8 + 1);
    }
  }
}

TEST(HostileName, RosterNamesAndSideNames) {
  // Runs at the smallest and the largest of the screen sizes used here, each with its own stored
  // image.
  for (const std::uint8_t preset : {std::uint8_t{0}, std::uint8_t{3}}) {
    const ui2d::Screen screen(preset);
    auto env = std::make_shared<TestEnv>();
    state::ClientState s = make_state();
    int i = 0;
    // The text goes in twice: once on side_a with rising kills, and once with the largest 32-bit
    // counts to strain the number columns. The second copy goes right for odd i and, having no
    // side, left for even i.
    for (const std::string& text : testing::hostile_texts()) {
      add(s, "a" + std::to_string(i), text, "side_a", static_cast<std::uint32_t>(i), 1);
      add(s, "b" + std::to_string(i), text, i % 2 ? std::optional<std::string>("side_b") : std::nullopt, 4294967295u,
          4294967295u);
      ++i;
    }
    add(s, "bot", "bot_\xFF\xFE\r\n", "side_b", 0, 0);
    s.session.local_player_id = "a1";
    s.session.world.sides.push_back({"side_a", testing::hostile_texts()[3], 0, 0, 0, 0});
    const std::string word = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D";  // three characters
    s.session.world.sides.push_back({"side_b", word + word + word, 0, 0, 0, 0});
    const RosterGroups groups = build_roster_groups(s.session);
    // The word has three characters of three bytes each, so eight characters are two whole words
    // and the first 6 bytes of a third. A cut by bytes would split a character.
    EXPECT_EQ(groups.b.title, word + word + word.substr(0, 6));  // the first 8 characters

    testing_canvas::SoftwareCanvas target(screen.width(), screen.height());
    target.clear_black();
    ASSERT_TRUE(draw_session_roster(target.canvas(), screen, s.session));
    testing_golden::expect_matches_golden(
        preset == 0 ? "hud/roster_hostile_640x480.png" : "hud/roster_hostile_1920x1440.png",
        {static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()), target.pixels()});
  }
}

}  // namespace
}  // namespace tavu::hud
