// The flight HUD column: notice fade, gauges and their texts, armament,
// connection lines, the damage strip and the hostile-field query.
#include <gtest/gtest.h>

#include "client/hud/flight_hud.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/hud/frame_fixture.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using testing::field;
using testing::session;
using ui2d::CanvasCallKind;
using ui2d::testing::has_text;
namespace palette = ui2d::palette;

class FlightHud : public ::testing::Test {
 protected:
  // Each call draws one frame on a new canvas, so calls from earlier frames never mix in. The
  // controls come from controls_, which a test must set before drawing and which keeps its values
  // between draws.
  ui2d::RecordingCanvas draw(const state::ClientState& s, std::uint8_t camera = 0, ui2d::Screen layout = screen) {
    ui2d::RecordingCanvas canvas;
    EXPECT_TRUE(draw_flight_hud(canvas, layout, s, "bundle-1", controls_, camera));
    return canvas;
  }
  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  input::FlightControlState controls_;
};

// Fills in a colour, as (x, y, w, h).
std::vector<SDL_Rect> fills_in(const ui2d::RecordingCanvas& c, std::uint32_t colour) {
  // The colour must match exactly, alpha included. Results stay in drawing order, and tests that
  // pick a fill by index or take the last one depend on that.
  std::vector<SDL_Rect> out;
  for (const auto& call : c.calls()) {
    if (call.kind == CanvasCallKind::FillRect && call.color == ui2d::color_from_word(colour)) out.push_back(call.rect);
  }
  return out;
}

bool chip_in(const ui2d::RecordingCanvas& c, std::uint32_t colour) {
  for (const SDL_Rect& r : fills_in(c, colour)) {
    // Other parts of the column use the same colours, so the chip is told apart by its place: top
    // 2, height 11. These numbers hold for preset 0 only.
    if (r.y == 2 && r.h == 11) return true;
  }
  return false;
}

// Column at preset 0: left 516, text x 522, gauge centres 547 and 609.
constexpr std::int32_t kTextX = 522;

TEST_F(FlightHud, NoticeFadesByServerTicks) {
  struct Case {
    std::uint32_t age;
    std::uint8_t alpha;
  };
  // Full alpha lasts through tick 60, then drops by 153 over 120 ticks and stays at 102. At age
  // 120 that is 255 - 76.5 = 178.5, rounded up to 179.
  for (const Case c : {Case{0, 255}, Case{60, 255}, Case{61, 254}, Case{120, 179}, Case{180, 102}, Case{9000, 102}}) {
    EXPECT_EQ(notice_alpha(c.age), c.alpha) << c.age;
  }
  auto s = session();
  s.session.status_text = "spawn requested";
  s.session.status_tick = 500;
  s.session.tick = 400;  // below the notice tick: age 0
  EXPECT_TRUE(has_text(draw(s), kTextX, 22, "SPAWN REQUESTED", palette::kSkyBlue, 1));
  // 561 - 500 is age 61, the first tick at which the fade shows.
  s.session.tick = 561;
  EXPECT_TRUE(has_text(draw(s), kTextX, 22, "SPAWN REQUESTED", palette::with_alpha(palette::kSkyBlue, 254), 1));
}

TEST_F(FlightHud, GaugesAndArmament) {
  // Heights come in millimetres. The unit is chosen before rounding, so 999'999 is still in metres
  // and reads "1000M" rather than "1.0KM". Negative heights read as zero.
  EXPECT_EQ(height_text(1'234'567), "1.2KM");
  EXPECT_EQ(height_text(250'000), "250M");
  EXPECT_EQ(height_text(999'999), "1000M");
  EXPECT_EQ(height_text(-5), "0M");

  auto s = session();
  // A reference into s, so the changes made through it further down are seen by the next draw.
  auto& a = testing::spawn_local(s);
  a.controls.throttle = 300;
  a.height_above_ground_mm = 250'000;
  a.fuel_remaining_milli = 10'000;
  a.ignition_on = true;
  a.bombs_remaining = 3;
  auto canvas = draw(s);
  // Gauge texts are centred: four characters are 4 * 6 - 1 = 23 pixels wide, so the text starts 11
  // left of the centre at 547.
  EXPECT_TRUE(has_text(canvas, 547 - 11, 106, "100%", palette::kLightText, 1));  // 300 held to 255
  EXPECT_TRUE(has_text(canvas, 609 - 11, 106, "250M", palette::kLightText, 1));
  const auto green = fills_in(canvas, palette::kGreen);
  ASSERT_GE(green.size(), 3u);
  // This is the height gauge: 250 m fills half of it, and the 1234 m used further down fills it
  // without running past 36.
  EXPECT_EQ(green[1].h, 18);  // half the 36-pixel gauge, after the state chip
  const auto red = fills_in(canvas, palette::kRed);
  ASSERT_EQ(red.size(), 1u);  // the fuel bar at 10 percent
  EXPECT_EQ(red[0].y, 134);
  EXPECT_TRUE(has_text(canvas, kTextX + 2, 150, "IGN", palette::kDarkText, 1));
  EXPECT_TRUE(has_text(canvas, 547, 149, "BMB 3/4", palette::kLightText, 1));

  // One unit above 10 percent of a full tank of 100'000 turns the bar from red to amber; exactly
  // 10'000 is still red.
  a.fuel_remaining_milli = 10'001;
  a.height_above_ground_mm = 1'234'567;
  canvas = draw(s);
  EXPECT_TRUE(fills_in(canvas, palette::kRed).empty());
  ASSERT_EQ(fills_in(canvas, palette::kAmber).size(), 1u);
  EXPECT_EQ(fills_in(canvas, palette::kGreen)[1].h, 36);  // full
}

// A full tank at every screen size: the bar starts after "FUE" and stops
// short of the right-aligned "100%", which keeps its place.
TEST_F(FlightHud, FuelRowKeepsItsTextsClear) {
  auto s = session();
  testing::spawn_local(s).fuel_remaining_milli = 100'000;
  struct Case {
    std::uint8_t preset;
    std::int32_t armament_top, fuel_offset, right_inset, bar_width;
  };
  for (const Case c :
       {Case{0, 120, 14, 6, 62}, Case{1, 192, 22, 10, 86}, Case{2, 240, 28, 12, 124}, Case{3, 360, 42, 18, 186}}) {
    // Hides the file-wide screen inside the loop, so the layout, the text scale and the drawing
    // all use this case's preset.
    const ui2d::Screen screen(c.preset);
    const std::int32_t t = screen.small_text_scale();
    const auto canvas = draw(s, 0, screen);
    const auto amber = fills_in(canvas, palette::kAmber);
    ASSERT_EQ(amber.size(), 1u) << int{c.preset};
    const SDL_Rect bar = amber[0];
    // At preset 0 the text starts at 640 - 6 - 23 = 611, while "FUE" ends at 516 + 6 + 17 = 539.
    // The bar of 62 has to fit between the two.
    const std::int32_t percent_x = screen.width() - c.right_inset - ui2d::bitmap_text_width("100%", t);
    const std::int32_t label_y = c.armament_top + c.fuel_offset - 1;
    EXPECT_TRUE(has_text(canvas, percent_x, label_y, "100%", palette::kLightText, t)) << int{c.preset};
    EXPECT_TRUE(has_text(canvas, hud_column_left(screen) + c.right_inset, label_y, "FUE", palette::kLabelGrey, t));
    EXPECT_GT(bar.x, hud_column_left(screen) + c.right_inset + ui2d::bitmap_text_width("FUE", t)) << int{c.preset};
    EXPECT_LT(bar.x + bar.w, percent_x) << int{c.preset};
    EXPECT_EQ(bar.w, c.bar_width) << int{c.preset};
  }
}

TEST_F(FlightHud, NoAircraftShowsZeros) {
  auto s = session();
  // Without an aircraft the throttle gauge follows the keyboard setting, so it reads 100% while
  // height, fuel and bombs read zero.
  controls_.keyboard_throttle = 255;
  const auto canvas = draw(s, 2);
  EXPECT_TRUE(has_text(canvas, 547 - 11, 106, "100%", palette::kLightText, 1));
  EXPECT_TRUE(has_text(canvas, 609 - 5, 106, "0M", palette::kLightText, 1));
  // Fuel is right-aligned, not centred: "0%" is 11 pixels wide and ends at 634, the right inset of
  // 6 on a 640 screen.
  EXPECT_TRUE(has_text(canvas, 634 - 11, 133, "0%", palette::kLightText, 1));
  EXPECT_TRUE(has_text(canvas, 547, 149, "BMB 0/4", palette::kLightText, 1));
  EXPECT_TRUE(has_text(canvas, kTextX + 2, 150, "IGN", palette::kLabelGrey, 1));
  EXPECT_TRUE(has_text(canvas, kTextX, 214, "PENDING", palette::kLightText, 1));
  EXPECT_TRUE(has_text(canvas, kTextX, 234, "READY", palette::kLightText, 1));
  EXPECT_TRUE(has_text(canvas, kTextX, 244, "3D/POV", palette::kLabelGrey, 1));
  EXPECT_TRUE(has_text(canvas, kTextX, 264, "BUNDLE-1", palette::kLabelGrey, 1));
}

TEST_F(FlightHud, StateChipColours) {
  auto s = session();
  // "ready": a member without an aircraft.
  EXPECT_TRUE(chip_in(draw(s), palette::kSkyBlue));
  auto& a = testing::spawn_local(s);
  EXPECT_TRUE(has_text(draw(s), 634 - 2 - ui2d::bitmap_text_width("SPAWNED", 1), 4, "SPAWNED", palette::kDarkText, 1));
  EXPECT_TRUE(chip_in(draw(s), palette::kGreen));
  a.status.crashed = true;
  const auto crashed = draw(s);
  EXPECT_TRUE(has_text(crashed, 634 - 2 - ui2d::bitmap_text_width("CRASHED", 1), 4, "CRASHED", palette::kDarkText, 1));
  EXPECT_TRUE(chip_in(crashed, palette::kRed));
  // The crashed aircraft is still in the state, so this also shows that a missing local player
  // outranks it.
  s.session.local_player_id.reset();
  EXPECT_TRUE(chip_in(draw(s), palette::kLabelGrey));  // "joining"
  EXPECT_EQ(camera_family_name(0), "CHASE");
  EXPECT_EQ(camera_family_name(3), "FOCUS");
}

TEST_F(FlightHud, HostileFieldText) {
  auto s = session("side_a");
  auto f1 = field("F1", "North Ridge", "side_b");
  f1.active_aircraft_count = 3;
  auto f2 = field("F2", "South Bay", "side_c");
  f2.active_aircraft_count = 3;
  auto own = field("F3", "Home", "side_a");
  // The own field has the highest count, so a query that forgot to skip the local side would name
  // it.
  own.active_aircraft_count = 5;
  s.session.world.fields = {f1, own, f2};
  EXPECT_EQ(hostile_field_activity_text(s), "SOUTH BAY 3 ON FIELD");  // tie: the later field
  s.session.world.fields[2].active_aircraft_count = 2;
  EXPECT_EQ(hostile_field_activity_text(s), "NORTH RIDGE 3 ON FIELD");
  s.session.world.fields = {own};
  EXPECT_EQ(hostile_field_activity_text(s), std::nullopt);  // the own side is never named
  s.session.world.fields = {f1};
  // With no side of its own the local player has no hostile fields, even though F1 has three
  // aircraft.
  s.session.members["p1"].side_id.reset();
  EXPECT_EQ(hostile_field_activity_text(s), std::nullopt);
  s.session.world.fields[0].side_id.reset();
  // The side is given back so that the result below rests only on the field having none.
  s.session.members["p1"].side_id = "side_a";
  EXPECT_FALSE(is_hostile_to_local_side(s, s.session.world.fields[0]));
}

TEST_F(FlightHud, DamageStrip) {
  auto s = session();
  controls_.debug_damage_enabled = true;
  const std::uint32_t pink = palette::rgba(211, 134, 155);
  // Six is shown as 50%, so twelve is the full scale; the 20 set further down is held to 100%.
  s.weapons.hit_flash_countdown = 6;
  auto canvas = draw(s);
  const auto strip = fills_in(canvas, palette::with_alpha(pink, 22));
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_EQ(strip[0].y, 440);
  // The last row of the strip is the last row of the 480-pixel screen, which makes the strip 40
  // pixels high.
  EXPECT_EQ(strip[0].y + strip[0].h - 1, 479);
  EXPECT_TRUE(has_text(canvas, 634 - ui2d::bitmap_text_width("50%", 1), 466, "50%", pink, 1));
  // The last red fill is taken because the bar is drawn after any other red in the frame.
  EXPECT_EQ(fills_in(canvas, palette::kRed).back().w, 56);  // half of 112
  s.weapons.hit_flash_countdown = 20;
  EXPECT_TRUE(has_text(draw(s), 634 - ui2d::bitmap_text_width("100%", 1), 466, "100%", pink, 1));
}

}  // namespace
}  // namespace tavu::hud
