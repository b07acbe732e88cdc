// The built client flies on from its ground roll until the game session sees
// the aircraft leave the ground: full throttle, and the stick pulled back
// (the Down key) once the aircraft is fast enough to fly.
#include <cstdio>

#include "tests/shell/flying_fixture.h"

namespace tavu::shell::testing_flying {
namespace {

// Forward speed at which the pilot pulls back, in mm/s.
constexpr std::int64_t kRotateSpeedMmS = 25'000;

TEST_F(FlyingE2e, TakesOffFromTheRunway) {
  ASSERT_NO_FATAL_FAILURE(join());
  ASSERT_NO_FATAL_FAILURE(spawn());
  ASSERT_NO_FATAL_FAILURE(ignite_and_open_throttle());

  std::optional<Span> rotated;
  const bool airborne = eventually(
      [&] {
        const auto flight = session_.record();
        if (!rotated && flight.top_speed_mm_s >= kRotateSpeedMmS) {
          x_.tool("xdotool keydown Down");
          rotated = since_throttle_opened();
        }
        return flight.airborne_tick.has_value();
      },
      150s);
  const Span took_off = since_throttle_opened();
  const auto flight = session_.record();
  if (rotated) x_.tool("xdotool keyup Down");
  ASSERT_TRUE(airborne) << "moved " << flight.farthest_mm << " mm at up to " << flight.top_speed_mm_s << " mm/s\n"
                        << output_.err;
  std::printf(
      "take_off wall_ms=%lld ticks_since_throttle=%llu ticks_since_spawn=%llu rotated_ms=%lld "
      "distance_mm=%lld top_speed_mm_s=%lld\n",
      static_cast<long long>(took_off.wall.count()), static_cast<unsigned long long>(took_off.ticks),
      static_cast<unsigned long long>(*flight.airborne_tick - flight.spawn_tick),
      static_cast<long long>(rotated ? rotated->wall.count() : -1), static_cast<long long>(flight.farthest_mm),
      static_cast<long long>(flight.top_speed_mm_s));
  EXPECT_GT(*flight.airborne_tick, flight.spawn_tick);
  (void)capture("airborne.png");

  quit_through_menu();
}

}  // namespace
}  // namespace tavu::shell::testing_flying
