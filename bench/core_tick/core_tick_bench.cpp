// Cost of one world tick with 1, 16 and 64 aircraft in flight and bombs
// falling, and of the client's prediction pattern: a fresh world, one
// aircraft, 60 ticks.

#include <benchmark/benchmark.h>

#include "core/sim.h"

namespace tavu::core {
namespace {

SimControls cruise_controls() {
  SimControls c;
  c.throttle = 200;
  c.pitch = 3;
  return c;
}

// `count` aircraft spread over a 2 km square at 300 m, each with bombs, and a
// few bombs already falling per aircraft.
SimWorld busy_world(int count) {
  SimWorld w = new_sim_world(0);
  std::vector<SimCommand> setup;
  for (int i = 0; i < count; ++i) {
    const auto id = static_cast<std::uint64_t>(i + 1);
    setup.push_back(SimSpawnAtPose{
        SimPose{(i % 8) * 250000, (i / 8) * 250000, 300000, 0, 0, (i * 45000) % 360000, 45000, 0, 0}, id, id});
    setup.push_back(SimToggleIgnition{id});
  }
  apply_sim_commands(w, setup);
  for (SimAircraft& a : w.aircraft) a.bombs_remaining = 4;
  std::vector<SimCommand> release;
  for (SimAircraft& a : w.aircraft) release.push_back(SimReleaseBomb{a.aircraft_id});
  apply_sim_commands(w, release);
  return w;
}

void BM_WorldTick(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const SimWorld start = busy_world(count);
  std::vector<SimCommand> controls;
  for (const SimAircraft& a : start.aircraft) controls.push_back(SimSetControls{cruise_controls(), a.aircraft_id});
  SimWorld w = start;
  int ticks = 0;
  for (auto _ : state) {
    // Restart before the bombs land so every tick carries bombs in flight.
    if (++ticks == 200) {
      state.PauseTiming();
      w = start;
      ticks = 0;
      state.ResumeTiming();
    }
    SimStepResult r = step_sim_world(w, controls);
    benchmark::DoNotOptimize(r);
  }
  state.counters["bombs"] = static_cast<double>(start.bombs.size());
}
BENCHMARK(BM_WorldTick)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_Prediction60(benchmark::State& state) {
  SimControls c = cruise_controls();
  for (auto _ : state) {
    SimWorld w = new_sim_world(0);
    w.flight_tuning = 1;
    apply_sim_commands(w, {SimSpawnAtPoseTyped{0, SimPose{0, 0, 300000, 0, 0, 0, 45000, 0, 0}, 1, 1}});
    SimAircraft& a = w.aircraft[0];
    a.ignition_on = 1;
    a.engine_spool_power_milli = 70000;
    for (int i = 0; i < 60; ++i) {
      SimStepResult r = step_sim_world(w, {SimSetControls{c, 1}});
      benchmark::DoNotOptimize(r);
    }
    benchmark::DoNotOptimize(w.aircraft[0].position);
  }
}
BENCHMARK(BM_Prediction60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavu::core
