#pragma once
// The 3D view's tuning readers: the switch words and whole numbers of
// support/env under the names the view uses, the float rule every terrain
// knob follows, and the presence switches. The view's owner reads through
// them into the view's settings records (view_settings.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/env.h"

namespace tavu::view3d {

// Off unless exactly "1", "on", "ON", "yes", "YES", "true" or "TRUE", untrimmed.
inline bool env_value_is_on(const support::EnvLookup& lookup, std::string_view name) {
  return support::env_switch_default_off(lookup, name);
}
// On unless the trimmed value is "0", "no", "NO", "off", "OFF", "false" or "FALSE".
inline bool env_value_is_not_off(const support::EnvLookup& lookup, std::string_view name) {
  return support::env_switch_default_on(lookup, name);
}
// TAVU_SMOKE_RENDER, read at every call: on unless switched off.
inline bool smoke_render_enabled(const support::EnvLookup& lookup) {
  return env_value_is_not_off(lookup, "TAVU_SMOKE_RENDER");
}
using support::env_flag_on_trimmed;
using support::env_unsigned_value;

// A decimal number as the float knobs accept it, untrimmed: optional sign,
// digits with an optional point, optional exponent. Nothing for anything
// else, including hexadecimal, blanks, and the infinity and not-a-number
// words; a literal beyond the f32 range reads as infinite.
std::optional<float> parse_decimal_f32(std::string_view text);

// The float rule: absent, not a number or not finite gives `fallback`; a
// finite value is raised to `low`, then lowered to `high`.
float env_float_knob(const support::EnvLookup& lookup, std::string_view name, float fallback, float low, float high);

// Presence switch: on whenever the variable is set, whatever its bytes.
bool env_present(const support::EnvLookup& lookup, std::string_view name);

// The reticle cue log: off unless TAVU_RETICLE_CUE_LOG is on (trimmed, any
// letter case); the file is TAVU_RETICLE_CUE_LOG_PATH or the default.
inline constexpr std::string_view kDefaultReticleCueLogPath = "working/logs/reticle-cue.log";
struct ReticleCueLogSettings {
  bool on = false;
  std::string path{kDefaultReticleCueLogPath};
  bool operator==(const ReticleCueLogSettings&) const = default;
};
ReticleCueLogSettings read_reticle_cue_log_settings(const support::EnvLookup& lookup);

}  // namespace tavu::view3d
