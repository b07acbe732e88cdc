#pragma once
// The 3D view's tuning readers: the switch words and whole numbers of
// support/env under the names the view uses, the float rule every terrain
// knob follows, the presence switches read once per process, and the
// memoising per-frame lookup. The terrain reads some thirty variables per
// frame and more per patch; the frame driver clears the memo at the start
// of each frame, so a value changed between frames still takes effect.

#include <cstdint>
#include <map>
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

// TAVU_TERRAIN_RING_DIAG and TAVU_TERRAIN_SKYLINE_DIAG, evaluated on first
// use and kept for the rest of the process.
bool terrain_ring_diag_enabled();
bool terrain_skyline_diag_enabled();

// A lookup that asks the underlying one once per name and then answers from
// its memo until cleared. Not thread-safe: one per drawing thread.
class MemoEnv {
 public:
  explicit MemoEnv(support::EnvLookup base);
  // Forgets every remembered value (the frame driver calls this first in
  // every 3D frame).
  void clear();
  void begin_frame() { clear(); }
  // A lookup over this memo; valid while the memo lives.
  support::EnvLookup lookup();
  std::size_t remembered() const { return values_.size(); }

 private:
  support::EnvLookup base_;
  std::map<std::string, std::optional<std::string>, std::less<>> values_;
};

// The drawing thread's memo over the process environment.
MemoEnv& frame_env();
// frame_env().lookup(): what the view's per-frame readers use by default.
support::EnvLookup frame_env_lookup();

}  // namespace tavu::view3d
