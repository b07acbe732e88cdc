// One frame of ownship prediction with 0, 10, 60 and 180 pending inputs,
// plain and smoothed, beside the bare core replay of the same inputs (a new
// world, one spawn, one step per input); and the free-running tail of 4 ticks.
#include <benchmark/benchmark.h>

#include "client/state/ownship_prediction.h"
#include "core/sim.h"

namespace tavu::state {
namespace {

// Gives a repeating pattern that depends only on i, so the benchmarks replay equal inputs. Pitch
// runs from -4500 to 4500 and roll from -4000 to 4000. The arithmetic is unsigned: for i = 1, 1500
// - 4500 wraps, and the cast to 16 bits brings it back to -3000.
protocol::ControlInputState input(std::uint32_t i) {
  protocol::ControlInputState c;
  c.pitch = static_cast<std::int16_t>((i % 7) * 1500 - 4500);
  c.roll = static_cast<std::int16_t>((i % 5) * 2000 - 4000);
  c.throttle = 220;
  c.fire_primary = i % 4 == 0;
  return c;
}

// The height equals position.z, so the two figures describe the same place.
AircraftSnapshot ownship() {
  AircraftSnapshot a;
  a.aircraft_id = "ac-1";
  a.pilot_id = "p1";
  a.is_spawned = true;
  a.position = {0, 0, 1'500'000};
  a.height_above_ground_mm = 1'500'000;
  a.linear_velocity = {60'000, 0, 0};
  a.controls.throttle = 200;
  a.ignition_on = true;
  a.engine_spool_power_milli = 78'000;
  a.fuel_remaining_milli = 80'000;
  a.primary_ammo_remaining = 650;
  return a;
}

// The ids form a chain: the local player "p1" leads to its member entry, that to "ac-1", and that
// to the aircraft in the fleet. Pending inputs are numbered from 1 and name the same aircraft.
ClientState session(std::uint32_t pending) {
  ClientState s = new_client_session_state("ace", "local_default", "/tmp/bundle");
  s.session.local_player_id = "p1";
  SessionMemberSnapshot m;
  m.player_id = "p1";
  m.aircraft_id = "ac-1";
  s.session.members.emplace("p1", m);
  s.fleet.aircraft.emplace("ac-1", ownship());
  s.session.tick = 1000;
  for (std::uint32_t i = 1; i <= pending; ++i)
    presentation::add_pending_input(s.ownship.sent_inputs, PendingInput{"ac-1", i, input(i)});
  return s;
}

void BM_BareReplay(benchmark::State& st) {
  const auto n = static_cast<std::uint32_t>(st.range(0));
  std::vector<std::vector<core::SimCommand>> commands;
  // The command lists are built before the timed loop, so only the new world, the spawn and the
  // steps are measured. With n = 0 just the first two remain.
  for (std::uint32_t i = 1; i <= n; ++i) {
    const auto c = input(i);
    commands.push_back({core::SimSetControls{{c.pitch, c.roll, c.yaw, c.throttle, c.fire_primary, 0, 0}, 1}});
    // The shot joins the list of the same input, so it runs in the same step as the controls and
    // the step count stays n.
    if (c.fire_primary) commands.back().emplace_back(core::SimFirePrimary{1});
  }
  const AircraftSnapshot a = ownship();
  for (auto _ : st) {
    core::SimWorld w = core::new_sim_world(0);
    // Position and forward speed come from ownship(), the same start the prediction benchmarks
    // use.
    core::apply_sim_commands(
        w, {core::SimSpawnAtPoseTyped{
               0, {a.position.x, a.position.y, a.position.z, 0, 0, 0, a.linear_velocity.x, 0, 0}, 1, 1}});
    for (const auto& list : commands) core::step_sim_world(w, list);
    benchmark::DoNotOptimize(w.aircraft.front().position);
  }
}

void BM_PredictOwnship(benchmark::State& st) {
  ClientState s = session(static_cast<std::uint32_t>(st.range(0)));
  for (auto _ : st) {
    predict_ownship(s.ownship, s.session, s.fleet);
    benchmark::DoNotOptimize(s.ownship.predicted_ownship);
  }
}

void BM_PredictOwnshipSmoothed(benchmark::State& st) {
  ClientState s = session(static_cast<std::uint32_t>(st.range(0)));
  const presentation::LocalCorrectionSmoothing settings;
  Duration now{1'000'000'000};
  for (auto _ : st) {
    // Adds about a sixtieth of 1'000'000'000 per iteration, so each call sees a later time than
    // the one before.
    now += Duration{16'666'667};
    predict_ownship_smoothed(s.ownship, s.session, s.fleet, now, settings);
    benchmark::DoNotOptimize(s.ownship.predicted_ownship);
  }
}

void BM_FreeRunningTail4(benchmark::State& st) {
  ClientState s = session(0);
  // For i = 3 this gives pitch 0, roll 2000 and no shot.
  const auto current = input(3);
  for (auto _ : st) {
    // Drops the previous result, so each iteration starts without a prediction.
    s.ownship.predicted_ownship.reset();
    predict_ownship_free_running(s.ownship, s.session, s.fleet, Duration{50'000'000}, current, Duration{50'000'000});
    benchmark::DoNotOptimize(s.ownship.predicted_ownship);
  }
}

// The three benchmarks share these counts, so their rows can be compared one to one.
BENCHMARK(BM_BareReplay)->Arg(0)->Arg(10)->Arg(60)->Arg(180);
BENCHMARK(BM_PredictOwnship)->Arg(0)->Arg(10)->Arg(60)->Arg(180);
BENCHMARK(BM_PredictOwnshipSmoothed)->Arg(0)->Arg(10)->Arg(60)->Arg(180);
BENCHMARK(BM_FreeRunningTail4);

}  // namespace
}  // namespace tavu::state
