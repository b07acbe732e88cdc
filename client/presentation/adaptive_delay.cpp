/*
 * Derives the presentation delay from the spacing of arriving updates. Arrivals add intervals to
 * the shared state; the per-frame call turns them into a target now and then and moves the current
 * delay towards it. Both calls must use the same clock, and since nothing here locks, calls on one
 * state must not overlap.
 */
#include "client/presentation/adaptive_delay.h"
#include "core/fixed_math.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tavu::presentation {
namespace {

std::uint32_t clamp_delay(std::uint32_t ms) { return std::clamp(ms, kAdaptiveDelayFloorMs, kAdaptiveDelayCeilingMs); }

// Nearest-rank 99th percentile, plus the margin, within floor and ceiling.
std::uint32_t target_from_samples(const std::deque<ArrivalSample>& samples) {
  std::vector<std::uint32_t> intervals;
  intervals.reserve(samples.size());
  for (const ArrivalSample& s : samples) intervals.push_back(s.interval_ms);
  std::sort(intervals.begin(), intervals.end());
  const std::size_t n = intervals.size();
  // Rounds 99% of n up in whole numbers: 200 samples give rank 198 and index 197. Up to 99 samples
  // this picks the largest interval. The list must not be empty, or n - 1 would wrap; the caller's
  // minimum sample count sees to that.
  const std::size_t rank = (99 * n + 99) / 100;
  const std::size_t index = std::min(n - 1, std::max<std::size_t>(rank, 1) - 1);
  const std::uint32_t p99 = intervals[index];
  // A percentile of 50 gives 67, while 10 gives 27 and is lifted to 33.
  return clamp_delay(core::sat_add_u32(p99, kAdaptiveDelayMarginMs));
}

}  // namespace

AdaptivePresentationDelay new_adaptive_presentation_delay(const PresentationSmoothing& settings,
                                                          const StatusLineSink& sink) {
  if (sink) {
    sink(fmt::format("presentation_delay adaptive=1 initial_ms={} floor_ms={} ceiling_ms={}", settings.delay_ms,
                     kAdaptiveDelayFloorMs, kAdaptiveDelayCeilingMs));
  }
  AdaptivePresentationDelay d;
  d.current_delay_ms = d.target_delay_ms = clamp_delay(settings.delay_ms);
  return d;
}

void record_timing_sample(AdaptivePresentationDelay& delay, SteadyInstant arrived_at) {
  if (delay.last_arrival) {
    // A clock that runs backwards gives a zero-length interval.
    const auto interval = std::max(arrived_at - *delay.last_arrival, SteadyInstant::duration::zero());
    if (interval <= kAdaptiveDelayLongestInterval) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
      delay.samples.push_back({arrived_at, static_cast<std::uint32_t>(ms)});
    }
  }
  // Moves on even when the interval was too long to keep, so the next one is measured from this
  // arrival and not across the pause.
  delay.last_arrival = arrived_at;
  // The oldest samples sit at the front. Expiry happens only on an arrival, so during silence the
  // old samples stay in use.
  while (!delay.samples.empty() && arrived_at - delay.samples.front().arrived_at > kAdaptiveDelayWindow) {
    delay.samples.pop_front();
  }
}

std::uint32_t update_adaptive_presentation_delay(AdaptivePresentationDelay& delay, SteadyInstant now) {
  if (!delay.last_recompute || now - *delay.last_recompute >= kAdaptiveDelayRecomputePeriod) {
    delay.last_recompute = now;
    // With too few samples the previous target stands until a later recompute.
    if (delay.samples.size() >= kAdaptiveDelayMinSamples) delay.target_delay_ms = target_from_samples(delay.samples);
  }
  if (delay.target_delay_ms > delay.current_delay_ms) {
    delay.current_delay_ms = delay.target_delay_ms;
    // A rise restarts the hold as well, so no fall follows it for 5 seconds.
    delay.last_change = now;
  } else if (delay.target_delay_ms < delay.current_delay_ms) {
    if (!delay.last_change || now - *delay.last_change >= kAdaptiveDelayFallHold) {
      const std::uint32_t lowered =
          delay.current_delay_ms > kAdaptiveDelayMaxFallMs ? delay.current_delay_ms - kAdaptiveDelayMaxFallMs : 0;
      // From 83 towards a target of 40 the delay goes to 66, 49 and then 40, with at least 5
      // seconds between steps.
      delay.current_delay_ms = std::max(delay.target_delay_ms, lowered);
      delay.last_change = now;
    }
  }
  return delay.current_delay_ms;
}

}  // namespace tavu::presentation
