// The instrument panel: its power-up and power-down timelines, the read-outs
// (compass, speed, altitude, ammunition), the fuel gauge, the autopilot icon,
// the bomb loadout, and its blend mode and failures.

#include "client/view3d/cockpit/instrument_panel.h"

#include <gtest/gtest.h>

#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/cockpit_sheets.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing::drawn_texts;
using testing::fills_of;
using ui2d::CanvasCall;
using ui2d::CanvasCallKind;
using ui2d::RecordingCanvas;

constexpr ViewportRect kView{0, 0, 640, 480};
// Power events sit at a non-zero tick, so the cases depend on a difference of ticks: a session
// tick of 1070 means 70 ticks after power-on.
constexpr std::uint32_t kPowerTick = 1000;

struct Panel {
  state::ClientState state = testing::scene_state();
  client_assets::CockpitGlyphSheetMap sheets = testing::cockpit_test_sheets();
  RecordingCanvas canvas{SDL_BLENDMODE_MOD};

  // The aircraft has to be in the fleet before own() is used. At 200 ticks after power-on the
  // fades are over, since the bomb slots reach full alpha at 87.
  Panel() {
    testing::add_flown_aircraft(state, {.id = "own", .vx = 44704});
    testing::make_local(state, "own");
    own().height_above_ground_mm = 3048;
    own().primary_ammo_remaining = 37;
    own().fuel_remaining_milli = 50000;
    own().bombs_remaining = 4;
    state.fleet.ignition_on_since_tick = kPowerTick;
    state.session.tick = kPowerTick + 200;
  }
  // The result of find is dereferenced unchecked, so the "own" entry must exist whenever this is
  // called.
  protocol::AircraftSnapshot& own() { return state.fleet.aircraft.find("own")->second; }
  // Mode 3 selects none of the three autopilot icons, so a test that passes no mode gets a panel
  // without one.
  CockpitResult draw(std::uint8_t autopilot = 3) {
    return draw_instrument_panel(canvas, kView, testing::kept_scene(state), sheets, autopilot);
  }
  const std::vector<CanvasCall>& calls() const { return canvas.calls(); }
  // With no blend argument a fill in any blend mode matches. Only the top-left corner is compared,
  // not the size.
  bool filled_at(int x, int y, std::optional<SDL_BlendMode> blend = std::nullopt) const {
    for (const auto& call : calls()) {
      if (call.kind == CanvasCallKind::FillRect && call.rect.x == x && call.rect.y == y &&
          (!blend || call.blend == *blend)) {
        return true;
      }
    }
    return false;
  }
  // Gives the first match in drawing order, as a pointer into the recorded calls; drawing again
  // can grow that list and leave the pointer dangling.
  const CanvasCall* fill_at(int x, int y) const {
    for (const auto& call : calls()) {
      if (call.kind == CanvasCallKind::FillRect && call.rect.x == x && call.rect.y == y) return &call;
    }
    return nullptr;
  }
};

// Landmarks at 640 x 480: the lamp's outer ring at (477, 444), the fuel
// icon's top bar at (445, 402), the first bomb slot at (383, 430).
TEST(InstrumentPanelPower, ElementsAppearAndFadeInTheirOrder) {
  struct Case {
    bool off;
    std::uint32_t elapsed;
    bool lamp, fuel_icon, bomb;
    std::uint8_t bomb_alpha;
  };
  // The rows sit on both sides of each switch. Powering up, the bomb slots start at tick 70 with
  // 1/18 of full alpha, round(255 / 18) = 14, and are full 17 ticks later. Powering down, the lamp
  // goes first, at 17, and the bombs are back at 14 on tick 86 and gone at 87.
  const std::vector<Case> cases = {
      {false, 0, true, false, false, 0},  {false, 19, true, false, false, 0}, {false, 20, true, true, false, 0},
      {false, 69, true, true, false, 0},  {false, 70, true, true, true, 14},  {false, 87, true, true, true, 255},
      {true, 0, true, true, true, 255},   {true, 16, true, true, true, 255},  {true, 17, false, true, true, 255},
      {true, 86, false, false, true, 14}, {true, 87, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.off ? "off" : "on") << " +" << c.elapsed);
    Panel p;
    // The power-on tick stays set to the same value, so these cases also need the power-off record
    // to decide the timeline.
    if (c.off) p.state.fleet.ignition_off_since_tick = kPowerTick;
    p.state.session.tick = kPowerTick + c.elapsed;
    ASSERT_TRUE(p.draw());
    EXPECT_EQ(p.filled_at(477, 444, SDL_BLENDMODE_ADD), c.lamp);
    EXPECT_EQ(p.filled_at(445, 402), c.fuel_icon);
    const CanvasCall* bomb = p.fill_at(383, 430);
    ASSERT_EQ(bomb != nullptr, c.bomb);
    if (bomb != nullptr) { EXPECT_EQ(bomb->color.a, c.bomb_alpha); }
  }

  // At the power-on tick only the lamp shows, at 1/18 of its brightness.
  Panel first;
  first.state.session.tick = kPowerTick;
  ASSERT_TRUE(first.draw());
  EXPECT_TRUE(drawn_texts(first.calls()).empty());
  const std::size_t fills = first.canvas.count(CanvasCallKind::FillRect);
  // Comparing the fills in the lamp's colour with the count of all fills shows that nothing else
  // was filled.
  EXPECT_EQ(fills_of(first.calls(), 94, 242, 255), fills);
  EXPECT_EQ(first.fill_at(477, 444)->color.a, 4);  // round(80 / 18)
}

TEST(InstrumentPanelPower, NothingWithoutAircraftOrPowerRecord) {
  Panel no_power;
  no_power.state.fleet.ignition_on_since_tick.reset();
  ASSERT_TRUE(no_power.draw());
  Panel no_aircraft;
  // The aircraft stays in the fleet; without a local player id the panel has none to show, which
  // counts as success and not as a failure.
  no_aircraft.state.session.local_player_id.reset();
  ASSERT_TRUE(no_aircraft.draw());
  EXPECT_EQ(no_power.canvas.call_count() + no_aircraft.canvas.call_count(), 0u);
}

TEST(InstrumentPanelReadouts, TextsAtFullPower) {
  Panel p;
  state::LocalAmmoLedger ledger;
  ledger.aircraft_id = "own";
  // The ledger names the same aircraft, so its 12 is shown in place of the snapshot's 37.
  ledger.shown_ammo = 12;
  p.state.weapons.local_ammo = ledger;
  ASSERT_TRUE(p.draw());
  // The list is in drawing order, so moving one read-out ahead of another in the panel changes it.
  const std::vector<std::string> expected{"  E 090", "SPD", "100", "ALT", "1", "DMG OK", "12"};
  EXPECT_EQ(drawn_texts(p.calls()), expected);
}

TEST(InstrumentPanelReadouts, CompassSpeedAndAltitude) {
  // The reading is 90 degrees minus the yaw, wrapped to 0..359: 46000 gives 44. Each letter starts
  // at its lower bound, so 044 is still N and 045 is E. At -269600 the sum is 359.6, which must
  // wrap after rounding or it would read 360.
  const std::vector<std::pair<std::int32_t, const char*>> headings = {
      {0, "  E 090"},       {90000, "  N 000"},   {-135000, "  W 225"}, {-269600, "  N 000"},  // 359.6 shows 0
      {46000, "  N 044"},   {45000, "  E 045"},   {-45000, "  S 135"},  {-44000, "  E 134"},
      {-134000, "  S 224"}, {-135000, "  W 225"}, {-224000, "  W 314"}, {-225000, "  N 315"},
  };
  for (const auto& [yaw, text] : headings) EXPECT_EQ(compass_text(yaw), text) << yaw;

  // All three axes count: (0, 30000, 40000) has length 50000, and 50000 / 447.04 = 111.8 shows
  // 112. Readings stop at 999. In the last row the squares add up to about 1.4e19, more than a
  // signed 64-bit integer holds.
  const std::vector<std::pair<protocol::FixedVec3, std::uint32_t>> speeds = {
      {{0, 0, 0}, 0},
      {{44704, 0, 0}, 100},
      {{0, 30000, 40000}, 112},
      {{1000000, 0, 0}, 999},
      {{-2147483647, -2147483647, -2147483647}, 999}};
  for (const auto& [v, mph] : speeds) EXPECT_EQ(speed_reading(v), mph) << v.x;

  // One unit is 3048 mm, rounded to the nearest, so the step from 0 to 1 lies between 1523 and
  // 1524. Heights below ground read 0.
  const std::vector<std::pair<std::int32_t, std::uint32_t>> heights = {{-5000, 0}, {0, 0},    {1523, 0},
                                                                       {1524, 1},  {3048, 1}, {2147483647, 704555}};
  for (const auto& [mm, tens] : heights) EXPECT_EQ(altitude_reading(mm), tens) << mm;
}

TEST(InstrumentPanelGauges, FuelLevelGlowAndHighlight) {
  struct Case {
    std::int32_t fuel_milli;
    bool level;
  };
  // One percent of 38 units is 0.38, too little for a level. Negative fuel acts as empty, and a
  // value above 100 % still draws one level.
  for (const Case c : {Case{1000, false}, Case{50000, true}, Case{-5, false}, Case{250000, true}}) {
    SCOPED_TRACE(c.fuel_milli);
    Panel p;
    p.own().fuel_remaining_milli = c.fuel_milli;
    ASSERT_TRUE(p.draw());
    EXPECT_EQ(fills_of(p.calls(), 122, 250, 255), 5u);  // tick marks
    EXPECT_EQ(fills_of(p.calls(), 4, 18, 22), 1u);      // trough
    EXPECT_EQ(fills_of(p.calls(), 188, 255, 255), c.level ? 1u : 0u);
    EXPECT_EQ(p.filled_at(461, 400, SDL_BLENDMODE_ADD), c.level);
    // The trough starts at this corner whatever the fuel, so the check holds even with no level
    // drawn.
    EXPECT_EQ(p.filled_at(464, 404), true);
  }
  Panel half;
  ASSERT_TRUE(half.draw());
  // 50 %: the level is 19 units of the 38-unit trough.
  std::vector<int> widths;
  // Trough and level share their top-left corner, so the two widths come out in drawing order,
  // trough first.
  for (const auto& call : half.calls()) {
    if (call.kind == CanvasCallKind::FillRect && call.rect.x == 464 && call.rect.y == 404)
      widths.push_back(call.rect.w);
  }
  EXPECT_EQ(widths, (std::vector<int>{38, 19}));
}

TEST(InstrumentPanelIcons, AutopilotAndBombLoadout) {
  for (std::uint8_t mode = 0; mode <= 3; ++mode) {
    Panel p;
    ASSERT_TRUE(p.draw(mode));
    // The red value 200 + icon tells the test icons apart; mode 3 matches none of them.
    for (std::uint8_t icon = 0; icon < 3; ++icon) {
      EXPECT_EQ(fills_of(p.calls(), static_cast<std::uint8_t>(200 + icon), 3, 3), icon == mode ? 1u : 0u) << int(mode);
    }
  }
  for (std::uint8_t bombs : {0, 3, 4, 9}) {
    Panel p;
    p.own().bombs_remaining = bombs;
    ASSERT_TRUE(p.draw());
    // There are four slots, so a count of 9 fills all four and leaves no empty one.
    const std::size_t filled = std::min<std::size_t>(bombs, 4);
    EXPECT_EQ(fills_of(p.calls(), 210, 3, 3), filled) << int(bombs);
    EXPECT_EQ(fills_of(p.calls(), 211, 3, 3), 4 - filled) << int(bombs);
  }
  // Missing icon sheets leave the rest of the panel.
  Panel bare;
  bare.sheets.erase("cockpit_icons");
  bare.sheets.erase("bomb_loadout_icons");
  ASSERT_TRUE(bare.draw(0));
  EXPECT_EQ(drawn_texts(bare.calls()).size(), 7u);
}

// Success restores the caller's blend mode; any failing call ends the panel
// with its text.
TEST(InstrumentPanelFailures, FailureAtAnyCallReturnsItsText) {
  Panel full;
  ASSERT_TRUE(full.draw(1));
  EXPECT_EQ(full.canvas.current_blend_mode(), SDL_BLENDMODE_MOD);
  const std::size_t total = full.canvas.call_count();
  // A full run gives the number of calls; every seventh one, from the first on, is then made to
  // fail on a fresh panel.
  for (std::size_t n = 0; n < total; n += 7) {
    Panel p;
    p.canvas.fail_at(n, "renderer lost");
    const auto result = p.draw(1);
    ASSERT_FALSE(result) << n;
    EXPECT_EQ(result.error(), "renderer lost");
    // Exactly the n calls before the failure are recorded, so the panel issues nothing afterwards,
    // not even a call to restore the blend mode.
    EXPECT_EQ(p.calls().size(), n);
  }
}

}  // namespace
}  // namespace tavu::view3d
