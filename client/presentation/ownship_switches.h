#pragma once
// The switches of the ownship prediction, read once before the frame loop.
// Each reader takes the environment lookup and hands its one status line
// (without the line feed) to the sink.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "support/env.h"

namespace tavu::presentation {

using StatusLineSink = std::function<void(std::string_view)>;

inline constexpr std::string_view kLocalPredictionEnv = "TAVU_LOCAL_PREDICTION";
inline constexpr std::string_view kLocalCorrectionSmoothingEnv = "TAVU_LOCAL_CORRECTION_SMOOTHING";
inline constexpr std::string_view kLocalCorrectionBlendMsEnv = "TAVU_LOCAL_CORRECTION_BLEND_MS";
inline constexpr std::string_view kOwnshipSubtickSmoothingEnv = "TAVU_OWNSHIP_SUBTICK_SMOOTHING";
inline constexpr std::string_view kFreeRunningOwnshipEnv = "TAVU_FREE_RUNNING_OWNSHIP_PRESENTATION";
inline constexpr std::string_view kFreeRunningOwnshipMaxLeadMsEnv = "TAVU_FREE_RUNNING_OWNSHIP_MAX_LEAD_MS";
inline constexpr std::string_view kLocalPresentationSmoothingEnv = "TAVU_LOCAL_PRESENTATION_SMOOTHING";
inline constexpr std::string_view kLocalPresentationMaxExtrapolationMsEnv =
    "TAVU_LOCAL_PRESENTATION_MAX_EXTRAPOLATION_MS";

// A longer tail would run more flight-model ticks in one frame than a frame
// can afford (1000 ms is 61 ticks).
inline constexpr std::uint64_t kFreeRunningMaxLeadLimitMs = 1000;
inline constexpr std::uint64_t kLocalPresentationMaxExtrapolationLimitMs = 10000;

// The settings of the ownship correction smoother; the four thresholds are
// fixed.
struct LocalCorrectionSmoothing {
  Duration blend{50'000'000};
  std::uint32_t min_distance_mm = 1500;
  std::uint32_t min_attitude_mdeg = 1500;
  std::uint32_t snap_distance_mm = 50000;
  std::uint32_t snap_attitude_mdeg = 45000;
  bool subtick_smoothing = true;

  friend bool operator==(const LocalCorrectionSmoothing&, const LocalCorrectionSmoothing&) = default;
};

// A millisecond value: trimmed, an optional leading "+", then decimal digits
// only; nothing for anything else (a lone sign, an overflow, other text).
std::optional<std::uint64_t> parse_env_millis(std::string_view text);

// On unless the variable holds an off word.
bool read_local_prediction_env(const support::EnvLookup& env, const StatusLineSink& sink);
// Nothing when correction smoothing is switched off.
std::optional<LocalCorrectionSmoothing> read_local_correction_smoothing_env(const support::EnvLookup& env,
                                                                            const StatusLineSink& sink);
// The maximum lead of the free-running tail; nothing unless switched on.
std::optional<Duration> read_free_running_ownship_env(const support::EnvLookup& env, const StatusLineSink& sink);
// The maximum extrapolation without prediction; nothing unless switched on.
std::optional<Duration> read_local_presentation_smoothing_env(const support::EnvLookup& env,
                                                              const StatusLineSink& sink);

}  // namespace tavu::presentation
