/*
 * Runs the aircraft and static collision code on hand-placed aircraft and checks the damage words,
 * the shake and the events it leaves. wing_into_side supplies a pair that already overlaps; the
 * resolver tests change its speed, teams, positions or wreck flags and then resolve the contacts.
 * The static tests put an object into the world's terrain and resolve against that list, or call
 * the contact step directly. Lengths are in millimetres, speeds in millimetres per second, and
 * axis vectors use 1000000 for a length of one.
 */
#include "core/collisions.h"

#include <gtest/gtest.h>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::events_of;
using testing::pose_at;
using testing::spawn;

// B flies level 8 m to A's right and 1.2 m lower, so B's left wing tip sits
// inside A's box near its right side; B closes in at `closing` mm/s.
std::vector<SimAircraft> wing_into_side(std::int32_t closing) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 100000));
  // Right is -y, so a positive y speed carries B towards A. The centres are sqrt(8000² + 1200²),
  // about 8090 mm, apart and so within the 10 m reach.
  spawn(w, 2, pose_at(0, -8000, 98800, 0, 0, 0, 0, closing, 0));
  w.aircraft[1].velocity = {0, closing, 0};
  return w.aircraft;
}

TEST(AircraftCollisions, SeverityFromClosingSpeed) {
  struct Case {
    std::int32_t closing;
    std::uint32_t part_rise;  // of a five-bit part
    std::size_t events;
  };
  // 1897 and 1898 straddle the lowest closing speed that does damage. Just above it the severity
  // is 1 of 1000, yet the part still rises by a whole step; 60000 fills all 31 steps.
  for (const Case& c : {Case{1897, 0, 0}, Case{1898, 1, 2}, Case{60000, 31, 2}}) {
    std::vector<SimAircraft> aircraft = wing_into_side(c.closing);
    std::vector<SimEvent> events;
    resolve_aircraft_collisions(aircraft, 1, events);
    EXPECT_EQ(damage_part(aircraft[0].damage_word, kPartRightWing), c.part_rise) << c.closing;
    EXPECT_EQ(damage_part(aircraft[1].damage_word, kPartLeftWing), c.part_rise) << c.closing;
    EXPECT_EQ(aircraft[0].buffet.pending, 1);  // shaken either way
    EXPECT_EQ(aircraft[1].buffet.pending, 1);
    EXPECT_EQ(events.size(), c.events);
    if (c.events == 2) {
      const std::uint32_t severity = c.closing == 60000 ? 1000 : 1;
      // One contact gives two events, each naming the source first and the damaged aircraft
      // second, with equal severity.
      EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{1, 2, severity}, {2, 1, severity}}));
    }
  }
}

TEST(AircraftCollisions, IntensityIsConstant) {
  // The speed points along the nose, across the line between the centres, so the geometry is the
  // same in each round. kI32Max also takes the arithmetic to the edge of its range.
  for (std::int32_t speed : {0, 1, 10, 1000, 100000, kI32Max}) {
    SimAircraft a, b;
    a.position = {0, 0, 0};
    a.orientation = b.orientation = basis_from_attitude(0, 0, 0);
    b.position = {0, -8000, 0};
    a.velocity = {speed, 0, 0};
    std::vector<SimAircraftContact> contacts;
    probe_aircraft_contacts(a, 0, b, 1, contacts);
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].intensity, 188);
  }
}

TEST(AircraftCollisions, TenMetreReachAndTeams) {
  struct Case {
    std::uint8_t friendly_fire;
    std::optional<std::uint64_t> team_a, team_b;
    bool collide;
  };
  // Only equal teams are spared: two aircraft without a team still collide. A friendly_fire of 2
  // behaves like 0 here, so the setting is not a plain zero or non-zero test.
  for (const Case& c : {Case{1, 5, 5, true}, Case{0, 5, 5, false}, Case{0, 5, 6, true},
                        Case{0, std::nullopt, std::nullopt, true}, Case{2, 5, 5, false}}) {
    std::vector<SimAircraft> aircraft = wing_into_side(60000);
    aircraft[0].team = c.team_a;
    aircraft[1].team = c.team_b;
    std::vector<SimEvent> events;
    resolve_aircraft_collisions(aircraft, c.friendly_fire, events);
    EXPECT_EQ(!events.empty(), c.collide) << int(c.friendly_fire);
  }
  // Centres farther than 10 m apart are never tested, however long the wings.
  std::vector<SimAircraft> far = wing_into_side(60000);
  // One millimetre past the limit, at equal height. Friendly fire is on and the closing speed is
  // the one that did full damage above, so distance is what rules the contact out.
  far[1].position = {10001, 0, 100000};
  far[0].orientation = basis_from_attitude(0, 0, 0);
  std::vector<SimEvent> events;
  resolve_aircraft_collisions(far, 1, events);
  EXPECT_TRUE(events.empty());
}

TEST(AircraftCollisions, WrecksTakeNoPart) {
  std::vector<SimAircraft> aircraft = wing_into_side(60000);
  aircraft[1].crashed = 1;
  std::vector<SimEvent> events;
  resolve_aircraft_collisions(aircraft, 1, events);
  EXPECT_TRUE(events.empty());
  aircraft = wing_into_side(60000);
  // The list is still empty from the crashed case, so the single event expected below comes from
  // this round: B, the source, damages A and gets nothing back.
  aircraft[1].fatal = 1;  // fatal aircraft still collide but take no damage
  resolve_aircraft_collisions(aircraft, 1, events);
  EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{2, 1, 1000}}));
  EXPECT_EQ(aircraft[1].damage_word, 0u);
}

TEST(StaticCollisions, ProbeInsideAnObjectBlastsTheStruckSide) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  // A tower around the right wing tip.
  w.terrain.static_objects.push_back(
      SimStaticObject{{0, -4200, 101200}, {1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}, 500, 500, 5000});
  std::vector<SimEvent> events;
  // The blast reaches beyond the wing that was touched: the engine belongs to the right side too
  // and fills to its maximum of 15. The event has source 0, as no aircraft caused it.
  resolve_static_collisions(w.aircraft, w.terrain.static_objects, events);
  EXPECT_EQ(damage_part(a.damage_word, kPartRightWing), 31u);
  EXPECT_EQ(damage_part(a.damage_word, kPartEngine), 15u);
  EXPECT_EQ(a.buffet.pending, 1);
  EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{0, 1, 1000}}));
  // Once the struck side is full, the probe's own part rises instead.
  a.damage_word = with_damage_part(a.damage_word, kPartFin, 31);
  a.damage_word = with_damage_part(a.damage_word, kPartTailplane, 31);
  a.damage_word = with_damage_part(a.damage_word, kPartGear, 3);
  a.damage_word = with_damage_part(a.damage_word, kPartGuns, 3);
  // The left wing is left at 10 of 31, so a blast wrongly sent to the other side would show up as
  // a changed word.
  a.damage_word = with_damage_part(a.damage_word, kPartLeftWing, 10);
  const std::uint32_t before = a.damage_word;
  events.clear();
  resolve_static_collisions(w.aircraft, w.terrain.static_objects, events);
  EXPECT_EQ(a.damage_word, before);  // the wing tip's part (right wing) is already full
  // A contact that can no longer raise anything is still reported.
  EXPECT_EQ(events.size(), 1u);
}

TEST(StaticCollisions, FarObjectsAreSkipped) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  w.terrain.static_objects.push_back(
      SimStaticObject{{50000, 0, 100000}, {1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}, 500, 500, 500});
  std::vector<SimEvent> events;
  resolve_static_collisions(w.aircraft, w.terrain.static_objects, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(a.damage_word, 0u);
}

TEST(StaticCollisions, ContactStrengthFollowsApproachSpeed) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  a.velocity = {0, -12000, 0};
  a.damage_word = 0xffffffff;  // no change possible: only the shake is seen
  // The normal points to +y, back at the aircraft, so flying at 12000 towards -y is a head-on
  // approach. The result is false because no damage bit changed, although the shake below is still
  // applied.
  EXPECT_FALSE(apply_static_contact(a, {0, -4200, 100000}, {0, 1000000, 0}));
  // impact (12000 * 350 / 1000 + 800) / 6 = 833 below the proximity 860
  EXPECT_EQ(a.buffet.b, 0);
  // The weaker of the two strengths, 833, is the one used, scaled by 1000.
  EXPECT_EQ(a.buffet.a, 833000);
  EXPECT_FALSE(apply_static_contact(a, {0, -29971, 100000}, {0, 1000000, 0}));
}

}  // namespace
}  // namespace tavu::core
