#pragma once
// The presentation delay that follows how often updates arrive: the 99th
// percentile of the last 10 s of arrival intervals plus a margin, raised at
// once and lowered slowly. The frame loop owns it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "client/presentation/presentation_settings.h"
#include "client/presentation/presentation_types.h"
#include "client/protocol/tick_time.h"

namespace tavu::presentation {

using SteadyInstant = protocol::SteadyInstant;

inline constexpr std::uint32_t kAdaptiveDelayFloorMs = 33;
inline constexpr std::uint32_t kAdaptiveDelayCeilingMs = 116;
inline constexpr std::uint32_t kAdaptiveDelayMarginMs = 17;
inline constexpr std::uint32_t kAdaptiveDelayMaxFallMs = 17;
inline constexpr std::size_t kAdaptiveDelayMinSamples = 30;
inline constexpr auto kAdaptiveDelayRecomputePeriod = std::chrono::milliseconds(250);
inline constexpr auto kAdaptiveDelayFallHold = std::chrono::seconds(5);
inline constexpr auto kAdaptiveDelayWindow = std::chrono::seconds(10);
inline constexpr auto kAdaptiveDelayLongestInterval = std::chrono::seconds(1);

struct ArrivalSample {
  SteadyInstant arrived_at;
  std::uint32_t interval_ms = 0;
};

struct AdaptivePresentationDelay {
  std::deque<ArrivalSample> samples;
  std::optional<SteadyInstant> last_arrival;
  std::optional<SteadyInstant> last_recompute;
  std::optional<SteadyInstant> last_change;
  std::uint32_t current_delay_ms = 83;
  std::uint32_t target_delay_ms = 83;
};

// Starts at the configured delay clamped to 33..116; one
// "presentation_delay" line to the sink.
AdaptivePresentationDelay new_adaptive_presentation_delay(const PresentationSmoothing& settings,
                                                          const StatusLineSink& sink);

// One downlink update arrived at `arrived_at`.
void record_timing_sample(AdaptivePresentationDelay& delay, SteadyInstant arrived_at);

// Once per frame: the delay in milliseconds to present this frame with.
std::uint32_t update_adaptive_presentation_delay(AdaptivePresentationDelay& delay, SteadyInstant now);

}  // namespace tavu::presentation
