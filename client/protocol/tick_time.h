#pragma once
// The game's time: one family of clock types for every area above this one,
// and the 60 Hz tick in the two lengths the client uses.
//
// The simulation tick is 1/60 s truncated to whole nanoseconds; fixed steps
// (one input command each) and prediction leads count in it. The paced frame
// loop and the network thread's input interval run on 60 Hz rounded to whole
// microseconds, so both cadences use the same period.

#include <chrono>
#include <cstdint>

#include "core/sim_units.h"

namespace tavu::protocol {

using Duration = std::chrono::nanoseconds;
using SteadyInstant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Ticks in one second, the simulation's own rate.
inline constexpr std::int32_t kTickRateHz = core::kTicksPerSecond;
// One simulation tick: 16,666,666 ns.
inline constexpr Duration kTickStep{16'666'666};
static_assert(kTickStep == Duration{std::chrono::seconds{1}} / kTickRateHz);
// One period of the paced frame loop and of the network input interval: 16,667,000 ns.
inline constexpr Duration kTickInterval{16'667'000};
static_assert(kTickInterval == std::chrono::microseconds{(1'000'000 + kTickRateHz / 2) / kTickRateHz});

// a + b, held at the longest span of its sign instead of wrapping.
constexpr Duration sat_add(Duration a, Duration b) {
  Duration::rep sum = 0;
  if (__builtin_add_overflow(a.count(), b.count(), &sum))
    return b > Duration::zero() ? Duration::max() : Duration::min();
  return Duration{sum};
}

}  // namespace tavu::protocol
