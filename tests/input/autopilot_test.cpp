#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "client/input/autopilot.h"

namespace tavu::input {
namespace {

using protocol::AircraftFamily;
using protocol::AircraftSnapshot;
using protocol::ControlInputState;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

AircraftSnapshot cruising(std::int32_t speed_x = 40000) {
  AircraftSnapshot a;
  a.aircraft_type = AircraftFamily::FamilyB;
  a.position.z = 500000;
  a.linear_velocity.x = speed_x;
  return a;
}

AutopilotState engaged(std::uint8_t mode, const AircraftSnapshot& a) {
  return AutopilotState{a.attitude.yaw, a.position.z, mode};
}

const ControlInputState kPlayer{0, 0, 0, 180, true, true, true};

TEST(Autopilot, OffPassesThePlayerThrough) {
  AutopilotState off;
  ControlInputState player{5, -3, 24, 10, true, false, true};
  auto r = compute_autopilot_controls(player, off, cruising());
  EXPECT_EQ(r.controls, player);
  EXPECT_FALSE(r.manual_override);
}

TEST(Autopilot, ManualInputSwitchesItOffOnce) {
  auto a = cruising();
  auto ap = engaged(autopilot_mode::Level, a);
  ControlInputState player = kPlayer;
  player.roll = -24;
  auto r = compute_autopilot_controls(player, ap, a);
  EXPECT_TRUE(r.manual_override);
  EXPECT_EQ(r.controls, player);
  EXPECT_EQ(ap.mode, autopilot_mode::Off);
  r = compute_autopilot_controls(player, ap, a);
  EXPECT_FALSE(r.manual_override);
}

TEST(Autopilot, LevelOnTargetHoldsStillAndKeepsThePlayersOtherControls) {
  auto a = cruising();
  auto ap = engaged(autopilot_mode::Level, a);
  auto r = compute_autopilot_controls(kPlayer, ap, a);
  EXPECT_EQ(r.controls, kPlayer);  // pitch, roll, yaw 0; throttle and triggers kept
  EXPECT_FALSE(r.manual_override);
}

TEST(Autopilot, HeadingErrors) {
  // Spot values worked by hand: g = rnd(7e/9) clamped to 35000, roll = rnd(-g/3000), yaw = rnd(e/12000).
  auto expect = [](std::int32_t target, std::int32_t heading, std::int16_t roll, std::int16_t yaw) {
    auto a = cruising();
    a.attitude.yaw = heading;
    AutopilotState ap{target, a.position.z, autopilot_mode::Level};
    auto r = compute_autopilot_controls(kPlayer, ap, a);
    EXPECT_EQ(r.controls.roll, roll) << target << " " << heading;
    EXPECT_EQ(r.controls.yaw, yaw) << target << " " << heading;
  };
  expect(90000, 0, -12, 6);
  expect(0, 1, 0, 0);
  expect(1000, 359000, -1, 0);     // e = 2000: g = 1556, roll rnd(-1556/3000) = -1
  expect(359000, 1000, 1, 0);      // e = -2000
  expect(180000, 0, -12, 6);       // half a turn counts as +180000
  expect(0, 180001, -12, 6);       // -180001 folds to +179999
  expect(0, 360000 - 1000, 0, 0);  // e = 1000: g = 778, roll rnd(-0.26) = 0
  expect(12000 * 5 + 6000, 0, -12, 6);
  expect(6000, 0, -2, 1);  // e = 6000: g = 4667, roll rnd(-1.56) = -2, yaw rnd(0.5) = 1
}

TEST(Autopilot, OrbitBanksLeftWithFixedRudder) {
  for (std::int32_t heading : {0, 90000, -170000, 359999}) {
    auto a = cruising();
    a.attitude.yaw = heading;
    auto ap = engaged(autopilot_mode::Orbit, a);
    auto r = compute_autopilot_controls(kPlayer, ap, a);
    EXPECT_EQ(r.controls.yaw, 3);
    EXPECT_EQ(r.controls.roll, -7);  // rnd(-22000/3000)
  }
  auto a = cruising();
  a.attitude.roll = -22000;
  a.angular_velocity.roll = -12000;
  auto ap = engaged(autopilot_mode::Orbit, a);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, a).controls.roll, 2);
}

TEST(Autopilot, PitchFromAltitudeAndAirspeed) {
  // Far below the target at 29000 mm/s: the altitude term would give 7, the
  // slow-airspeed limit keeps it at 3.
  auto slow = cruising(29000);
  AutopilotState ap{0, slow.position.z + 1000000, autopilot_mode::Level};
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, slow).controls.pitch, 3);
  auto fast = cruising(30000);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, fast).controls.pitch, 7);
  // Far above: the lower limit -12 is reached through the climb-rate term.
  auto above = cruising();
  above.linear_velocity.z = 20000;
  AutopilotState high{0, 0, autopilot_mode::Level};
  EXPECT_EQ(compute_autopilot_controls(kPlayer, high, above).controls.pitch, -12);
  // Pitch-rate damping.
  auto pitching = cruising();
  pitching.angular_velocity.pitch = 8000;
  auto level = engaged(autopilot_mode::Level, pitching);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, level, pitching).controls.pitch, -2);
}

TEST(Autopilot, ClimbHoldsTheFamilysAirspeed) {
  auto launch = cruising(32200);
  launch.aircraft_type = AircraftFamily::Launch;
  auto ap = engaged(autopilot_mode::Climb, launch);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, launch).controls.pitch, 0);
  auto other = cruising(32200);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, other).controls.pitch, 0);  // rnd(-1400/4000) = 0
  auto slower = cruising(31000);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, slower).controls.pitch, -1);  // rnd(-2600/4000)
  auto faster = cruising(60000);
  EXPECT_EQ(compute_autopilot_controls(kPlayer, ap, faster).controls.pitch, 7);
}

// Server values at the ends of their range must not overflow anywhere.
TEST(Autopilot, ExtremeServerValuesStayInRange) {
  for (std::int32_t v : {kMin, kMax, -1, 0}) {
    for (std::uint8_t mode : {autopilot_mode::Level, autopilot_mode::Climb, autopilot_mode::Orbit}) {
      AircraftSnapshot a;
      a.position = {v, v, v};
      a.linear_velocity = {v, v, v};
      a.angular_velocity = {v, v, v};
      a.attitude = {v, v, v};
      AutopilotState ap{v == kMin ? kMax : kMin, v == kMin ? kMax : kMin, mode};
      auto r = compute_autopilot_controls(kPlayer, ap, a);
      EXPECT_GE(r.controls.pitch, -12);
      EXPECT_LE(r.controls.pitch, 12);
      EXPECT_GE(r.controls.roll, -18);
      EXPECT_LE(r.controls.roll, 18);
      EXPECT_GE(r.controls.yaw, -6);
      EXPECT_LE(r.controls.yaw, 6);
    }
  }
  // The largest speed (about 3.7e9 mm/s) clamps into 32 bits: climb pitch
  // saturates at the top.
  AircraftSnapshot fastest;
  fastest.linear_velocity = {kMin, kMin, kMin};
  AutopilotState climb{0, 0, autopilot_mode::Climb};
  EXPECT_EQ(compute_autopilot_controls(kPlayer, climb, fastest).controls.pitch, 12);
}

// The autopilot key steps through the modes, taking the aircraft's heading
// and height on each step into a mode; without a usable aircraft it goes off.
TEST(Autopilot, KeyCyclesTheModesWithTheirTexts) {
  auto a = cruising();
  a.attitude.yaw = 90'000;
  AutopilotState autopilot;
  std::vector<std::string_view> texts;
  for (int i = 0; i < 4; ++i) texts.push_back(cycle_autopilot(autopilot, &a));
  EXPECT_EQ(texts, (std::vector<std::string_view>{"autopilot: level", "autopilot: climb - throttle up",
                                                  "autopilot: orbit", "autopilot off"}));
  EXPECT_EQ(autopilot.mode, autopilot_mode::Off);
  EXPECT_EQ(autopilot.target_heading, 90'000);
  EXPECT_EQ(autopilot.target_altitude, 500000);

  struct Case {
    bool present;
    bool crashed;
    std::string_view text;
  };
  for (const auto& c : {Case{false, false, "spawn required before autopilot"},
                        Case{true, true, "usable aircraft required before autopilot"}}) {
    AutopilotState on{1, 2, autopilot_mode::Orbit};
    auto wreck = cruising();
    wreck.status.crashed = c.crashed;
    EXPECT_EQ(cycle_autopilot(on, c.present ? &wreck : nullptr), c.text);
    EXPECT_EQ(on.mode, autopilot_mode::Off);
    EXPECT_EQ(on.target_heading, 1);  // the targets stay
  }
}

}  // namespace
}  // namespace tavu::input
