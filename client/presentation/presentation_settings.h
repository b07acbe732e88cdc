#pragma once
// The switches of remote presentation smoothing, read once at start-up, and
// the tick counts derived from them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "support/env.h"

namespace tavu::presentation {

// Where the readers put their one status line (without its line feed).
using StatusLineSink = std::function<void(std::string_view)>;

// A configured maximum extrapolation above this is cut to it: further
// extrapolation shows nothing useful and the products it feeds grow without
// bound.
inline constexpr std::uint64_t kMaxExtrapolationCapMs = 10'000;

// (delay_ms x 60 + 500) / 1000: the nearest 60 Hz tick, halves up.
std::uint32_t presentation_delay_ticks(std::uint32_t delay_ms);

// ceil(span in ns x 60 / 1e9), saturated; a negative span gives 0.
std::uint32_t max_extrapolation_ticks(Duration max_extrapolation);

// Absent when TAVU_PRESENTATION_SMOOTHING holds an off word; otherwise the
// settings, with one "presentation_smoothing" line to the sink.
std::optional<PresentationSmoothing> read_presentation_smoothing_env(const support::EnvLookup& env,
                                                                     const StatusLineSink& sink);

// The settings the adaptive delay starts from: present only when smoothing is
// on and TAVU_PRESENTATION_DELAY_MS is not set (any text fixes the delay).
std::optional<PresentationSmoothing> adaptive_delay_settings(const std::optional<PresentationSmoothing>& settings,
                                                             const support::EnvLookup& env);

}  // namespace tavu::presentation
