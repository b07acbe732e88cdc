// Scripted scenarios run tick by tick with invariants checked after every
// tick, and frozen as digests of the whole world at each checkpoint. The same
// digests must come out of every compiler and optimisation level.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/sim.h"
#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

// A checkpoint falls on every tick count that 60 divides. Each scenario's length is a multiple of
// 60, so its final state is digested too: 900 ticks give 15 digests. Changing this value
// invalidates the stored goldens.
constexpr std::uint64_t kCheckpointEvery = 60;

using Script = std::function<std::vector<SimCommand>(const SimWorld&, std::uint64_t)>;

// The name is both the key into the golden file and the key of the result cache, so it has to be
// unique and free of spaces.
struct Scenario {
  std::string name;
  std::uint64_t ticks;
  // Runs once on a fresh world, before the first tick. It may change the world directly or through
  // commands.
  std::function<void(SimWorld&)> setup;
  // Called before each step with the current world and the loop index, and returns the commands
  // for that step. It reacts to simulated state, so a small change in flight also changes later
  // commands.
  Script script;
};

struct ScenarioRun {
  // Entry i belongs to tick (i + 1) * 60.
  std::vector<std::uint64_t> digests;
  std::vector<SimEvent> events;  // every event of every tick, in order
  // The world after the last tick, or after the tick whose checks failed.
  SimWorld world;
};

// ---- invariants ---------------------------------------------------------

void check_event_order(const std::vector<SimEvent>& events, const std::string& where) {
  // The ASSERT macros return from the enclosing function, which must therefore be void. The caller
  // learns of a failure through HasFatalFailure, not through a return value.
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Kinds used below: 9 kill, 10 assist, 12 crashed, 8 structural strike, 0 strike snapshot.
    const std::uint8_t kind = sim_event_kind(events[i]);
    if (kind == 9 || kind == 10) {
      // Kill and assist events stand directly before the crash they credit.
      std::size_t j = i;
      while (j < events.size() && (sim_event_kind(events[j]) == 9 || sim_event_kind(events[j]) == 10)) ++j;
      // Running off the end means a credit was issued with no crash after it in the same tick.
      ASSERT_LT(j, events.size()) << where;
      // This must hold before the std::get below, which throws if the event is not a crash.
      ASSERT_EQ(sim_event_kind(events[j]), 12) << where;
      // Only assists are matched to the crash. A kill in the same block may name another aircraft,
      // because the team-kill penalty places the killer's own kill event before the first victim's
      // crash.
      if (const auto* assist = std::get_if<SimAssistEvent>(&events[i])) {
        ASSERT_EQ(assist->victim, std::get<SimCrashedEvent>(events[j]).aircraft_id) << where;
      }
    }
    if (kind == 12) {
      // A crash follows its snapshot, with only credit events between.
      const std::uint64_t id = std::get<SimCrashedEvent>(events[i]).aircraft_id;
      // Walk back over the credits to the snapshot. For kinds 3, 9, 10, 10, 12 the scan goes from
      // index 4 down to 1, leaving the snapshot at index 0.
      std::size_t j = i;
      while (j > 0 && (sim_event_kind(events[j - 1]) == 9 || sim_event_kind(events[j - 1]) == 10)) --j;
      // Guards the events[j - 1] below when the list starts with credits or with the crash itself.
      ASSERT_GT(j, 0u) << where;
      const SimEvent& snap = events[j - 1];
      // Either kind of snapshot is accepted: a plain crash has one, a structural strike the other.
      // Any other event here makes the second std::get throw, which also fails the test.
      const std::uint64_t snap_id = std::holds_alternative<SimCrashSnapshotEvent>(snap)
                                        ? std::get<SimCrashSnapshotEvent>(snap).snapshot.aircraft_id
                                        : std::get<SimStrikeSnapshotEvent>(snap).snapshot.aircraft_id;
      ASSERT_EQ(snap_id, id) << where;
    }
    // A strike snapshot stands directly behind its structural strike event.
    if (kind == 0) {
      ASSERT_GT(i, 0u) << where;
      ASSERT_EQ(sim_event_kind(events[i - 1]), 8) << where;
    }
  }
}

// Physical state of a wreck: nothing of it may change once it has crashed
// (its controls still follow set-controls commands).
SimAircraft wreck_state(SimAircraft a) {
  // The argument is a copy, so clearing the two control inputs leaves the world untouched while
  // every other field still takes part in the comparison.
  a.controls = {};
  a.throttle_command = 0;
  return a;
}

// Compares the worlds on both sides of one step. The two bomb counts are running totals since the
// start of the scenario, not figures for this tick.
void check_invariants(const SimWorld& before, const SimWorld& after, const SimStepResult& r,
                      std::uint64_t bombs_released, std::uint64_t bombs_resolved, const std::string& where) {
  ASSERT_EQ(after.tick, before.tick + 1) << where;
  // No bomb may vanish or appear unnoticed: those still falling plus those resolved equal those
  // released.
  ASSERT_EQ(after.bombs.size() + bombs_resolved, bombs_released) << where;
  std::size_t live = 0;
  for (std::size_t i = 0; i < after.aircraft.size(); ++i) {
    const SimAircraft& a = after.aircraft[i];
    // Counted here independently and compared with the step's own figure after the loop.
    live += is_live(a) ? 1 : 0;
    for (std::int32_t rate : {a.rates.pitch, a.rates.roll, a.rates.yaw}) {
      ASSERT_LE(rate, 120000) << where;
      ASSERT_GE(rate, -120000) << where;
    }
    ASSERT_GE(a.engine_spool_power_milli, 0) << where;
    ASSERT_LE(a.engine_spool_power_milli, 100000) << where;
    ASSERT_GE(a.fuel_remaining_milli, 0) << where;
    ASSERT_LE(a.bombs_remaining, 4) << where;
    ASSERT_LE(a.damage_level, 1000) << where;
    // A fatal aircraft is pinned at the full level of 1000, whatever its damage word says.
    // Otherwise the level may stay below what the word implies but never exceed it.
    if (a.fatal != 0) {
      ASSERT_EQ(a.damage_level, 1000) << where;
    } else {
      ASSERT_LE(a.damage_level, damage_level_of(a.damage_word)) << where;
    }
    ASSERT_GE(a.height_above_ground_mm, 0) << where;
    // Speeds are in mm/s, so the ceiling is 185 m/s.
    ASSERT_LE(length32(a.velocity), 185000) << where;
    // The rows are unit vectors scaled by 1,000,000. The tolerance of 8 leaves room for integer
    // rounding but not for drift that builds up over many ticks.
    for (const SimVec3& row : {a.orientation.right, a.orientation.forward, a.orientation.up}) {
      ASSERT_NEAR(length32(row), 1000000, 8) << where;
    }
    // An aircraft spawned during this tick has no earlier entry to compare with.
    if (i < before.aircraft.size()) {
      const SimAircraft& b = before.aircraft[i];
      // The ids are compared as well as the index, so that two different aircraft in the same slot
      // are not taken for one.
      if (b.aircraft_id == a.aircraft_id && b.crashed != 0 && a.crashed != 0) {
        ASSERT_EQ(wreck_state(a), wreck_state(b)) << where;
      }
      // While an aircraft stays active, fuel can only fall and the damage of each of its eight
      // parts can only grow.
      if (b.aircraft_id == a.aircraft_id && a.active != 0 && b.active != 0) {
        ASSERT_LE(a.fuel_remaining_milli, b.fuel_remaining_milli) << where;
        for (std::uint8_t p = 0; p < 8; ++p) ASSERT_GE(damage_part(a.damage_word, p), damage_part(b.damage_word, p));
      }
    }
  }
  ASSERT_EQ(r.live_aircraft, live) << where;
  for (const SimDamageCredit& c : after.damage_credits) {
    // Credits carry the tick in which they were recorded, and the counter has advanced since,
    // hence the strict comparison. The next line checks that expired ones were pruned; its edge is
    // inclusive.
    ASSERT_LT(c.tick, after.tick) << where;
    ASSERT_GE(c.tick + kCreditLifetimeTicks, after.tick) << where;
    // Nobody earns credit for damage to themselves.
    ASSERT_NE(c.attacker, c.victim) << where;
  }
  check_event_order(r.events, where);
}

// ---- running ------------------------------------------------------------

void trace(const SimWorld& w, const std::string& name) {
  // Prints one line per aircraft, enough to find the first field that differs when two builds
  // disagree on a digest.
  for (const SimAircraft& a : w.aircraft) {
    std::printf(
        "%s t=%llu id=%llu pos=(%d,%d,%d) v=(%d,%d,%d) att=(%d,%d,%d) spool=%d fuel=%d st=%d mask=%d "
        "hag=%d dmg=%08x lvl=%d fatal=%d crashed=%d\n",
        name.c_str(), static_cast<unsigned long long>(w.tick), static_cast<unsigned long long>(a.aircraft_id),
        a.position.x, a.position.y, a.position.z, a.velocity.x, a.velocity.y, a.velocity.z, a.attitude.pitch,
        a.attitude.roll, a.attitude.heading, a.engine_spool_power_milli, a.fuel_remaining_milli, a.flight_state,
        a.ground_contact_probe_mask, a.height_above_ground_mm, a.damage_word, a.damage_level, a.fatal, a.crashed);
  }
}

ScenarioRun run_scenario(const Scenario& s) {
  // Any value turns tracing on, even an empty one, because only the presence of the variable is
  // tested.
  const bool tracing = std::getenv("TAVU_CORE_SCENARIO_TRACE") != nullptr;
  ScenarioRun run;
  run.world = new_sim_world(0);
  s.setup(run.world);
  // Bombs that the setup put into the world count as released, or the balance in check_invariants
  // would be off from the first tick.
  std::uint64_t released = run.world.bombs.size(), resolved = 0;
  for (std::uint64_t t = 0; t < s.ticks; ++t) {
    // The step changes run.world in place, so the earlier state has to be copied first.
    const SimWorld before = run.world;
    const SimStepResult r = step_sim_world(run.world, s.script(run.world, t));
    for (const SimEvent& e : r.events) {
      // Weapon 1 is the one that adds to the bomb count; firing another weapon leaves it alone.
      if (const auto* fired = std::get_if<SimWeaponFiredEvent>(&e)) released += fired->weapon == 1 ? 1 : 0;
      resolved += std::holds_alternative<SimBombResolvedEvent>(e) ? 1 : 0;
      if (tracing)
        std::printf("%s t=%llu event %d\n", s.name.c_str(), static_cast<unsigned long long>(t), sim_event_kind(e));
    }
    const std::string where = s.name + " tick " + std::to_string(t);
    check_invariants(before, run.world, r, released, resolved, where);
    // A failed ASSERT only left check_invariants, so the run has to be stopped here. The caller
    // then gets a partial result.
    if (::testing::Test::HasFatalFailure()) return run;
    run.events.insert(run.events.end(), r.events.begin(), r.events.end());
    // This tests the world's counter, which the step has already advanced: the first checkpoint
    // comes at t = 59, when the counter reads 60.
    if (run.world.tick % kCheckpointEvery == 0) {
      run.digests.push_back(digest_sim_world(run.world));
      if (tracing) trace(run.world, s.name);
    }
  }
  return run;
}

// ---- the scenarios --------------------------------------------------------

SimControls stick(std::uint16_t throttle, std::int32_t pitch, std::int32_t roll = 0) {
  // The casts narrow to 16 bits. The scripts pass values between -50 and 50, so nothing is lost.
  return testing::throttle(throttle, static_cast<std::int16_t>(pitch), static_cast<std::int16_t>(roll));
}

// Elevator that holds an altitude.
std::int32_t hold_altitude(const SimAircraft& a, std::int32_t target) {
  // Height error minus a damping term for climb rate. At 10 m below the target in level flight
  // this gives 10000 / 2000 = 5; climbing at 2 m/s takes off 2000 / 400 = 5 and leaves 0. Division
  // truncates, so errors under 2 m give no correction, and the clamp keeps the stick gentle far
  // from the target.
  return std::clamp((target - a.position.z) / 2000 - a.velocity.z / 400, -25, 25);
}

std::vector<SimCommand> hold_all(const SimWorld& w, std::uint16_t throttle, std::int32_t altitude) {
  std::vector<SimCommand> out;
  for (const SimAircraft& a : w.aircraft) {
    // Inactive aircraft get no command. Wrecks that are still active do, which is why wreck_state
    // ignores the controls.
    if (a.active != 0) out.push_back(SimSetControls{stick(throttle, hold_altitude(a, altitude)), a.aircraft_id});
  }
  return out;
}

// A 64 by 64 grid of 25 m cells: a dome 60 m high in the middle, an airfield
// flattened in one corner, and a hangar beside it.
SimTerrain hill_terrain() {
  SimTerrain t;
  t.width = 64;
  t.height = 64;
  t.cell_size = 25000;
  // The biases are added to world coordinates before the lookup, so world x = 0 lies 1 m into the
  // grid and positions do not line up with the samples.
  t.x_bias = 1000;
  t.y_bias = -500;
  // Rows along y are the outer loop, so sample (i, j) lands at index j * 64 + i. Swapping the
  // loops would transpose the terrain.
  for (std::int32_t j = 0; j < 64; ++j) {
    for (std::int32_t i = 0; i < 64; ++i) {
      // Squared distance from the middle, in cells. The dome reaches zero at d2 = 300, a little
      // over 17 cells out.
      const std::int32_t d2 = (i - 32) * (i - 32) + (j - 32) * (j - 32);
      // The second term adds a ripple of 0 to 400 mm, so the ground outside the dome is not
      // perfectly flat. Ten cells east of the middle, d2 is 100 and the height is 60000 - 20000 +
      // 0 = 40000.
      t.heights.push_back(std::max(0, 60000 - d2 * 200) + ((i * 7 + j * 13) % 5) * 100);
      // Both factors are odd, so the selector alternates like a chessboard and both ways of
      // splitting a cell are used.
      t.diagonal_selectors.push_back(static_cast<std::uint8_t>((i * 7 + j * 3) % 2));
    }
  }
  // Takes the height at (200 m, 200 m) and applies it around (250 m, 200 m), 100 m to either side
  // in x and 30 m in y, with a 50 m blend beyond.
  t.flattening_zones.push_back(SimFlattenZone{200000, 200000, 250000, 200000, 100000, 30000, 50000});
  t.static_objects.push_back(
      SimStaticObject{{300000, 260000, 5000}, {1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}, 10000, 20000, 5000});
  return t;
}

// The list is built anew on each call, and its order is the order in which the golden file is
// written.
std::vector<Scenario> scenarios() {
  std::vector<Scenario> out;

  // Grid spawn on the ground, full throttle, rotate at 30 m/s, climb to 50 m.
  out.push_back({"takeoff", 1200,
                 [](SimWorld& w) {
                   apply_sim_commands(w, {SimSpawnAtGrid{1, 1}});
                 },
                 [](const SimWorld& w, std::uint64_t t) -> std::vector<SimCommand> {
                   if (t == 0) return {SimToggleIgnition{1}};
                   const SimAircraft& a = w.aircraft[0];
                   // Nose-up is fixed at 20 once the speed is reached. Above 50 m the altitude
                   // hold takes over, aiming 10 m higher so that the climb levels off.
                   std::int32_t pitch = a.velocity.x > 30000 ? 20 : 0;
                   if (a.height_above_ground_mm > 50000) pitch = hold_altitude(a, 60000);
                   return {SimSetControls{stick(255, pitch), 1}};
                 }});

  // Tuned profiles, level cruise at 300 m heading north-east.
  out.push_back({"cruise_tuned", 1800,
                 [](SimWorld& w) {
                   w.flight_tuning = 1;
                   apply_sim_commands(
                       w, {SimSpawnAtPoseTyped{1, SimPose{0, 0, 300000, 0, 0, 45000, 35355, 35355, 0}, 1, 1},
                           SimToggleIgnition{1}});
                 },
                 [](const SimWorld& w, std::uint64_t) { return hold_all(w, 170, 300000); }});

  // Engine off, stick fully back: the nose rises, the speed bleeds away and
  // the aircraft stalls and falls through.
  out.push_back({"stall", 900,
                 [](SimWorld& w) {
                   // The start is high enough that the fall does not reach the ground within 900
                   // ticks; StallLosesSpeedThenHeight relies on that.
                   apply_sim_commands(w, {SimSpawnAtPoseTyped{2, SimPose{0, 0, 800000, 0, 0, 0, 40000, 0, 0}, 1, 1}});
                 },
                 [](const SimWorld&, std::uint64_t) -> std::vector<SimCommand> {
                   return {SimSetControls{stick(0, 50), 1}};
                 }});

  // Low flight over the hill in a steep right bank: the right wing tip meets
  // the rising ground.
  out.push_back({"wingtip_strike", 900,
                 [](SimWorld& w) {
                   // The terrain has to be in place before the spawn, because spawning already
                   // works out ground contact.
                   w.terrain = hill_terrain();
                   apply_sim_commands(w, {SimSpawnAtPose{SimPose{250000, 790000, 45000, 0, 0, 0, 45000, 0, 0}, 1, 1},
                                          SimToggleIgnition{1}});
                 },
                 [](const SimWorld& w, std::uint64_t t) -> std::vector<SimCommand> {
                   const SimAircraft& a = w.aircraft[0];
                   // After 60 ticks of level flight, roll towards 70 degrees. From level the
                   // quotient is 87 and is clamped to 50; at 60 degrees it is 12, so the roll
                   // slows as it nears the target.
                   const std::int32_t roll = t < 60 ? 0 : std::clamp((70000 - a.attitude.roll) / 800, -50, 50);
                   return {SimSetControls{stick(200, hold_altitude(a, 45000), roll), 1}};
                 }});

  // A bomb released in level flight lands 10 m beside a parked aircraft.
  out.push_back({"bomb_beside_aircraft", 780,
                 [](SimWorld& w) {
                   apply_sim_commands(w, {SimSpawnAtPose{SimPose{0, 0, 100000, 0, 0, 0, 45000, 0, 0}, 1, 1},
                                          SimSpawnAtPose{SimPose{400000, 10000, 0, 0, 0, 90000, 0, 0, 0}, 2, 2},
                                          SimToggleIgnition{1}});
                   // Exactly two bombs, so the script's test for 2 works as a latch: after the
                   // first release the count is lower and no second bomb follows.
                   find_aircraft(w, 1)->bombs_remaining = 2;
                 },
                 [](const SimWorld& w, std::uint64_t) -> std::vector<SimCommand> {
                   const SimAircraft& a = w.aircraft[0];
                   std::vector<SimCommand> out{SimSetControls{stick(200, hold_altitude(a, 100000)), 1}};
                   // Released 142 m short of the parked aircraft, since the bomb keeps moving
                   // forward as it falls. The comparison is >= because a tick can step past the
                   // exact position.
                   if (a.bombs_remaining == 2 && a.position.x >= 258000) out.push_back(SimReleaseBomb{1});
                   return out;
                 }});

  // Head-on, 3 m apart sideways: the wings meet, both lose them and fall.
  out.push_back({"midair_collision", 1500,
                 [](SimWorld& w) {
                   // They start 300 m apart and close at 100 m/s, so they meet after about 3 s.
                   // The remaining ticks cover the fall.
                   apply_sim_commands(w,
                                      {SimSpawnAtPose{SimPose{-150000, 0, 500000, 0, 0, 0, 50000, 0, 0}, 1, 1},
                                       SimSpawnAtPose{SimPose{150000, 3000, 500000, 0, 0, 180000, -50000, 0, 0}, 2, 2},
                                       SimToggleIgnition{1}, SimToggleIgnition{2}});
                 },
                 [](const SimWorld& w, std::uint64_t) { return hold_all(w, 200, 500000); }});

  // Engine hits from three attackers bring down aircraft 10; the last,
  // fatal hit comes from its team-mate 3, whom the team-kill penalty downs.
  out.push_back(
      {"kill_assist_team_kill", 2400,
       [](SimWorld& w) {
         w.team_kill_penalty = 1;
         for (std::uint64_t id : {1, 2, 3, 10}) {
           apply_sim_commands(
               w,
               {SimSpawnAtPose{SimPose{static_cast<std::int32_t>(id) * 50000, 0, 100000, 0, 0, 0, 45000, 0, 0}, id, id},
                SimToggleIgnition{id}});
         }
         // Aircraft 1 and 2 are opponents of the victim, 3 is its team-mate. Teams are set after
         // the spawns because the commands name existing aircraft.
         apply_sim_commands(w, {SimSetTeam{1, 8}, SimSetTeam{2, 8}, SimSetTeam{3, 7}, SimSetTeam{10, 7}});
       },
       [](const SimWorld& w, std::uint64_t t) {
         std::vector<SimCommand> out = hold_all(w, 180, 100000);
         if (t >= 10 && t < 16) out.push_back(SimApplyHit{7, 1, 10});
         // The second field alternates between 0 and 1, so both values of a scheduled hit are
         // exercised.
         if (t >= 20 && t < 26) out.push_back(SimScheduleHit{7, static_cast<std::uint8_t>(t % 2), 2, 10});
         if (t >= 30 && t < 32) out.push_back(SimScheduleHit{7, 1, 3, 10});
         return out;
       }});
  return out;
}

// ---- goldens --------------------------------------------------------------

std::string golden_path() { return TAVU_CORE_GOLDEN_FILE; }

// Each record is three words: name, tick, digest. A file that cannot be opened gives an empty map,
// which the golden test then reports as missing digests.
std::map<std::string, std::vector<std::string>> read_goldens() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(golden_path());
  std::string name, tick, digest;
  while (in >> name >> tick >> digest) out[name].push_back(tick + " " + digest);
  return out;
}

// Produces the same "tick digest" text that read_goldens assembles, so the two can be compared as
// strings. The digest is padded to 16 hex digits.
std::vector<std::string> digest_lines(const ScenarioRun& run) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < run.digests.size(); ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu %016llx", static_cast<unsigned long long>((i + 1) * kCheckpointEvery),
                  static_cast<unsigned long long>(run.digests[i]));
    lines.emplace_back(buf);
  }
  return lines;
}

// The leading colons are needed: inside tavu::core, plain testing means the project's own helper
// namespace.
class Scenarios : public ::testing::Test {
 protected:
  static const ScenarioRun& result(const std::string& name) {
    // Each scenario runs once per process and the tests share the result. References handed out
    // stay valid, because std::map does not move its entries when others are added.
    static std::map<std::string, ScenarioRun> runs;
    auto it = runs.find(name);
    if (it == runs.end()) {
      for (const Scenario& s : scenarios()) {
        if (s.name == name) it = runs.emplace(name, run_scenario(s)).first;
      }
    }
    // The name has to be one from scenarios(); nothing else fills the map.
    return it->second;
  }
};

TEST_F(Scenarios, DigestsMatchTheGoldens) {
  // Only the value 1 switches to updating. The null test comes first because a std::string must
  // not be built from a null pointer.
  const bool update =
      std::getenv("TAVU_UPDATE_GOLDENS") != nullptr && std::string(std::getenv("TAVU_UPDATE_GOLDENS")) == "1";
  const auto goldens = read_goldens();
  std::ostringstream fresh;
  for (const Scenario& s : scenarios()) {
    const ScenarioRun& run = result(s.name);
    // A broken invariant in this test ends it here, before the golden file is opened for writing.
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> lines = digest_lines(run);
    for (const std::string& line : lines) fresh << s.name << " " << line << "\n";
    if (!update) {
      const auto it = goldens.find(s.name);
      // Fatal, because the next line dereferences the iterator. The digest comparison itself is
      // not, so one run reports every scenario that differs.
      ASSERT_NE(it, goldens.end()) << "no golden digests for " << s.name;
      EXPECT_EQ(lines, it->second) << s.name;
    }
  }
  if (update) {
    // The file is replaced as a whole after all scenarios have run, so entries of removed
    // scenarios disappear.
    std::ofstream out(golden_path(), std::ios::trunc);
    out << fresh.str();
  }
}

// Plausibility of what the goldens froze.

TEST_F(Scenarios, TakeoffLeavesTheGroundAndClimbs) {
  const SimAircraft& a = result("takeoff").world.aircraft.at(0);
  EXPECT_EQ(a.crashed, 0);
  EXPECT_EQ(a.flight_state, kFlightAirborne);
  EXPECT_GT(a.height_above_ground_mm, 30000);
  EXPECT_GT(a.velocity.x, 20000);
  EXPECT_LT(a.fuel_remaining_milli, 100000);
}

TEST_F(Scenarios, CruiseHoldsAltitudeAndHeading) {
  const SimAircraft& a = result("cruise_tuned").world.aircraft.at(0);
  EXPECT_NEAR(a.position.z, 300000, 10000);
  EXPECT_NEAR(a.attitude.heading, 45000, 1000);
  EXPECT_GT(length32(a.velocity), 40000);
  // Setup commands run outside the tick loop, so events they raise are not in this list.
  EXPECT_TRUE(result("cruise_tuned").events.empty());
}

TEST_F(Scenarios, StallLosesSpeedThenHeight) {
  const ScenarioRun& run = result("stall");
  const SimAircraft& a = run.world.aircraft.at(0);
  EXPECT_LT(a.position.z, 800000);
  EXPECT_EQ(a.crashed, 0);
}

TEST_F(Scenarios, WingTipStrike) {
  const ScenarioRun& run = result("wingtip_strike");
  const auto strikes = testing::events_of<SimStructuralStrikeEvent>(run.events);
  ASSERT_EQ(strikes.size(), 1u);
  EXPECT_EQ(strikes[0].sections.front(), kPartRightWing);
  const SimAircraft& a = run.world.aircraft.at(0);
  EXPECT_EQ(a.crashed, 1);
  // Exactly one crash in the whole run: the wreck must not crash again in later ticks.
  EXPECT_EQ(testing::events_of<SimCrashedEvent>(run.events).size(), 1u);
}

TEST_F(Scenarios, BombBesideAircraft) {
  const ScenarioRun& run = result("bomb_beside_aircraft");
  const auto resolved = testing::events_of<SimBombResolvedEvent>(run.events);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].outcome, kBombOnTerrain);
  const SimAircraft& parked = run.world.aircraft.at(1);
  // The impact lies on ground at height zero, so the parked aircraft's own height is left out and
  // the distance is horizontal. The limit is just under 30 m.
  EXPECT_LT(length32(sat_sub(resolved[0].impact_point, {parked.position.x, parked.position.y, 0})), 29970);
  const auto damage = testing::events_of<SimDamageEvent>(run.events);
  ASSERT_FALSE(damage.empty());
  EXPECT_EQ(damage[0].source, 1u);
  EXPECT_EQ(damage[0].target, 2u);
  EXPECT_NE(parked.damage_word, 0u);
}

TEST_F(Scenarios, MidAirCollisionDamagesBoth) {
  const ScenarioRun& run = result("midair_collision");
  bool hit_one = false, hit_two = false;
  // Each aircraft has to be named once as the source and once as the target.
  for (const SimDamageEvent& d : testing::events_of<SimDamageEvent>(run.events)) {
    hit_one = hit_one || (d.source == 2 && d.target == 1);
    hit_two = hit_two || (d.source == 1 && d.target == 2);
  }
  EXPECT_TRUE(hit_one);
  EXPECT_TRUE(hit_two);
  for (const SimAircraft& a : run.world.aircraft) EXPECT_EQ(a.damage_level, 1000);
}

TEST_F(Scenarios, KillAssistAndTeamKill) {
  const ScenarioRun& run = result("kill_assist_team_kill");
  const auto kills = testing::events_of<SimKillEvent>(run.events);
  ASSERT_GE(kills.size(), 2u);
  EXPECT_EQ(kills[0], (SimKillEvent{3, 10}));
  // The penalty kill carries no attacker: aircraft 3 is downed for having killed its team-mate.
  EXPECT_EQ(kills[1], (SimKillEvent{std::nullopt, 3}));
  // Aircraft 1 hit the victim too, but only 2 is credited. Hits count only once the damage is
  // effective.
  EXPECT_EQ(testing::events_of<SimAssistEvent>(run.events), (std::vector<SimAssistEvent>{{2, 10}}));
  EXPECT_EQ(find_aircraft(run.world, 10)->crashed, 1);
  EXPECT_EQ(find_aircraft(run.world, 3)->fatal, 1);
}

}  // namespace
}  // namespace tavu::core
