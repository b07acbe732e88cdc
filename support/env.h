#pragma once
// Environment readers. Every reader is a pure function of a lookup, so tests
// pass their own values without touching the process environment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::support {

// Raw value of a variable, or nothing when it is absent.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// A lookup over the real process environment.
EnvLookup process_env();

// The variable's value when it is present and valid UTF-8; otherwise nothing
// (a value that is not UTF-8 counts as unset, without an error).
std::optional<std::string> env_text(const EnvLookup& lookup, std::string_view name);

// The variable's bytes when present, whatever they hold (for paths, which the
// system passes as bytes).
std::optional<std::string> env_os_text(const EnvLookup& lookup, std::string_view name);

// Switch words, compared byte for byte: true for "1", "on", "yes", "true" (all
// lower or all upper case), false for "0", "no", "off", "false" (same forms),
// nothing for any other text.
std::optional<bool> parse_env_tristate(std::string_view text);

// True only for an off word.
bool parse_env_off_word(std::string_view text);

// Switch that is off unless the variable holds an on word.
bool env_switch_default_off(const EnvLookup& lookup, std::string_view name);

// Switch that is on unless the variable (trimmed) holds an off word.
bool env_switch_default_on(const EnvLookup& lookup, std::string_view name);

// Switch that is on only for "1", "on", "yes" or "true" in any ASCII letter
// case, after trimming.
bool env_flag_on_trimmed(const EnvLookup& lookup, std::string_view name);

// A whole number: one optional leading "+", then decimal digits only, no
// blanks, fitting 64 bits. Nothing when absent or not such a number; the
// caller applies its own default and bounds.
std::optional<std::uint64_t> env_unsigned_value(const EnvLookup& lookup, std::string_view name);

// The names the prediction and diagnostics switches use for the two readers.
inline bool env_flag_on(const EnvLookup& lookup, std::string_view name) { return env_switch_default_off(lookup, name); }
inline bool env_flag_not_off(const EnvLookup& lookup, std::string_view name) {
  return env_switch_default_on(lookup, name);
}

}  // namespace tavu::support
