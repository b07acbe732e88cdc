/*
 * Checks terrain height lookup and what happens when an aircraft touches the ground. The terrain
 * tests sample small hand-built grids at points whose heights can be worked out on paper,
 * including edges, blends and unusable grids. The contact tests either call the contact functions
 * on a copied aircraft or step a whole world and read the result through a reference. Between them
 * they cover springs, hard landings, strikes, crashes and wrecks at rest.
 */
#include "core/terrain_contact.h"

#include <gtest/gtest.h>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::event_kinds;
using testing::pose_at;
using testing::spawn;

TEST(Terrain, NewWorldIsFlatAtZero) {
  const SimWorld w = new_sim_world(0);
  // The saturating negation matters for kI32Min, whose negative does not fit into 32 bits.
  for (std::int32_t v : {0, 1, -1, 123456789, kI32Max, kI32Min}) {
    EXPECT_EQ(terrain_height_mm(w.terrain, v, sat_neg32(v)), 0);
  }
  SimTerrain single = w.terrain;
  single.heights = {750};
  EXPECT_EQ(terrain_height_mm(single, 99999, -5), 750);  // one sample covers everything
}

TEST(Terrain, RoundsHalfAwayFromZero) {
  SimTerrain row;
  row.width = 2;
  row.height = 1;
  row.cell_size = 1000;
  struct Case {
    std::int32_t far_height, x, expected;
  };
  for (const Case& c :
       {Case{25, 500, 13}, Case{-25, 500, -13}, Case{25, 499, 12}, Case{25, 5000, 25}, Case{25, -5000, 0}}) {
    // At x = 500 the value is 12.5 and becomes 13, or -13 when negative; at 499 it is 12.475 and
    // becomes 12. Beyond either end a single row keeps its end value.
    row.heights = {0, c.far_height};
    EXPECT_EQ(terrain_height_mm(row, c.x, 0), c.expected) << c.far_height << "@" << c.x;
  }
}

TEST(Terrain, TriangleSplitFollowsTheDiagonalSelector) {
  SimTerrain t = testing::flat_terrain(2, 1000, 0);
  t.heights = {0, 1000, 0, 0};  // h00, h10, h01, h11: only one corner raised
  struct Case {
    std::uint8_t selector;
    std::int32_t x, y, expected;
  };
  for (const Case& c : {Case{0, 750, 250, 500}, Case{0, 250, 750, 0}, Case{1, 250, 250, 250}, Case{1, 750, 750, 250},
                        Case{0, 1000, 0, 1000}, Case{0, 1001, 0, 0}, Case{0, -1, 0, 0}}) {
    // Selector 0 splits along h00 to h11: at (750, 250) the raised corner weighs 0.75 - 0.25,
    // giving 500. Selector 1 splits along h10 to h01: at (750, 750) it weighs 0.25, giving 250.
    // The far edge still belongs to the grid, but one millimetre outside gives 0.
    t.diagonal_selectors[0] = c.selector;
    EXPECT_EQ(terrain_height_mm(t, c.x, c.y), c.expected) << int(c.selector) << " " << c.x << "," << c.y;
  }
  t.x_bias = 1000;
  EXPECT_EQ(terrain_height_mm(t, 0, 0), 1000);  // the bias shifts the grid
  t.heights.pop_back();
  EXPECT_EQ(terrain_height_mm(t, 0, 0), 0);  // fewer heights than samples
}

TEST(Terrain, FlatteningZones) {
  SimTerrain t;
  t.width = 2;
  t.height = 1;
  t.cell_size = 100000;
  t.heights = {0, 100000};  // rises 1 mm per mm along x
  // A 10 m square around x = 50 m, flattened to the height at x = 20 m, with a 10 m blend.
  t.flattening_zones.push_back(SimFlattenZone{20000, 0, 50000, 0, 5000, 5000, 10000});
  struct Case {
    std::int32_t x, expected;
  };
  for (const Case& c :
       {Case{50000, 20000}, Case{55000, 20000}, Case{60000, 40000}, Case{65000, 65000}, Case{44000, 22400}}) {
    // At 55 m, the edge of the square, the height is still fully flat. At 60 m the blend is half
    // done: halfway between 20000 and 60000 is 40000. At 44 m, one tenth into it, 0.9 * 20000 +
    // 0.1 * 44000 = 22400.
    EXPECT_EQ(terrain_height_mm(t, c.x, 0), c.expected) << c.x;
  }
  // Of two zones with equal weight the first wins.
  t.flattening_zones.push_back(SimFlattenZone{90000, 0, 50000, 0, 5000, 5000, 10000});
  EXPECT_EQ(terrain_height_mm(t, 50000, 0), 20000);
  // Zero extents never apply.
  t.flattening_zones = {SimFlattenZone{90000, 0, 50000, 0, 0, 5000, 10000}};
  EXPECT_EQ(terrain_height_mm(t, 50000, 0), 50000);
}

TEST(Terrain, DegenerateGridsSampleZero) {
  SimTerrain t = testing::flat_terrain(3, 1000, 500);
  // A cell size, width or sample list of zero yields height 0 instead of a division by zero or a
  // read outside the list.
  t.cell_size = 0;
  EXPECT_EQ(terrain_height_mm(t, 10, 10), 0);
  t.cell_size = 1000;
  t.width = 0;
  EXPECT_EQ(terrain_height_mm(t, 10, 10), 0);
  t.width = 1;
  t.heights.clear();
  EXPECT_EQ(terrain_height_mm(t, 10, 10), 0);
}

// A level aircraft whose main gear is pressed `compression` mm into flat ground.
SimAircraft pressed_aircraft(SimWorld& w, std::int32_t compression) {
  // A copy, so the contact code can be tested without stepping the world. It is spawned high up
  // and moved afterwards, so the spawn itself makes no contact.
  SimAircraft a = spawn(w, 1, pose_at(0, 0, 100000));
  a.position = {0, 0, 1280 - compression};
  return a;
}

TEST(GroundContact, SpringTermsStartAt20_60And120mm) {
  struct Case {
    std::int32_t compression, vz;
  };
  // Two main gears: 2 * 280 * (b + (b-20) + 2 (b-60) + 4 (b-120)) / 60.
  for (const Case& c : {Case{20, 186}, Case{60, 933}, Case{120, 3173}, Case{121, 3248}}) {
    SimWorld w = new_sim_world(0);
    SimAircraft a = pressed_aircraft(w, c.compression);
    std::vector<SimEvent> events;
    ground_contact(a, w.terrain, base_flight_profile(0, 0), 0, events);
    // For b = 60 the sum is 60 + 40 = 100, and 2 * 280 * 100 / 60 gives 933. For b = 121 it is 121
    // + 101 + 122 + 4 = 348, giving 3248. The result is truncated.
    EXPECT_EQ(a.velocity.z, c.vz) << c.compression;
    // The two low bits are the main gear; bit 2 is the tail wheel.
    EXPECT_EQ(a.ground_contact_probe_mask, 0b011);
    EXPECT_EQ(a.flight_state, kFlightGround);
    EXPECT_EQ(a.position.z, 1280);  // pushed out of the ground
    EXPECT_TRUE(events.empty());
  }
}

TEST(GroundContact, LevelAircraftLandsOnItsMainGear) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 2000));
  std::uint8_t first_mask = 0;
  // Stops at the first tick with any contact, so the mask shows which wheels touched first.
  for (int i = 0; i < 120 && first_mask == 0; ++i) {
    step_sim_world(w, {});
    first_mask = a.ground_contact_probe_mask;
  }
  EXPECT_EQ(first_mask, 0b011);
  EXPECT_EQ(a.crashed, 0);
  // The tail wheel touches only once the nose is well up.
  EXPECT_EQ(spawn(w, 2, pose_at(0, 100000, 0, 10000)).ground_contact_probe_mask, 0b011);
  EXPECT_EQ(spawn(w, 3, pose_at(0, 200000, 0, 17000)).ground_contact_probe_mask, 0b100);
}

TEST(GroundContact, HardLandingBendsTheGear) {
  SimWorld w = new_sim_world(0);
  // Only 120 mm above the resting height and falling at 12 m/s, so it touches down within the
  // single step below.
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 1400, 0, 0, 0, 0, 0, -12000));
  w.tick = 50;
  step_sim_world(w, {});
  // Stamped with the advanced counter: the step from 50 records 51.
  EXPECT_EQ(a.hard_landing, std::optional<std::uint64_t>(51));
  EXPECT_EQ(damage_part(a.damage_word, kPartGear), 2u);
  EXPECT_EQ(a.crashed, 0);
}

TEST(GroundContact, WingTipStrikeWrecksTheAircraft) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 3000, 0, 60000));  // banked 60 degrees, right wing low
  const auto result = step_sim_world(w, {});
  EXPECT_EQ(event_kinds(result.events), (std::vector<std::uint8_t>{8, 0, 12}));
  const auto strike = std::get<SimStructuralStrikeEvent>(result.events[0]);
  EXPECT_EQ(strike.sections, (std::vector<std::uint8_t>{4}));
  ASSERT_TRUE(strike.impact_point.has_value());
  EXPECT_EQ(strike.impact_point->z, 0);
  // The snapshot already shows the aircraft as fatal, so the strike is applied before it is taken.
  EXPECT_EQ(std::get<SimStrikeSnapshotEvent>(result.events[1]).snapshot.fatal, 1);
  EXPECT_EQ(a.crashed, 1);
  EXPECT_EQ(a.fatal, 1);
  EXPECT_EQ(damage_part(a.damage_word, kPartRightWing), 31u);
  EXPECT_EQ(a.velocity, (SimVec3{}));
  EXPECT_EQ(result.live_aircraft, 0u);
  // A settled wreck never moves again and says nothing more.
  const SimAircraft settled = a;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(step_sim_world(w, {}).events.empty());
  EXPECT_EQ(a, settled);
}

TEST(GroundContact, FatalAircraftCrashesOnTouchdown) {
  struct Case {
    std::int32_t z;
    std::vector<std::uint8_t> kinds;
  };
  // Gear pressed in: a crash; sunk so deep that the body touches: a strike.
  for (const Case& c : {Case{1200, {3, 12}}, Case{-5000, {8, 0, 12}}}) {
    SimWorld w = new_sim_world(0);
    SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
    // Moved after the spawn, so that the contact happens in the step and its events are returned.
    a.position.z = c.z;
    a.fatal = 1;
    const auto result = step_sim_world(w, {});
    EXPECT_EQ(event_kinds(result.events), c.kinds) << c.z;
    EXPECT_EQ(a.crashed, 1);
    EXPECT_GE(a.position.z, 1280);
    EXPECT_EQ(a.flight_state, kFlightGround);
  }
}

TEST(GroundContact, SettledWreckRestsOnItsLowestPoint) {
  SimWorld w = new_sim_world(0);
  SimAircraft a = spawn(w, 1, pose_at(0, 0, 100000));
  a.position.z = -700;
  std::vector<SimEvent> events;
  settle_crashed_aircraft(a, w.terrain, base_flight_profile(0, 0), SimCrashSnapshotEvent{}, events);
  // Raised out of the ground until the main gear just touches.
  EXPECT_EQ(a.position.z, 1280);
  EXPECT_EQ(a.ground_contact_probe_mask, 0b011);
  EXPECT_EQ(a.height_above_ground_mm, 1280);
  EXPECT_EQ(event_kinds(events), (std::vector<std::uint8_t>{3, 12}));
  events.clear();
  // The second call must not report the same crash twice.
  settle_crashed_aircraft(a, w.terrain, base_flight_profile(0, 0), SimCrashSnapshotEvent{}, events);
  EXPECT_TRUE(events.empty());  // already crashed
}

TEST(GroundContact, SnapshotCarriesTheAircraft) {
  SimWorld w = new_sim_world(0);
  SimAircraft a = spawn(w, 1, pose_at(0, 0, 100000, 0, 0, 0, 3000, 4000, 0));
  a.damage_word = with_damage_part(0, kPartGear, 1);
  const SimAircraftSnapshot s = fill_aircraft_snapshot(a, w.terrain);
  // 3000 and 4000 are the sides of a right triangle with hypotenuse 5000.
  EXPECT_EQ(s.speed, 5000);
  // Ordered right, forward, up. At heading 0 forward is world x and right is negative y, so a
  // drift of 4000 along y becomes -4000.
  EXPECT_EQ(s.body_velocity, (SimVec3{-4000, 3000, 0}));
  EXPECT_EQ(s.height_above_terrain_mm, 100000);
  EXPECT_EQ(s.integrity, 667);
  EXPECT_EQ(collect_strike_sections(a, w.terrain), std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace tavu::core
