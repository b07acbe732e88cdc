/*
 * Checks how a tick turns damage into credits, and credits into kills and assists once the victim
 * crashes. Most tests start from a damaged victim, step in hits so that credits build up, force
 * the crash with bring_down and read the events of the next step. Others cover delayed hits, the
 * order of command events and a world without aircraft. The order of the hits matters, since the
 * newest credit decides who gets the kill.
 */
#include "core/sim_tick.h"

#include <gtest/gtest.h>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::event_kinds;
using testing::events_of;
using testing::pose_at;
using testing::spawn;

// A victim (id 10) hanging far up with its engine already badly hit, so every
// further hit is effective damage, and attackers 1, 2, 3 beside it.
SimWorld world_with_victim() {
  SimWorld w = new_sim_world(0);
  for (std::uint64_t id : {1, 2, 3}) spawn(w, id, pose_at(static_cast<std::int32_t>(id) * 100000, 0, 500000));
  SimAircraft& v = spawn(w, 10, pose_at(0, 0, 500000));
  // Without this engine damage the first hits would not be effective and would leave no credit.
  v.damage_word = with_damage_part(0, kPartEngine, 7);
  return w;
}

// Drops the victim onto its gear as a fatal aircraft, so it crashes this tick.
void bring_down(SimWorld& w, std::uint64_t id) {
  SimAircraft& v = *find_aircraft(w, id);
  v.fatal = 1;
  // Gear at rest holds the aircraft at 1280 mm, so 1200 presses it 80 mm into the ground and
  // contact is certain.
  v.position = {0, 0, 1200};
  v.velocity = {};
}

TEST(SimTick, CreditsOnlyForEffectiveDamageFromAnAircraft) {
  SimWorld w = world_with_victim();
  // In turn: a source that is no aircraft, zero damage, damage to oneself, an unknown victim. Only
  // the last event earns a credit.
  std::vector<SimEvent> events = {SimDamageEvent{0, 10, 50}, SimDamageEvent{1, 10, 0}, SimDamageEvent{10, 10, 50},
                                  SimDamageEvent{1, 99, 50}, SimDamageEvent{2, 10, 50}};
  w.tick = 7;
  record_damage_credits(w, events, 0);
  EXPECT_EQ(w.damage_credits, (std::vector<SimDamageCredit>{{2, 10, 7}}));
  // An undamaged engine and intact surfaces: not yet effective.
  find_aircraft(w, 10)->damage_word = with_damage_part(0, kPartFin, 17);
  record_damage_credits(w, {SimDamageEvent{3, 10, 50}}, 0);
  EXPECT_EQ(w.damage_credits.size(), 1u);
  // Already fatal at the start of the tick: no new credit.
  w.fatal_at_tick_start = {10};
  find_aircraft(w, 10)->fatal = 1;
  record_damage_credits(w, {SimDamageEvent{3, 10, 50}}, 0);
  EXPECT_EQ(w.damage_credits.size(), 1u);
}

TEST(SimTick, KillWithAssistsNewestAttackerFirst) {
  SimWorld w = world_with_victim();
  step_sim_world(w, {SimApplyHit{0, 1, 10}});  // A, the oldest
  step_sim_world(w, {SimApplyHit{0, 2, 10}});
  step_sim_world(w, {SimApplyHit{0, 1, 10}});  // A again: counted once
  step_sim_world(w, {SimApplyHit{0, 3, 10}});  // C, the newest
  // Repeated hits are stored separately; duplicates are dropped only when the credits are handed
  // out.
  ASSERT_EQ(w.damage_credits.size(), 4u);
  bring_down(w, 10);
  const SimStepResult r = step_sim_world(w, {});
  const auto kinds = event_kinds(r.events);
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{3, 9, 10, 10, 12}));
  EXPECT_EQ(events_of<SimKillEvent>(r.events), (std::vector<SimKillEvent>{{3, 10}}));
  // Read from the newest credit back, 3 takes the kill, then come 1 and 2. The older entry of 1
  // adds nothing.
  EXPECT_EQ(events_of<SimAssistEvent>(r.events), (std::vector<SimAssistEvent>{{1, 10}, {2, 10}}));
  EXPECT_TRUE(w.damage_credits.empty());
}

TEST(SimTick, TeamMatesGetNoAssistButCanKill) {
  SimWorld w = world_with_victim();
  apply_sim_commands(w, {SimSetTeam{1, 7}, SimSetTeam{2, 7}, SimSetTeam{10, 7}, SimSetTeam{3, 8}});
  step_sim_world(w, {SimApplyHit{0, 1, 10}});
  step_sim_world(w, {SimApplyHit{0, 3, 10}});
  step_sim_world(w, {SimApplyHit{0, 2, 10}});
  bring_down(w, 10);
  const SimStepResult r = step_sim_world(w, {});
  // The last hit came from team-mate 2, who still gets the kill. Team-mate 1 gets no assist,
  // opponent 3 does.
  EXPECT_EQ(events_of<SimKillEvent>(r.events), (std::vector<SimKillEvent>{{2, 10}}));
  EXPECT_EQ(events_of<SimAssistEvent>(r.events), (std::vector<SimAssistEvent>{{3, 10}}));
  EXPECT_EQ(find_aircraft(w, 2)->fatal, 0);  // no penalty by default
}

TEST(SimTick, TeamKillPenaltyMakesTheKillerFatal) {
  SimWorld w = world_with_victim();
  w.team_kill_penalty = 1;
  apply_sim_commands(w, {SimSetTeam{1, 7}, SimSetTeam{10, 7}});
  step_sim_world(w, {SimApplyHit{0, 1, 10}});
  bring_down(w, 10);
  const SimStepResult r = step_sim_world(w, {});
  EXPECT_EQ(event_kinds(r.events), (std::vector<std::uint8_t>{3, 9, 9, 12}));
  // The killer's own kill event joins the same block, ahead of the victim's crash.
  EXPECT_EQ(events_of<SimKillEvent>(r.events), (std::vector<SimKillEvent>{{1, 10}, {std::nullopt, 1}}));
  const SimAircraft& killer = *find_aircraft(w, 1);
  EXPECT_EQ(killer.fatal, 1);
  EXPECT_EQ(killer.damage_level, 1000);
  // Of four aircraft, the victim and the fatal killer no longer count.
  EXPECT_EQ(r.live_aircraft, 2u);
}

TEST(SimTick, CreditWindowIs1800Ticks) {
  struct Case {
    std::uint64_t age;
    bool counts;
  };
  for (const Case& c : {Case{1800, true}, Case{1801, false}}) {
    SimWorld w = world_with_victim();
    w.tick = 5000;
    // An age of 1800 gives tick 3200, which still counts at tick 5000; 3199 does not.
    w.damage_credits.push_back({1, 10, 5000 - c.age});
    bring_down(w, 10);
    const SimStepResult r = step_sim_world(w, {});
    EXPECT_EQ(events_of<SimKillEvent>(r.events).size(), c.counts ? 1u : 0u) << c.age;
  }
}

TEST(SimTick, OldCreditsArePrunedAfterTheTick) {
  SimWorld w = world_with_victim();
  w.tick = 5000;
  // Pruning uses the advanced counter, 5001. A credit from 3200 reaches only to 5000 and goes,
  // while 3201 reaches 5001 and stays.
  w.damage_credits = {{1, 10, 3200}, {2, 10, 3201}};
  step_sim_world(w, {});
  EXPECT_EQ(w.damage_credits, (std::vector<SimDamageCredit>{{2, 10, 3201}}));
}

TEST(SimTick, DelayedHitsLandOnTheirTick) {
  SimWorld w = world_with_victim();
  // The first hit lands in this step, the second waits in delayed_hits for the next one.
  SimStepResult r = step_sim_world(w, {SimScheduleHit{0, 1, 1, 10}, SimScheduleHit{0, 0, 2, 10}});
  EXPECT_EQ(events_of<SimDamageEvent>(r.events), (std::vector<SimDamageEvent>{{1, 10, 32}}));
  EXPECT_EQ(w.delayed_hits.size(), 1u);
  r = step_sim_world(w, {});
  EXPECT_EQ(events_of<SimDamageEvent>(r.events), (std::vector<SimDamageEvent>{{2, 10, 33}}));
  EXPECT_TRUE(w.delayed_hits.empty());
}

TEST(SimTick, EmptyWorldStepsItsCounter) {
  SimWorld w = new_sim_world(3);
  const SimStepResult r = step_sim_world(w, {});
  EXPECT_EQ(r.tick, 1u);
  EXPECT_EQ(r.commands, 0u);
  EXPECT_EQ(r.live_aircraft, 0u);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(w.host_tag, 3u);
}

TEST(SimTick, CommandEventsComeFirst) {
  SimWorld w = new_sim_world(0);
  const SimStepResult r = step_sim_world(w, {SimSpawnAtGrid{1, 1}, SimSpawnAtGrid{2, 2}});
  // The spawns' events are reported by the same step that carries out the commands.
  EXPECT_EQ(event_kinds(r.events), (std::vector<std::uint8_t>{4, 4}));
  EXPECT_EQ(r.commands, 2u);
  EXPECT_EQ(r.live_aircraft, 2u);
}

}  // namespace
}  // namespace tavu::core
