// A player's first flight with the built client against the game session:
// Return spawns at a field slot, I starts the engine, W held opens the
// throttle and the aircraft rolls down the runway; the game menu quits.
#include <algorithm>
#include <cstdio>

#include "tests/shell/flying_fixture.h"

namespace tavu::shell::testing_flying {
namespace {

TEST_F(FlyingE2e, SpawnsStartsTheEngineAndRollsThenQuitsThroughTheMenu) {
  ASSERT_NO_FATAL_FAILURE(join());
  ASSERT_NO_FATAL_FAILURE(spawn());
  const auto parked = capture("parked.png");
  ASSERT_NO_FATAL_FAILURE(ignite_and_open_throttle());

  // The aircraft gathers speed and leaves its slot behind.
  constexpr std::int64_t kRollMm = 10'000;
  const bool rolled = eventually([&] { return session_.record().farthest_mm > kRollMm; });
  const Span roll = since_throttle_opened();
  const auto flight = session_.record();
  EXPECT_TRUE(rolled) << "moved " << flight.farthest_mm << " mm at up to " << flight.top_speed_mm_s << " mm/s\n"
                      << output_.err;
  EXPECT_GT(flight.top_speed_mm_s, 0);
  std::printf("ground_roll wall_ms=%lld ticks=%llu distance_mm=%lld top_speed_mm_s=%lld\n",
              static_cast<long long>(roll.wall.count()), static_cast<unsigned long long>(roll.ticks),
              static_cast<long long>(flight.farthest_mm), static_cast<long long>(flight.top_speed_mm_s));
  const auto rolling = capture("rolling.png");
  EXPECT_GT(x_.pixels_differing(parked, rolling), 1000);

  // The spawn came after the join, then inputs for the seated aircraft:
  // one ignition toggle and a throttle that only rises while W is held.
  const auto& reliable = flight.reliable;
  const auto join_at = std::ranges::find(reliable, "join_session");
  EXPECT_NE(join_at, reliable.end());
  EXPECT_NE(std::find(join_at, reliable.end(), "spawn"), reliable.end());
  EXPECT_EQ(flight.ignition_toggles, 1u);
  const auto inputs = control_inputs(session_.input_frames());
  std::vector<int> throttles;
  int ignition_inputs = 0;
  for (const auto& input : inputs) {
    EXPECT_EQ(input.aircraft_id, "a1");
    throttles.push_back(input.controls.throttle);
    ignition_inputs += input.controls.toggle_ignition ? 1 : 0;
  }
  EXPECT_EQ(ignition_inputs, 1);
  ASSERT_FALSE(throttles.empty());
  EXPECT_TRUE(std::ranges::is_sorted(throttles));
  EXPECT_LT(throttles.front(), throttles.back());
  EXPECT_EQ(flight.highest_throttle, throttles.back());

  // The client predicted its own aircraft stepping along.
  const auto steps =
      line_values(read(presentation_log()), "presentation_timing_tick ", " local_aircraft=a1 ", "local_raw_step_mm");
  EXPECT_TRUE(std::ranges::any_of(steps, [](double mm) { return mm > 0.0; })) << steps.size() << " local samples";

  quit_through_menu();
}

}  // namespace
}  // namespace tavu::shell::testing_flying
