/*
 * Checks how feed lines are cut to a width, faded with age, placed on the screen and logged, and
 * how a network error becomes a warning entry. Most tests build a client state, draw it to a
 * canvas that records its calls, then find the panel and measure the expected texts from its
 * corner. The UI scale is shared by all tests in the process, so it has to go back to preset 0
 * after use. The hostile-text test also compares drawn pixels with golden images.
 */
#include "client/hud/message_feed.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "client/state/feed.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/ui_scale.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/hud/hostile_texts.h"
#include "tests/state/state_fixture.h"
#include "tests/ui2d/canvas_search.h"

namespace tavu::hud {
namespace {

using state::testing::make_state;
using state::testing::TestEnv;

class Feed : public ::testing::Test {
 protected:
  void TearDown() override { ui2d::set_ui_scale(0); }

  state::ClientState state_with_lines(int count) {
    state::ClientState s = make_state();
    s.feed.entries.clear();
    for (int i = 0; i < count; ++i) {
      s.feed.entries.push_back({"k" + std::to_string(i), "line " + std::to_string(i), 1, state::kFeedChannelNone,
                                state::FeedEntryKind::Game});
    }
    s.session.tick = 1000;
    s.feed.last_push_tick = 1000;
    return s;
  }

  std::shared_ptr<TestEnv> env_ = std::make_shared<TestEnv>();
};

// Takes the first filled rectangle as the panel, which holds only while the background is drawn
// before any other fill. With no fill the result is an empty rectangle at 0,0.
SDL_Rect panel_of(const ui2d::RecordingCanvas& canvas) {
  for (const auto& c : canvas.calls()) {
    if (c.kind == ui2d::CanvasCallKind::FillRect) return c.rect;
  }
  return {};
}

TEST_F(Feed, EllipsisTable) {
  struct Case {
    std::string text;
    std::int32_t width;
    std::int32_t scale;
    std::string fitted;
  };
  // A character takes 6 pixels per scale step, less one step after the last, so "HELLO" needs 5 *
  // 6 - 1 = 29 and "..." needs 17. At width 60 ten characters fit; less three dots that leaves
  // "HELLO W", which is cut back to the space. Width 16 cannot hold even the dots, so nothing is
  // left. Characters are counted, not bytes: a two-byte letter counts once, and an invalid byte
  // counts as one.
  const Case cases[] = {
      {"HELLO WORLD AGAIN", 60, 1, "HELLO..."},
      {"HELLO WORLD AGAIN", 16, 1, ""},
      {"HELLO WORLD AGAIN", 17, 1, "..."},
      {"HELLO", 29, 1, "HELLO"},                          // fits exactly: unchanged
      {"ABCDEFGHIJKLMNOP", 60, 1, "ABCDEFG..."},          // no break: cut at n
      {"A BCDEFGHIJKLMNOP", 100, 1, "A BCDEFGHIJKL..."},  // the break is too far back
      {"HELLO WORLD AGAIN", 120, 2, "HELLO..."},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 28, 1, "\xC3\xA9..."},
      {"AB\xE3\x80\x80"
       "CDEFG",
       41, 1, "AB..."},  // U+3000 is white space
      {"\xFF\xFF\xFF\xFF\xFF\xFF", 29, 1, "\xFF\xFF..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_text_with_ellipsis(c.text, c.width, c.scale), c.fitted) << c.text << " " << c.width;
  }
}

// Full opacity lasts through tick 300, then falls evenly to 0 at 420, rounded to nearest: at 301
// it is 255 * 119 / 120 = 252.9, so 253.
TEST_F(Feed, OpacityAndAge) {
  EXPECT_EQ(feed_opacity(0), 255);
  EXPECT_EQ(feed_opacity(300), 255);
  EXPECT_EQ(feed_opacity(301), 253);
  EXPECT_EQ(feed_opacity(419), 2);
  EXPECT_EQ(feed_opacity(420), 0);

  input::FlightControlState controls;
  struct Case {
    std::uint32_t age;
    bool chat;
    std::optional<std::uint8_t> text_alpha;
    std::uint8_t fill_alpha;
  };
  // The panel fill fades along with the text but is rounded down: 150 * 253 / 255 = 148.8 gives
  // 148. Open chat stops the fade at any age and uses a denser fill of 208.
  const Case cases[] = {
      {0, false, 255, 150},          {301, false, 253, 148}, {419, false, 2, 1},
      {420, false, std::nullopt, 0}, {5000, true, 255, 208},
  };
  for (const Case& c : cases) {
    state::ClientState s = state_with_lines(5);
    s.session.tick = 1000 + c.age;
    controls.chat_entry.reset();
    if (c.chat) controls.chat_entry = input::ChatEntry{"hi", 2, input::kChatChannelTeam};
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_message_feed(canvas, s, controls));
    // A fully faded feed must issue no draw call at all, not merely transparent ones, so there is
    // no panel to look up.
    if (!c.text_alpha) {
      EXPECT_EQ(canvas.call_count(), 0u);
      continue;
    }
    EXPECT_EQ(canvas.calls()[0].color.a, c.fill_alpha) << c.age;
    const SDL_Rect panel = panel_of(canvas);
    EXPECT_TRUE(ui2d::testing::has_text(canvas, panel.x + 4, panel.y + 4, "line 0",
                                        0x007cc08eu | (std::uint32_t{*c.text_alpha} << 24), 2, false))
        << c.age;
    if (c.chat) {
      // The chat row follows the five entries, each 17 pixels high. The channel prefix and the
      // closing underscore are added by the drawing code.
      EXPECT_TRUE(
          ui2d::testing::has_text(canvas, panel.x + 4, panel.y + 4 + 5 * 17, "team: hi_", 0xff5cd2ee, 2, false));
    }
  }
  // A tick below the last change counts as age 0.
  state::ClientState early = state_with_lines(1);
  early.session.tick = 10;
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_message_feed(canvas, early, controls));
  EXPECT_EQ(canvas.calls()[0].color.a, 208);  // chat still open from the last case
  controls.chat_entry.reset();
  // Nothing to show, not even a panel.
  ui2d::RecordingCanvas none;
  ASSERT_TRUE(draw_message_feed(none, state_with_lines(0), controls));
  EXPECT_EQ(none.call_count(), 0u);
}

TEST_F(Feed, ExpandedScrolledWindowAndPlacement) {
  input::FlightControlState controls;
  state::ClientState s = state_with_lines(20);
  s.feed.expanded = true;
  s.feed.scroll = 3;
  s.session.tick = 99999;  // never fades while expanded
  const auto visible = visible_feed_entries(s.feed.entries, 5, 12);
  ASSERT_EQ(visible.size(), 12u);
  EXPECT_EQ(visible.front()->text, "line 5");
  EXPECT_EQ(visible.back()->text, "line 16");
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_message_feed(canvas, s, controls));
  const SDL_Rect panel = panel_of(canvas);
  EXPECT_EQ(panel.h, 12 * 17 + 8 - 3);
  EXPECT_TRUE(ui2d::testing::has_text(canvas, panel.x + 4, panel.y + 4, "line 5", 0xff7cc08e, 2, false));
  EXPECT_TRUE(ui2d::testing::has_text(canvas, panel.x + 4, panel.y + 4 + 11 * 17, "line 16", 0xff7cc08e, 2, false));
  EXPECT_FALSE(ui2d::testing::has_text(canvas, panel.x + 4, panel.y + 4, "line 4", 0xff7cc08e, 2, false));

  // Ready room (a local player without an aircraft) and flight.
  state::ClientState room = state_with_lines(2);
  room.session.local_player_id = "p1";
  state::testing::put(room, state::testing::member("p1"));
  ui2d::RecordingCanvas in_room;
  ASSERT_TRUE(draw_message_feed(in_room, room, controls));
  EXPECT_EQ(panel_of(in_room).x, 172);
  // The bottom edge is what is fixed, so the check adds y and height and does not depend on how
  // many rows the panel has.
  EXPECT_EQ(panel_of(in_room).y + panel_of(in_room).h, 480 - 34);

  state::ClientState flying = state_with_lines(2);
  ui2d::RecordingCanvas in_flight;
  ASSERT_TRUE(draw_message_feed(in_flight, flying, controls));
  EXPECT_EQ(panel_of(in_flight).x, 8);
  EXPECT_EQ(panel_of(in_flight).y + panel_of(in_flight).h, 480 - 20);
}

TEST_F(Feed, ALineCutToThePanelIsWrittenOutOnceAndTheChatBeingTypedNever) {
  state::ClientState s = state_with_lines(1);
  const std::string whole = "Osprey: " + std::string(80, 'x') + " feed-cut-test";
  s.feed.entries.push_back({"k-long", whole, 1, state::kFeedChannelNone, state::FeedEntryKind::Game});
  input::FlightControlState controls;
  controls.chat_entry = input::ChatEntry{std::string(90, 'y') + " chat-cut-test", 0};
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_message_feed(canvas, s, controls));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Equal first and last positions rule out a second report over the three frames, but they are
  // also equal when nothing is found; the next check proves that the report is there, with the
  // uncut text.
  EXPECT_EQ(err.find("text_cut shown_characters="), err.rfind("text_cut shown_characters=")) << err;
  EXPECT_NE(err.find(" text=" + whole + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("chat-cut-test"), std::string::npos) << err;
}

TEST_F(Feed, NetworkDisconnectedNotice) {
  struct Case {
    std::string error;
    std::string notice;
    std::string line;
  };
  // The notice gets the trimmed error, and no colon when only blanks remain. The log line keeps
  // the blanks but writes a newline as a backslash and n, so one error stays on one line.
  const Case cases[] = {
      {"   ", "network disconnected", "client_network_fatal=   \n"},
      {" timed out ", "network disconnected: timed out", "client_network_fatal= timed out \n"},
      {"bad\nline", "network disconnected: bad\nline", "client_network_fatal=bad\\nline\n"},
  };
  for (const Case& c : cases) {
    state::ClientState s = make_state();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    network_disconnected_notice(s, c.error, err);
    // Going back to the start is also what permits reading from a stream that was just written to.
    std::rewind(err);
    char buffer[256] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, err);
    std::fclose(err);
    EXPECT_EQ(std::string(buffer, got), c.line);
    EXPECT_EQ(s.session.status_text, c.notice);
    ASSERT_FALSE(s.feed.entries.empty());
    EXPECT_EQ(s.feed.entries.back().text, c.notice);
    EXPECT_EQ(s.feed.entries.back().kind, state::FeedEntryKind::Warning);
  }
}

TEST(HostileName, FeedLinesStayInsideThePanel) {
  auto env = std::make_shared<TestEnv>();
  for (const std::uint8_t preset : {std::uint8_t{0}, std::uint8_t{3}}) {
    ui2d::set_ui_scale(preset);
    state::ClientState s = make_state();
    s.feed.entries.clear();
    int i = 0;
    for (const std::string& text : testing::hostile_texts()) {
      s.feed.entries.push_back(
          {"h" + std::to_string(i), text, 1, state::kFeedChannelNone, static_cast<state::FeedEntryKind>(i % 6)});
      ++i;
    }
    s.feed.expanded = true;
    input::FlightControlState controls;
    controls.chat_entry = input::ChatEntry{std::string(200, 'z'), 0, input::kChatChannelGlobal};

    ui2d::RecordingCanvas record;
    ASSERT_TRUE(draw_message_feed(record, s, controls));
    const SDL_Rect panel = panel_of(record);
    for (const auto& c : record.calls()) {
      if (c.kind != ui2d::CanvasCallKind::FillRect) continue;
      EXPECT_GE(c.rect.x, panel.x);
      EXPECT_LE(c.rect.x + c.rect.w, panel.x + panel.w + 1);  // the shadow sits one pixel right
    }
    for (const std::string& text : testing::hostile_texts()) {
      // 17 is the narrowest width that still holds the three dots at scale 1, so the limit is
      // tried at its tightest.
      for (const std::int32_t width : {17, 100, 470}) {
        const std::string fitted = fit_text_with_ellipsis(text, width, 1);
        EXPECT_LE(ui2d::bitmap_text_width(fitted, 1), width);
      }
    }

    // Created after the scale is set, because the screen size follows the preset: 640x480 for 0
    // and 1920x1440 for 3.
    testing_canvas::SoftwareCanvas target(ui2d::screen_width(), ui2d::screen_height());
    target.clear_black();
    ASSERT_TRUE(draw_message_feed(target.canvas(), s, controls));
    testing_golden::expect_matches_golden(
        preset == 0 ? "hud/feed_hostile_640x480.png" : "hud/feed_hostile_1920x1440.png",
        {static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()), target.pixels()});
  }
  // This test does not use the Feed fixture, so no TearDown resets the scale for it.
  ui2d::set_ui_scale(0);
}

}  // namespace
}  // namespace tavu::hud
