#include "client/view3d/tuning/view_switches.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace tavu::view3d {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<float> parse_decimal_f32(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;  // also the infinity and NaN words: they give the default anyway
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // The grammar is checked, so strtof reads exactly this text (in the C
  // locale, which the program never changes); it rounds straight to f32.
  const std::string owned(text);
  return std::strtof(owned.c_str(), nullptr);
}

float env_float_knob(const support::EnvLookup& lookup, std::string_view name, float fallback, float low, float high) {
  const auto value = support::env_text(lookup, name);
  if (!value) return fallback;
  const auto parsed = parse_decimal_f32(*value);
  if (!parsed || !std::isfinite(*parsed)) return fallback;
  float v = *parsed;
  if (v < low) v = low;
  if (v > high) v = high;
  return v;
}

bool env_present(const support::EnvLookup& lookup, std::string_view name) {
  return support::env_os_text(lookup, name).has_value();
}

ReticleCueLogSettings read_reticle_cue_log_settings(const support::EnvLookup& lookup) {
  ReticleCueLogSettings s;
  s.on = env_flag_on_trimmed(lookup, "TAVU_RETICLE_CUE_LOG");
  if (s.on) s.path = support::env_text(lookup, "TAVU_RETICLE_CUE_LOG_PATH").value_or(s.path);
  return s;
}

}  // namespace tavu::view3d
