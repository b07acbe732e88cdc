// The damage and kill window: skull frames and placement, its clip, the
// notices' visibility and turns, their count text, and the status priority.

#include "client/view3d/cockpit/damage_window.h"

#include <gtest/gtest.h>

#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/cockpit_sheets.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing::drawn_texts;
using ui2d::CanvasCallKind;
using ui2d::RecordingCanvas;

constexpr ViewportRect kDamageView{0, 0, 640, 480};
constexpr std::uint32_t kNow = 1000;

struct Window {
  state::ClientState state = testing::scene_state();
  protocol::AircraftSnapshot aircraft;
  client_assets::CockpitGlyphSheetMap sheets = testing::cockpit_test_sheets();
  RecordingCanvas canvas;
  Window() { state.session.tick = kNow; }
  CockpitResult draw(std::uint32_t elapsed = 100, bool off = false) {
    return draw_damage_window(canvas, kDamageView, sheets, kDamageWindowElement, testing::kept_scene(state), aircraft,
                              off, elapsed);
  }
  std::vector<SDL_Rect> skull_fills() const {
    std::vector<SDL_Rect> out;
    for (const auto& call : canvas.calls()) {
      if (call.kind == CanvasCallKind::FillRect && call.color == ui2d::CanvasColor{94, 242, 255, 255}) {
        out.push_back(call.rect);
      }
    }
    return out;
  }
};

// The closed skull is a full 2 x 2 cell, the open one a single pixel: each
// is scaled to 42 units tall and its visible part centred on (308, 393).
TEST(DamageWindowSkull, FramesAlternateEveryThirtyTicksForThreeSeconds) {
  struct Case {
    std::uint32_t age;
    std::size_t fills;  // 4 closed, 1 open, 0 past the skull's time
  };
  const std::vector<Case> cases = {{0, 4}, {29, 4}, {30, 1}, {59, 1}, {60, 4}, {179, 1}, {180, 0}};
  for (const Case& c : cases) {
    Window w;
    w.state.weapons.kill_marker_tick = kNow - c.age;
    ASSERT_TRUE(w.draw());
    EXPECT_EQ(w.skull_fills().size(), c.fills) << c.age;
    if (c.fills == 0) {
      EXPECT_EQ(drawn_texts(w.canvas.calls()), std::vector<std::string>{"DMG OK"});
    } else {
      EXPECT_TRUE(drawn_texts(w.canvas.calls()).empty());
    }
  }
  Window closed;
  closed.state.weapons.kill_marker_tick = kNow;
  ASSERT_TRUE(closed.draw());
  EXPECT_EQ(closed.skull_fills().front().x, 287);
  EXPECT_EQ(closed.skull_fills().front().y, 372);
  EXPECT_EQ(closed.skull_fills().front().w, 21);
  Window open;
  open.state.weapons.kill_marker_tick = kNow - 30;
  ASSERT_TRUE(open.draw());
  EXPECT_EQ(open.skull_fills().front().x, 298);
  EXPECT_EQ(open.skull_fills().front().y, 383);
}

TEST(DamageWindowSkull, ClippedToTheWindowFrameAndRestored) {
  struct Case {
    std::optional<SDL_Rect> outer;
    std::optional<SDL_Rect> inner;  // the clip in force while drawing
  };
  const std::vector<Case> cases = {
      {std::nullopt, SDL_Rect{259, 371, 98, 44}},
      {SDL_Rect{0, 0, 300, 400}, SDL_Rect{259, 371, 41, 29}},
      {SDL_Rect{0, 0, 10, 10}, std::nullopt},  // no overlap hides the skull
  };
  for (const Case& c : cases) {
    Window w;
    ASSERT_TRUE(w.canvas.set_clip(c.outer));
    w.canvas.clear_record();
    w.state.weapons.kill_marker_tick = kNow;
    ASSERT_TRUE(w.draw());
    std::vector<std::optional<SDL_Rect>> clips;
    for (const auto& call : w.canvas.calls()) {
      if (call.kind == CanvasCallKind::SetClip)
        clips.push_back(call.has_rect ? std::optional(call.rect) : std::nullopt);
    }
    ASSERT_EQ(clips.size(), c.inner ? 2u : 1u);
    if (c.inner) {
      EXPECT_EQ(clips[0]->x, c.inner->x);
      EXPECT_EQ(clips[0]->y, c.inner->y);
      EXPECT_EQ(clips[0]->w, c.inner->w);
      EXPECT_EQ(clips[0]->h, c.inner->h);
    }
    EXPECT_EQ(w.skull_fills().size(), c.inner ? 4u : 0u);
    EXPECT_EQ(w.canvas.current_clip().has_value(), c.outer.has_value());
    EXPECT_EQ(w.canvas.current_blend_mode(), SDL_BLENDMODE_BLEND);
  }
}

// Powering up, nothing of the window shows before its start tick, not even
// a due skull; powering down it stays until it has faded.
TEST(DamageWindowSkull, NothingBeforeTheElementStarts) {
  Window w;
  w.state.weapons.kill_marker_tick = kNow;
  ASSERT_TRUE(w.draw(55));
  Window status;
  ASSERT_TRUE(status.draw(55));
  EXPECT_EQ(w.canvas.call_count() + status.canvas.call_count(), 0u);
  Window fading;
  fading.state.weapons.kill_marker_tick = kNow;
  ASSERT_TRUE(fading.draw(55, true));
  EXPECT_EQ(fading.skull_fills().size(), 4u);
}

TEST(DamageWindowNotices, VisibilityTurnsAndCounts) {
  using state::DamageIndicator;
  struct Case {
    const char* name;
    std::optional<DamageIndicator> in, out;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"age 180 still shown", DamageIndicator{5, kNow - 180, 0, false}, {}, {"DMG IN", "+005"}},
      {"age 181 gone", DamageIndicator{5, kNow - 181, 0, false}, {}, {"DMG OK"}},
      {"delay held back", DamageIndicator{7, kNow - 300, 120, false}, {}, {"DMG IN", "+007"}},
      {"count capped", {}, DamageIndicator{1234, kNow, 0, true}, {"HIT OUT", "+999"}},
      {"ages 70 and 10: second",
       DamageIndicator{1, kNow - 70, 0, false},
       DamageIndicator{2, kNow - 10, 0, true},
       {"HIT OUT", "+002"}},
      {"ages 130 and 10: first",
       DamageIndicator{1, kNow - 130, 0, false},
       DamageIndicator{2, kNow - 10, 0, true},
       {"DMG IN", "+001"}},
      {"start in the future counts as age 0", DamageIndicator{3, kNow + 50, 0, false}, {}, {"DMG IN", "+003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.state.weapons.damage_in_indicator = c.in;
    w.state.weapons.hit_out_indicator = c.out;
    ASSERT_TRUE(w.draw());
    EXPECT_EQ(drawn_texts(w.canvas.calls()), c.texts);
  }
  // The two lines sit 8 units above and below the element at scale 0.7.
  Window w;
  w.state.weapons.damage_in_indicator = DamageIndicator{5, kNow, 0, false};
  ASSERT_TRUE(w.draw());
  std::vector<int> rows;
  for (const auto& call : w.canvas.calls()) {
    if (call.kind == CanvasCallKind::FillRect && call.color.g == testing::kTextGreen) rows.push_back(call.rect.y);
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 326 - 8 + 62);
  EXPECT_EQ(rows.back(), 326 + 8 + 62);
}

TEST(DamageWindowStatus, WorstStateFirst) {
  struct Case {
    bool fatal, crashed, smoke, damage;
    const char* text;
  };
  const std::vector<Case> cases = {
      {true, false, true, true, "DMG BAD"},   {false, true, true, false, "DMG BAD"},
      {false, false, true, true, "DMG SMK"},  {false, false, false, true, "DMG HIT"},
      {false, false, false, false, "DMG OK"},
  };
  for (const Case& c : cases) {
    Window w;
    w.aircraft.status.fatal = c.fatal;
    w.aircraft.status.crashed = c.crashed;
    w.aircraft.status.smoke_present = c.smoke;
    w.aircraft.status.damage_present = c.damage;
    ASSERT_TRUE(w.draw());
    EXPECT_EQ(drawn_texts(w.canvas.calls()), std::vector<std::string>{c.text});
  }
}

// A skull sheet stating about four billion rows but holding a few pixels
// (a fuzz run hung on one of width 0): the skull is found and drawn from
// the pixels held, and the call ends at once.
TEST(DamageWindowSkull, ASheetClaimingMoreRowsThanItHoldsCostsWhatItHolds) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::size_t pixels;
    std::size_t fills;
  };
  const std::vector<Case> cases = {
      {"width 0", 0, 54, 0}, {"two columns", 2, 4, 4}, {"two columns, 54 pixels", 2, 54, 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    auto& skull = w.sheets["kill_skull"];
    skull.core = testing::rgba_image(c.width, 0xF0000000u, std::vector<std::uint8_t>(c.pixels * 4, 255));
    skull.glyphs["kill_skull_closed"] = {{0, 0, 2, INT32_MAX}, 2};
    w.state.weapons.kill_marker_tick = kNow;
    ASSERT_TRUE(w.draw());
    const auto drawn = w.skull_fills();
    EXPECT_EQ(drawn.size(), c.fills);
    // So tall a cell shrinks to a point at the skull's centre.
    for (const SDL_Rect& r : drawn) {
      EXPECT_EQ(r.x, 308);
      EXPECT_EQ(r.y, 393);
    }
    EXPECT_FALSE(w.canvas.current_clip().has_value());
  }
}

// A failure while the skull is drawn still puts the caller's clip back.
TEST(DamageWindowSkull, FailedFillReturnsItsTextAndRestoresTheClip) {
  Window probe;
  probe.state.weapons.kill_marker_tick = kNow;
  ASSERT_TRUE(probe.draw());
  std::size_t fill_index = 0;
  while (probe.canvas.calls()[fill_index].kind != CanvasCallKind::FillRect) ++fill_index;
  Window w;
  w.state.weapons.kill_marker_tick = kNow;
  w.canvas.fail_at(fill_index, "fill failed");
  const auto result = w.draw();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "fill failed");
  EXPECT_FALSE(w.canvas.current_clip().has_value());
}

}  // namespace
}  // namespace tavu::view3d
