// The gun sight: fade after ignition, target choice and its latches, the
// pip's box and edges, the drawing calls and the cue log.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/raster/vec3_ops.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/temp_folder.h"
#include "tests/view3d/support/overlay_scenes.h"
#include "tests/view3d/support/text_golden.h"

namespace tavu::view3d {
namespace {

using testing::add_aircraft_at;
using testing::cockpit_options;
using testing::cockpit_frame;
using testing::overlay_state;
using ui2d::CanvasCallKind;

// Runs the gun sight on prepared cockpit frames with a recording canvas and checks three outputs:
// the calls it drew, the cue state it left behind and the lines it logged. The cue state is passed
// in and updated by the draw, so a test can preset a sticky target or a latch and see how the next
// frame reacts. Fade, cue box and pip placement are also tested as plain functions with fixed
// numbers. The clock handed to the sight returns one constant instant, which keeps logged text
// repeatable.
MonoInstant fixed_now() { return MonoInstant{}; }

// Draws one frame at scale 0 and drops the render statistics. The cue state belongs to the caller
// and carries over between calls.
PresentResult run(ViewFrameContext& frame, ReticleCueState& cue, ReticleCueLog* log = nullptr) {
  RenderStats stats;
  return draw_gun_sight(stats, frame, 0, cue, log, fixed_now);
}

// The first colours set under additive blending: the glow ring's, then the core's.
std::pair<int, int> sight_alphas(ui2d::RecordingCanvas& canvas) {
  std::vector<int> alphas;
  for (const auto& call : canvas.calls()) {
    if (call.kind == CanvasCallKind::SetDrawColor && call.blend == SDL_BLENDMODE_ADD) alphas.push_back(call.color.a);
  }
  // Fewer than two additive colours means no ring was drawn, reported as -1 for both so that it
  // cannot be confused with a real alpha of 0.
  return alphas.size() >= 2 ? std::pair{alphas[0], alphas[1]} : std::pair{-1, -1};
}

TEST(GunSightFade, TicksAfterIgnitionOnAndOff) {
  struct Case {
    std::uint32_t tick;
    std::optional<std::uint32_t> on, off;
    std::optional<float> alpha;
    bool reset;
  };
  // After switching on, nothing shows up to 33 ticks, then alpha is (elapsed - 33) / 18, capped at
  // 1: tick 40 gives 7/18 and tick 51 gives 1. After switching off it stays full up to 33 ticks
  // and then falls as (51 - elapsed) / 18: tick 142 is 42 ticks after 100, giving 9/18. A tick
  // earlier than the switch-off counts as full and one earlier than the switch-on as nothing. Only
  // when neither tick is known is a reset asked for.
  const Case cases[] = {
      {33, 0, {}, {}, false},
      {34, 0, {}, 1.0f / 18.0f, false},
      {40, 0, {}, 7.0f / 18.0f, false},
      {51, 0, {}, 1.0f, false},
      {500, 0, {}, 1.0f, false},
      {133, {}, 100, 1.0f, false},
      {142, {}, 100, 0.5f, false},
      {150, {}, 100, 1.0f / 18.0f, false},
      {151, {}, 100, {}, false},
      {90, {}, 100, 1.0f, false},
      {0, {}, {}, {}, true},
      {5, 10, {}, {}, false},
  };
  for (const Case& c : cases) {
    const SightFade f = sight_fade(c.tick, c.on, c.off);
    EXPECT_EQ(f.reset, c.reset) << c.tick;
    // Stops the test on a mismatch, because the next line reads the optional.
    ASSERT_EQ(f.alpha.has_value(), c.alpha.has_value()) << c.tick;
    if (c.alpha) { EXPECT_NEAR(*f.alpha, *c.alpha, 1e-6f) << c.tick; }
  }
}

TEST(GunSightFade, ReticleAlphasFollowTheFade) {
  struct Case {
    std::uint32_t tick;
    std::optional<std::uint32_t> off;
    int glow, core;  // -1: nothing drawn
  };
  // Full strength is 32 for the glow and 128 for the core, scaled by the fade and rounded. At tick
  // 40 the fade is 7/18, so 12.4 becomes 12 and 49.8 becomes 50.
  for (const Case& c : {Case{40, {}, 12, 50}, Case{51, {}, 32, 128}, Case{133, 100, 32, 128}, Case{151, 100, -1, -1},
                        Case{20, {}, -1, -1}}) {
    state::ClientState s = overlay_state();
    s.session.tick = c.tick;
    if (c.off) s.fleet.ignition_off_since_tick = c.off;
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    ReticleCueState cue;
    ASSERT_TRUE(run(frame, cue));
    EXPECT_EQ(sight_alphas(canvas), (std::pair{c.glow, c.core})) << c.tick;
    // Additive blending must be undone after the ring, or whatever is drawn next on the same
    // canvas would be added to the picture.
    if (c.glow >= 0) { EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_BLEND); }
  }
}

TEST(GunSightView, OnlyTheForwardCockpitViewWithAnOwnAircraft) {
  state::ClientState s = overlay_state();
  for (const auto& [kind, look, draws] : {std::tuple{CameraKind::Pov, kLookForward, true},
                                          {CameraKind::Pov, std::uint8_t{1}, false},
                                          {CameraKind::Chase, kLookForward, false}}) {
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.effective_kind = kind;
    // Clears the prepared options first, so that the look direction set next is the only choice
    // made here.
    frame.options = {};
    frame.options.look_direction = look;
    ReticleCueState cue;
    ASSERT_TRUE(run(frame, cue));
    EXPECT_EQ(canvas.count(CanvasCallKind::FillRects) > 0, draws);  // the ring's dots
  }
  s.session.local_player_id.reset();
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  ReticleCueState cue;
  // Both fields are preset so the test can tell a reset from a state that was simply left alone.
  cue.sticky_target_id = "x";
  cue.last_logged_tick = 77;
  ASSERT_TRUE(run(frame, cue));
  EXPECT_EQ(canvas.call_count(), 0u);
  ReticleCueState expected;
  expected.last_logged_tick = 77;  // a reset keeps the tick
  EXPECT_EQ(cue, expected);
}

// Runs one frame with the lead cue on, since target choice depends on that option, and returns the
// target left in the cue state.
std::optional<std::string> chosen_after(state::ClientState& s, ReticleCueState& cue) {
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  frame.options = cockpit_options({&ViewOptions::lead_cue});
  EXPECT_TRUE(run(frame, cue));
  return cue.sticky_target_id;
}

TEST(GunSightTarget, StickyTargetKeptOrReplaced) {
  struct Case {
    float sticky_range;
    float challenger_bearing;
    const char* chosen;
  };
  // The sticky target flies 10 degrees off the nose (score about 15192).
  for (const Case& c : {Case{54000, 0, "sticky"}, Case{56000, 0, "challenger"}, Case{56000, 9, "sticky"},
                        Case{56000, 7.5f, "challenger"}}) {
    state::ClientState s = overlay_state();
    add_aircraft_at(s, "sticky", c.sticky_range, 10);
    add_aircraft_at(s, "challenger", 120000, c.challenger_bearing);
    ReticleCueState cue;
    cue.sticky_target_id = "sticky";
    EXPECT_EQ(chosen_after(s, cue), c.chosen) << c.sticky_range << " " << c.challenger_bearing;
  }
  // Without a sticky target the best angle wins.
  state::ClientState s = overlay_state();
  // The nearer aircraft is the one further off the nose, so choosing by range would give the other
  // answer.
  add_aircraft_at(s, "b", 90000, 4);
  add_aircraft_at(s, "a", 150000, 2);
  ReticleCueState cue;
  EXPECT_EQ(chosen_after(s, cue), "a");
}

TEST(GunSightTarget, CloseLatch) {
  struct Case {
    float range;
    bool latched;
    ReticleCueKind kind;
  };
  // The same range of 52000 gives both results, depending on the latch. Merging starts somewhere
  // between 52000 and 49000 and ends somewhere between 52000 and 56000, which stops the cue
  // flickering when the range hovers near one limit.
  for (const Case& c : {Case{52000, false, ReticleCueKind::Exact}, Case{52000, true, ReticleCueKind::Merged},
                        Case{49000, false, ReticleCueKind::Merged}, Case{56000, true, ReticleCueKind::Exact}}) {
    state::ClientState s = overlay_state();
    add_aircraft_at(s, "t", c.range, 0, -5.5f);  // just below the nose: inside the cue box
    ReticleCueState cue;
    cue.close_latch = c.latched;
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.options = cockpit_options({&ViewOptions::lead_cue});
    ASSERT_TRUE(run(frame, cue));
    EXPECT_EQ(cue.close_latch, c.kind == ReticleCueKind::Merged) << c.range;
    EXPECT_EQ(cue.sticky_target_id, "t");
    // Merged draws two diamonds of four slanted lines each.
    std::size_t diamond_lines = 0;
    for (const auto& call : canvas.calls()) {
      // A recorded line keeps its end point in w and h, so these are coordinates and not sizes. A
      // line is slanted when both x and y change, which leaves out horizontal and vertical
      // strokes.
      if (call.kind == CanvasCallKind::Line && call.rect.x != call.rect.w && call.rect.y != call.rect.h)
        ++diamond_lines;
    }
    EXPECT_EQ(diamond_lines, c.kind == ReticleCueKind::Merged ? 8u : 0u) << c.range;
  }
}

TEST(GunSightCue, BoxAndEdges) {
  const CueBox box = lead_cue_box({0, 0, 640, 480}, 0);
  // The shares of the view are those worked out below for the larger size: left 272 + 4, width 96
  // - 8, top 168 + 4, height 135 - 8. Right and bottom are the last pixels inside, so 276 + 88 - 1
  // = 363 and 172 + 127 - 1 = 298.
  EXPECT_EQ(box, (CueBox{276, 172, 363, 298}));
  // 1920 x 1440: left 816 + 27 / 2, width 288 - 26; top 504 + 13, height 405 - 26.
  EXPECT_EQ(lead_cue_box({10, 20, 1920, 1440}, 3), (CueBox{839, 537, 839 + 261, 537 + 378}));
  // Equal left and right mean a width of one pixel, because both edges belong to the box.
  EXPECT_EQ(lead_cue_box({0, 0, 4, 4}, 0).right, lead_cue_box({0, 0, 4, 4}, 0).left);  // at least one pixel

  struct Case {
    PixelPoint pip;
    bool latch;
    ReticleCueKind kind;
    ReticleCueEdge edge;
    PixelPoint position;
  };
  // A pip outside is clamped to the box, and the axis with the larger overshoot names the edge.
  // With the latch set, a pip back inside must be at least 3 pixels from the border to become
  // exact again: x = 361 is 2 from the right edge at 363 and stays an edge cue, x = 360 is 3 away
  // and is released. Such a held pip is not moved and has no edge name.
  const Case cases[] = {
      {{300, 200}, false, ReticleCueKind::Exact, ReticleCueEdge::None, {300, 200}},
      {{266, 160}, false, ReticleCueKind::Edge, ReticleCueEdge::Top, {276, 172}},   // 10 left, 12 above
      {{264, 160}, false, ReticleCueKind::Edge, ReticleCueEdge::Left, {276, 172}},  // 12 and 12: horizontal
      {{400, 250}, false, ReticleCueKind::Edge, ReticleCueEdge::Right, {363, 250}},
      {{320, 480}, false, ReticleCueKind::Edge, ReticleCueEdge::Bottom, {320, 298}},
      {{278, 200}, true, ReticleCueKind::Edge, ReticleCueEdge::None, {278, 200}},   // 2 inside after an edge
      {{279, 175}, true, ReticleCueKind::Exact, ReticleCueEdge::None, {279, 175}},  // 3 inside: back to exact
      {{360, 295}, true, ReticleCueKind::Exact, ReticleCueEdge::None, {360, 295}},
      {{361, 295}, true, ReticleCueKind::Edge, ReticleCueEdge::None, {361, 295}},
      {{278, 200}, false, ReticleCueKind::Exact, ReticleCueEdge::None, {278, 200}},
  };
  for (const Case& c : cases) {
    const PipPlacement p = place_pip(c.pip, box, c.latch, 0);
    EXPECT_EQ(p.kind, c.kind) << c.pip.x << "," << c.pip.y;
    EXPECT_EQ(p.edge, c.edge) << c.pip.x << "," << c.pip.y;
    EXPECT_EQ(p.position, c.position) << c.pip.x << "," << c.pip.y;
    // The returned latch is what the next frame must be given, so it has to agree with the kind
    // chosen now.
    EXPECT_EQ(p.edge_latch, c.kind == ReticleCueKind::Edge);
  }
}

TEST(GunSightCue, EdgeCueDrawsSquaresAndAStroke) {
  state::ClientState s = overlay_state();
  add_aircraft_at(s, "t", 100000, -20);  // far left of the box
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  frame.options = cockpit_options({&ViewOptions::lead_cue});
  ReticleCueState cue;
  ASSERT_TRUE(run(frame, cue));
  EXPECT_TRUE(cue.edge_latch);
  // Two square outlines (four bars each) after the ring dots, then the stroke
  // from the pinned pip inwards: Left goes from x + 2 to x + 6 at scale 0.
  std::vector<SDL_Rect> bars;
  for (const auto& call : canvas.calls()) {
    // The bars of a square outline are longer than they are thick. Fills of equal width and height
    // are skipped.
    if (call.kind == CanvasCallKind::FillRect && call.rect.w != call.rect.h) bars.push_back(call.rect);
  }
  ASSERT_GE(bars.size(), 8u);
  // Searches backwards because the stroke is expected as the last line drawn. The fallback is
  // static so that the returned reference stays valid after the lambda ends.
  const SDL_Rect& last_line = [&]() -> const SDL_Rect& {
    for (auto it = canvas.calls().rbegin(); it != canvas.calls().rend(); ++it) {
      if (it->kind == CanvasCallKind::Line) return it->rect;
    }
    static SDL_Rect none{};
    return none;
  }();
  // 276 is the left border of the cue box at 640 x 480, where the pip is pinned. The stroke starts
  // 2 pixels inside it, ends 6 inside, and is level.
  EXPECT_EQ(last_line.x, 276 + 2);
  EXPECT_EQ(last_line.w, 276 + 6);
  EXPECT_EQ(last_line.y, last_line.h);
}

class GunSightLog : public testing_files::TempFolder {};

TEST_F(GunSightLog, LeadCueOffStillDrawsTheReticleWithoutALine) {
  state::ClientState s = overlay_state();
  add_aircraft_at(s, "t", 100000, 0);
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  ReticleCueState cue;
  // The target and the edge latch are preset so that the comparison with a default state proves
  // that both were cleared.
  cue.sticky_target_id = "t";
  cue.edge_latch = true;
  ReticleCueLog log(std::fopen((root_ / "cue.log").c_str(), "a"));
  RenderStats stats;
  ASSERT_TRUE(draw_gun_sight(stats, frame, 0, cue, &log, fixed_now));
  EXPECT_EQ(cue, ReticleCueState{});
  EXPECT_GT(canvas.count(CanvasCallKind::FillRects), 0u);
  EXPECT_EQ(read(root_ / "cue.log"), "");
}

TEST_F(GunSightLog, LinesOnChangeAndEverySixtyTicks) {
  const auto path = root_ / "cue.log";
  ReticleCueLog log(std::fopen(path.c_str(), "a"));
  ReticleCueState cue;
  state::ClientState s = overlay_state();
  add_aircraft_at(s, "t\x01", 100000, -1.5f, -5.5f);  // an id with a control byte: escaped
  // The cue state and the log are shared by all these frames while the canvas is new each time, so
  // logging decisions depend only on what earlier frames left behind. A failed assertion inside
  // the lambda leaves the lambda only, and the later frames still run.
  const auto frame_at = [&](std::uint32_t tick) {
    s.session.tick = tick;
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.options = cockpit_options({&ViewOptions::lead_cue});
    RenderStats stats;
    ASSERT_TRUE(draw_gun_sight(stats, frame, 0, cue, &log, fixed_now));
  };
  // Repeated ticks try the same frame twice. 159 is one tick short of sixty after 100, 160 is
  // exactly sixty, and 220 is sixty after 160.
  for (std::uint32_t tick : {100u, 100u, 130u, 159u, 160u, 160u, 161u, 220u}) frame_at(tick);
  // Now Edge on the right, then Merged, then behind the camera, then nothing.
  add_aircraft_at(s, "t\x01", 100000, 25);
  frame_at(221);
  add_aircraft_at(s, "t\x01", 30000, 0);
  frame_at(222);
  // With no aircraft left to aim at, two frames follow: the first is the change, the second
  // repeats the same empty result.
  s.fleet.aircraft.erase("t\x01");
  frame_at(223);
  frame_at(224);
  // A close sticky target (no score) whose aim point lies behind the camera.
  add_aircraft_at(s, "t\x01", 52000, 0);
  // The target is set by hand because the empty frames before gave the sight nothing to hold on
  // to.
  cue.sticky_target_id = "t\x01";
  {
    // This frame is built here and not through the helper, because its projection has to be
    // changed between preparing and drawing.
    s.session.tick = 300;
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.options = cockpit_options({&ViewOptions::lead_cue});
    // The camera turned round: the aim point lies behind it.
    frame.projection.forward = vscale(frame.projection.forward, -1.0f);
    RenderStats stats;
    ASSERT_TRUE(draw_gun_sight(stats, frame, 0, cue, &log, fixed_now));
    // A target whose aim point cannot be projected is dropped, not kept for the next frame.
    EXPECT_FALSE(cue.sticky_target_id);
  }
  // The file is read while the log is still open, so written lines must have been flushed by now.
  testing::expect_text_golden("view3d/reticle_cue_lines.txt", read(path));
}

}  // namespace
}  // namespace tavu::view3d
