/*
 * Reads the prediction and smoothing switches from the environment and turns them into settings.
 * Each reader checks its on/off flag first and returns early when the feature is off, without
 * looking at the millisecond value or writing a status line. When it is on, the value is parsed,
 * limited, reported and returned, so the line shows the number really in use.
 */
#include "client/presentation/ownship_switches.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "support/text.h"

namespace tavu::presentation {
namespace {

constexpr std::uint64_t kDefaultMillis = 50;
// The longest span a Duration holds, in whole milliseconds.
constexpr std::uint64_t kDurationMillisLimit =
    static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max() / 1'000'000);

// An unset variable and one that does not parse both give 50 ms; the limit is applied last, to the
// default as well.
std::uint64_t env_millis(const support::EnvLookup& env, std::string_view name, std::uint64_t limit) {
  const auto text = support::env_text(env, name);
  const std::uint64_t ms = text ? parse_env_millis(*text).value_or(kDefaultMillis) : kDefaultMillis;
  return std::min(ms, limit);
}

// Callers pass values already limited to at most 9,223,372,036,854 ms, so the product fits in the
// signed 64-bit count.
Duration millis(std::uint64_t ms) { return Duration{static_cast<Duration::rep>(ms) * 1'000'000}; }

}  // namespace

std::optional<std::uint64_t> parse_env_millis(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  // Only one sign is removed: "+50" gives 50, while "++50" fails at the second plus in the digit
  // loop.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The text 18446744073709551616 passes the last multiplication but overflows when its final 6
    // is added. It gives nothing, so `env_millis` falls back to 50 and not to the limit.
    if (__builtin_mul_overflow(value, 10U, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

bool read_local_prediction_env(const support::EnvLookup& env, const StatusLineSink& sink) {
  if (!support::env_flag_not_off(env, kLocalPredictionEnv)) return false;
  sink(fmt::format("local_prediction enabled=1 env={}", kLocalPredictionEnv));
  return true;
}

// Only the blend time and the subtick flag come from the environment; the thresholds in the status
// line are the struct's defaults.
std::optional<LocalCorrectionSmoothing> read_local_correction_smoothing_env(const support::EnvLookup& env,
                                                                            const StatusLineSink& sink) {
  if (!support::env_flag_not_off(env, kLocalCorrectionSmoothingEnv)) return std::nullopt;
  LocalCorrectionSmoothing s;
  const std::uint64_t blend_ms = env_millis(env, kLocalCorrectionBlendMsEnv, kDurationMillisLimit);
  s.blend = millis(blend_ms);
  s.subtick_smoothing = support::env_flag_not_off(env, kOwnshipSubtickSmoothingEnv);
  sink(
      fmt::format("local_correction_smoothing enabled=1 blend_ms={} min_distance_mm={} min_attitude_mdeg={} "
                  "snap_distance_mm={} snap_attitude_mdeg={} subtick_smoothing={}",
                  blend_ms, s.min_distance_mm, s.min_attitude_mdeg, s.snap_distance_mm, s.snap_attitude_mdeg,
                  s.subtick_smoothing ? "true" : "false"));
  return s;
}

std::optional<Duration> read_free_running_ownship_env(const support::EnvLookup& env, const StatusLineSink& sink) {
  // This switch is opt-in, unlike prediction and correction smoothing, which stay on until an off
  // word is given.
  if (!support::env_flag_on(env, kFreeRunningOwnshipEnv)) return std::nullopt;
  // A setting of 5000 is cut to 1000, and both the status line and the returned lead show 1000.
  const std::uint64_t lead_ms = env_millis(env, kFreeRunningOwnshipMaxLeadMsEnv, kFreeRunningMaxLeadLimitMs);
  sink(fmt::format("free_running_ownship_presentation enabled=1 env={} max_visual_prediction_lead_ms={}",
                   kFreeRunningOwnshipEnv, lead_ms));
  return millis(lead_ms);
}

std::optional<Duration> read_local_presentation_smoothing_env(const support::EnvLookup& env,
                                                              const StatusLineSink& sink) {
  if (!support::env_flag_on(env, kLocalPresentationSmoothingEnv)) return std::nullopt;
  const std::uint64_t max_ms =
      env_millis(env, kLocalPresentationMaxExtrapolationMsEnv, kLocalPresentationMaxExtrapolationLimitMs);
  sink(fmt::format("local_presentation_smoothing enabled=1 max_extrapolation_ms={}", max_ms));
  return millis(max_ms);
}

}  // namespace tavu::presentation
