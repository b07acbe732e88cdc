/*
 * Reads the smoothing settings from the environment and converts their time spans into whole
 * ticks. The main switch is read first: when it is off, no other variable is looked at and no
 * status line is sent. A number that is missing or does not parse falls back to its default
 * instead of failing the start.
 */
#include "client/presentation/presentation_settings.h"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "client/protocol/tick_time.h"
#include "core/fixed_math.h"
#include "support/text.h"

namespace tavu::presentation {
namespace {

// Trimmed text of an optional "+" and decimal digits, within `limit`;
// anything else gives nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t limit) {
  text = support::trim_unicode_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With limit 4294967295 and value 429496729, a final 5
    // passes and a final 6 is refused. The subtraction needs a limit of at least 9.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t read_unsigned(const support::EnvLookup& env, std::string_view name, std::uint64_t limit,
                            std::uint64_t fallback) {
  const auto text = support::env_text(env, name);
  if (!text) return fallback;
  // Too large a number is not cut to the limit but replaced by the fallback: a delay of 4294967296
  // gives 83.
  return parse_unsigned(*text, limit).value_or(fallback);
}

}  // namespace

std::uint32_t presentation_delay_ticks(std::uint32_t delay_ms) {
  // 83 ms gives (4980 + 500) / 1000 = 5 ticks.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(delay_ms) * protocol::kTickRateHz + 500) / 1000);
}

std::uint32_t max_extrapolation_ticks(Duration max_extrapolation) {
  if (max_extrapolation.count() <= 0) return 0;
  // In 128 bits: nanoseconds x 60 leaves 64 bits for long spans.
  const __int128 scaled = static_cast<__int128>(max_extrapolation.count()) * protocol::kTickRateHz;
  // Rounds up, so any positive span allows at least one tick: 50 ms gives exactly 3, 51 ms gives
  // 4.
  const __int128 ticks = (scaled + 999'999'999) / 1'000'000'000;
  return core::clamp_u32(static_cast<std::uint64_t>(ticks));  // at most 5.6e11: fits
}

std::optional<PresentationSmoothing> read_presentation_smoothing_env(const support::EnvLookup& env,
                                                                     const StatusLineSink& sink) {
  if (!support::env_switch_default_on(env, "TAVU_PRESENTATION_SMOOTHING")) return std::nullopt;
  PresentationSmoothing s;
  s.delay_ms = static_cast<std::uint32_t>(
      read_unsigned(env, "TAVU_PRESENTATION_DELAY_MS", std::numeric_limits<std::uint32_t>::max(), 83));
  std::uint64_t extrapolation_ms =
      read_unsigned(env, "TAVU_PRESENTATION_MAX_EXTRAPOLATION_MS", std::numeric_limits<std::uint64_t>::max(), 50);
  // The cap comes before the signed conversion, because parsing accepts the full unsigned 64-bit
  // range.
  if (extrapolation_ms > kMaxExtrapolationCapMs) extrapolation_ms = kMaxExtrapolationCapMs;
  s.max_extrapolation = std::chrono::milliseconds(static_cast<std::int64_t>(extrapolation_ms));
  s.dynamic_lod = support::env_switch_default_on(env, "TAVU_PRESENTATION_DYNAMIC_LOD");
  s.extrapolation = support::env_switch_default_on(env, "TAVU_PRESENTATION_EXTRAPOLATION");
  // Calling an empty std::function would throw.
  if (sink) {
    sink(fmt::format(
        "presentation_smoothing enabled=1 delay_ms={} delay_ticks={} max_extrapolation_ms={} dynamic_lod={} "
        "extrapolation={}",
        s.delay_ms, presentation_delay_ticks(s.delay_ms), extrapolation_ms, s.dynamic_lod ? 1 : 0,
        s.extrapolation ? 1 : 0));
  }
  return s;
}

std::optional<PresentationSmoothing> adaptive_delay_settings(const std::optional<PresentationSmoothing>& settings,
                                                             const support::EnvLookup& env) {
  // Presence counts, not validity: text that does not parse leaves the delay at 83 and still rules
  // out the adaptive delay.
  if (!settings || support::env_text(env, "TAVU_PRESENTATION_DELAY_MS")) return std::nullopt;
  return settings;
}

}  // namespace tavu::presentation
