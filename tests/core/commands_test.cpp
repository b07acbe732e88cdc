/*
 * Feeds commands to a fresh world and checks the records and events they leave. apply_sim_commands
 * takes a list and returns the events of that call alone, and later commands in a list see what
 * earlier ones changed. Most tests place aircraft with spawn, which also brings a player of the
 * same id, and then set single fields by hand so that one condition at a time decides the outcome.
 * Where a command is refused, the tests look for an empty event list or an unchanged record.
 */
#include <gtest/gtest.h>

#include "core/sim.h"
#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::event_kinds;
using testing::events_of;
using testing::pose_at;
using testing::spawn;

TEST(Commands, JoinTwiceKeepsOnePlayer) {
  SimWorld w = new_sim_world(0);
  // The second join finds the record made by the first and adds nothing. Joining alone binds no
  // aircraft; that takes a spawn.
  apply_sim_commands(w, {SimJoin{7}, SimJoin{7}});
  ASSERT_EQ(w.players.size(), 1u);
  EXPECT_EQ(w.players[0].flag_a, 1);
  EXPECT_EQ(w.players[0].flag_b, 1);
  EXPECT_FALSE(w.players[0].bound_aircraft.has_value());
}

TEST(Commands, GridSpawnOfFirstPlayer) {
  SimWorld w = new_sim_world(0);
  // No join comes first: the spawn creates the player record itself and binds the new aircraft to
  // it.
  const auto events = apply_sim_commands(w, {SimSpawnAtGrid{1, 1}});
  ASSERT_EQ(events_of<SimSpawnedEvent>(events), (std::vector<SimSpawnedEvent>{{1, 1}}));
  const SimAircraft& a = w.aircraft.at(0);
  EXPECT_EQ(a.position, (SimVec3{0, 0, 2500}));
  EXPECT_EQ(a.attitude.pitch, 16131);
  EXPECT_EQ(a.flight_state, kFlightLow);
  EXPECT_EQ(a.primary_ammo_remaining, 650);
  EXPECT_EQ(a.fuel_remaining_milli, 100000);
  EXPECT_EQ(a.team, std::optional<std::uint64_t>(1));
  EXPECT_EQ(w.players.at(0).bound_aircraft, std::optional<std::uint64_t>(1));
}

TEST(Commands, GridPoseOfUnusualIds) {
  SimWorld w = new_sim_world(0);
  struct Case {
    std::uint64_t player, aircraft;
    std::int32_t x, y;
  };
  // The player id sets x in steps of 40000 and the aircraft id y in steps of 20000, both counted
  // from id 1: player 3 gives (3 - 1) * 40000 = 80000. Id 0 stays at 0 instead of going negative.
  // For 1 << 40 the low 32 bits of id - 1 read as -1, hence -40000. 59999 * 40000 = 2399960000 no
  // longer fits a signed 32-bit value, so that expectation goes through mul32.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{3, 2, 80000, 20000}, Case{1ULL << 40, 1ULL << 33, -40000, -20000},
                        Case{60000, 1, mul32(59999, 40000), 0}}) {
    const SimPose p = grid_spawn_pose(w, c.player, c.aircraft);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST(Commands, SpawnSeatsWithin500mmOfTheGround) {
  SimWorld w = new_sim_world(0);
  // The reference points into w.aircraft, so it is read before the next spawn, which may move the
  // array.
  const SimAircraft& seated = spawn(w, 1, pose_at(0, 0, 500));
  EXPECT_EQ(seated.flight_state, kFlightGround);
  EXPECT_EQ(seated.position.z, 1280);  // main gear 1280 mm below the centre
  EXPECT_EQ(seated.height_above_ground_mm, 1280);
  EXPECT_EQ(seated.ground_contact_probe_mask, 0b011);  // tail wheel lifted when level
  const SimAircraft& flying = spawn(w, 2, pose_at(0, 0, 501));
  EXPECT_EQ(flying.position.z, 501);
  EXPECT_EQ(flying.ground_contact_probe_mask, 0);
  EXPECT_EQ(flying.flight_state, kFlightLow);
  // 4000 already counts as airborne, while the 2500 of the grid spawn is still low.
  EXPECT_EQ(spawn(w, 3, pose_at(0, 0, 4000)).flight_state, kFlightAirborne);
}

TEST(Commands, RespawnResetsTheRecord) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  a.damage_word = 0xffffffff;
  a.fatal = 1;
  a.crashed = 1;
  w.damage_credits.push_back({2, 1, 0});
  // Spawning an id that exists reuses its record, so the list stays at one entry. The checks below
  // go through w.aircraft[0] rather than the earlier reference.
  spawn(w, 1, pose_at(0, 0, 100000));
  ASSERT_EQ(w.aircraft.size(), 1u);
  EXPECT_EQ(w.aircraft[0].damage_word, 0u);
  EXPECT_EQ(w.aircraft[0].fatal, 0);
  EXPECT_EQ(w.aircraft[0].crashed, 0);
  // The old credit named aircraft 1 as its target and must not outlive the respawn.
  EXPECT_TRUE(w.damage_credits.empty());
}

TEST(Commands, SetControlsScalesThrottleEvenWhenFatal) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  a.fatal = 1;
  struct Case {
    std::uint16_t throttle;
    std::int32_t command;
  };
  // The command is throttle * 100000 / 255, rounded down: 128 gives 50196. Input above 255 is
  // capped at 100000.
  for (const Case& c : {Case{0, 0}, Case{128, 50196}, Case{255, 100000}, Case{65535, 100000}}) {
    apply_sim_commands(w, {SimSetControls{testing::throttle(c.throttle, 7), 1}});
    EXPECT_EQ(w.aircraft[0].throttle_command, c.command);
    EXPECT_EQ(w.aircraft[0].controls.pitch, 7);
  }
  w.aircraft[0].active = 0;
  apply_sim_commands(w, {SimSetControls{testing::throttle(10), 1}});
  // 65535 is left from the last loop round: the raw control value is kept as sent, and only
  // throttle_command is capped.
  EXPECT_EQ(w.aircraft[0].controls.throttle, 65535);  // inactive: unchanged
}

TEST(Commands, FirePrimaryNeedsGunsAndAmmunition) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  auto events = apply_sim_commands(w, {SimFirePrimary{1}});
  EXPECT_EQ(events_of<SimWeaponFiredEvent>(events), (std::vector<SimWeaponFiredEvent>{{1, 0}}));
  EXPECT_EQ(a.primary_ammo_remaining, 649);
  EXPECT_EQ(a.primary_fire_count, 1u);
  // 3 is the full value of the two-bit guns part, and full damage silences the guns whatever
  // ammunition is left.
  a.damage_word = with_damage_part(0, kPartGuns, 3);
  EXPECT_TRUE(apply_sim_commands(w, {SimFirePrimary{1}}).empty());
  // The guns go back below full so that the empty ammunition is the condition under test.
  a.damage_word = with_damage_part(0, kPartGuns, 2);
  a.primary_ammo_remaining = 0;
  EXPECT_TRUE(apply_sim_commands(w, {SimFirePrimary{1}}).empty());
  EXPECT_EQ(a.primary_fire_count, 1u);
}

TEST(Commands, ReleaseBombNumbersBombsFromOne) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(10, 20, 100000, 0, 0, 0, 50000));
  EXPECT_TRUE(apply_sim_commands(w, {SimReleaseBomb{1}}).empty());  // no bombs at spawn
  a.bombs_remaining = 2;
  // Two bombs, three releases: the third finds none left and adds neither an event nor a bomb.
  const auto events = apply_sim_commands(w, {SimReleaseBomb{1}, SimReleaseBomb{1}, SimReleaseBomb{1}});
  EXPECT_EQ(event_kinds(events), (std::vector<std::uint8_t>{13, 13}));
  ASSERT_EQ(w.bombs.size(), 2u);
  EXPECT_EQ(w.bombs[0].bomb_id, 1u);
  EXPECT_EQ(w.bombs[1].bomb_id, 2u);
  // A bomb starts with the position and velocity of the aircraft that drops it.
  EXPECT_EQ(w.bombs[0].velocity, (SimVec3{50000, 0, 0}));
  EXPECT_EQ(w.bombs[0].position, a.position);
  EXPECT_EQ(a.secondary_release_count, 2u);
  w.last_bomb_id = UINT64_MAX;
  a.bombs_remaining = 1;
  apply_sim_commands(w, {SimReleaseBomb{1}});
  EXPECT_EQ(w.bombs.back().bomb_id, UINT64_MAX);  // saturates
}

TEST(Commands, RearmOnlyWhenSlowOnTheGround) {
  struct Case {
    std::int32_t speed;
    std::uint8_t bombs_before, bombs_after;
  };
  // 8940 mm/s is the last speed at which rearming works. Each command adds one bomb, up to four: 3
  // becomes 4, and 4 stays 4.
  for (const Case& c : {Case{8940, 0, 1}, Case{8941, 0, 0}, Case{0, 4, 4}, Case{0, 3, 4}}) {
    SimWorld w = new_sim_world(0);
    // Height 0 is within the 500 mm seating range, so the aircraft starts on the ground.
    SimAircraft& a = spawn(w, 1, pose_at(0, 0, 0));
    a.velocity = {c.speed, 0, 0};
    a.bombs_remaining = c.bombs_before;
    apply_sim_commands(w, {SimRearm{1}});
    EXPECT_EQ(a.bombs_remaining, c.bombs_after) << c.speed;
  }
  SimWorld w = new_sim_world(0);
  SimAircraft& flying = spawn(w, 1, pose_at(0, 0, 100000));
  apply_sim_commands(w, {SimRearm{1}});
  EXPECT_EQ(flying.bombs_remaining, 0);
}

TEST(Commands, IgnitionToggle) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 0));
  apply_sim_commands(w, {SimToggleIgnition{1}});
  EXPECT_EQ(a.ignition_on, 1);
  apply_sim_commands(w, {SimToggleIgnition{1}});
  EXPECT_EQ(a.ignition_on, 0);
  // The ignition is off at this point, so the toggle would switch it on; without fuel it stays
  // off.
  a.fuel_remaining_milli = 0;
  apply_sim_commands(w, {SimToggleIgnition{1}});
  EXPECT_EQ(a.ignition_on, 0);
  // Some fuel is put back so that the dead engine, at its full value of 15, is the only thing in
  // the way.
  a.fuel_remaining_milli = 5;
  a.damage_word = with_damage_part(0, kPartEngine, 15);
  apply_sim_commands(w, {SimToggleIgnition{1}});
  EXPECT_EQ(a.ignition_on, 0);
}

TEST(Commands, ScheduleHitNeedsSourceAndLiveTarget) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 100000));
  spawn(w, 2, pose_at(0, 50000, 100000));
  w.tick = 10;
  // The last two commands name an unknown source and an unknown target, and neither is queued.
  apply_sim_commands(w, {SimScheduleHit{3, 1, 1, 2}, SimScheduleHit{3, 0, 1, 2}, SimScheduleHit{3, 0, 9, 2},
                         SimScheduleHit{3, 0, 1, 9}});
  ASSERT_EQ(w.delayed_hits.size(), 2u);
  // The third value is the tick for the hit: 10 + 1 = 11 when the command's second field is 1, and
  // 10 + 2 = 12 when it is 0. That field is stored last.
  EXPECT_EQ(w.delayed_hits[0], (SimDelayedHit{1, 2, 11, 3, 1}));
  EXPECT_EQ(w.delayed_hits[1], (SimDelayedHit{1, 2, 12, 3, 0}));
}

TEST(Commands, ApplyHitNeedsBothAircraft) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 100000));
  spawn(w, 2, pose_at(0, 50000, 100000));
  EXPECT_TRUE(apply_sim_commands(w, {SimApplyHit{0, 9, 2}}).empty());
  const auto events = apply_sim_commands(w, {SimApplyHit{0, 1, 2}});
  // One hit raises a five-bit part by one step, and 1000 / 31 rounds to 32.
  EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{1, 2, 32}}));
}

TEST(Commands, PlayerLeavesAndDespawn) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 100000));
  spawn(w, 2, pose_at(0, 50000, 100000));
  // The first two credits name aircraft 1, once on each side, and both must go; the third concerns
  // others and stays.
  w.damage_credits = {{2, 1, 0}, {1, 2, 0}, {3, 4, 0}};
  auto events = apply_sim_commands(w, {SimPlayerLeaves{1}});
  EXPECT_EQ(events_of<SimDespawnedEvent>(events), (std::vector<SimDespawnedEvent>{{1, 1}}));
  // The record remains in the list and is only marked inactive, so the indexes of other aircraft
  // do not shift.
  EXPECT_EQ(w.aircraft[0].active, 0);
  EXPECT_EQ(w.players[0].flag_a, 0);
  EXPECT_EQ(w.damage_credits, (std::vector<SimDamageCredit>{{3, 4, 0}}));
  // Already gone: only the player record changes.
  apply_sim_commands(w, {SimJoin{1}});
  EXPECT_TRUE(apply_sim_commands(w, {SimPlayerLeaves{1}}).empty());
  // The second despawn finds the aircraft inactive and reports nothing, so there is one event for
  // two commands.
  events = apply_sim_commands(w, {SimDespawnAircraft{2}, SimDespawnAircraft{2}});
  EXPECT_EQ(event_kinds(events), (std::vector<std::uint8_t>{5}));
  EXPECT_FALSE(w.players[1].bound_aircraft.has_value());
}

TEST(Commands, SetTeamAppliesInAnyState) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  // A crashed aircraft still accepts a team change, and an empty team clears the old one.
  a.crashed = 1;
  apply_sim_commands(w, {SimSetTeam{1, 42}});
  EXPECT_EQ(a.team, std::optional<std::uint64_t>(42));
  apply_sim_commands(w, {SimSetTeam{1, std::nullopt}});
  EXPECT_FALSE(a.team.has_value());
}

}  // namespace
}  // namespace tavu::core
