/*
 * Reads switches and numbers through a caller-supplied lookup. Most readers first pass through
 * env_text, which drops invalid UTF-8, and then compare against the shared word lists or parse
 * digits. Unrecognised text leaves a switch at its default, so the readers differ mainly in that
 * default and in whether they trim.
 */
#include "support/env.h"

#include <algorithm>
#include <array>

#include "support/os_env.h"
#include "support/text.h"

namespace tavu::support {

EnvLookup process_env() {
  return [](std::string_view name) { return os::environment_value(name); };
}

std::optional<std::string> env_text(const EnvLookup& lookup, std::string_view name) {
  auto value = lookup(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> env_os_text(const EnvLookup& lookup, std::string_view name) { return lookup(name); }

namespace {

constexpr std::array<std::string_view, 7> kOnWords{"1", "on", "ON", "yes", "YES", "true", "TRUE"};
constexpr std::array<std::string_view, 7> kOffWords{"0", "no", "NO", "off", "OFF", "false", "FALSE"};

bool contains(const auto& words, std::string_view text) {
  for (const auto word : words) {
    if (word == text) return true;
  }
  return false;
}

}  // namespace

std::optional<bool> parse_env_tristate(std::string_view text) {
  if (contains(kOnWords, text)) return true;
  if (contains(kOffWords, text)) return false;
  return std::nullopt;
}

bool parse_env_off_word(std::string_view text) { return contains(kOffWords, text); }

bool env_switch_default_off(const EnvLookup& lookup, std::string_view name) {
  const auto value = env_text(lookup, name);
  // The comparison is true only for an on word; an off word and an unknown word both give false.
  return value && parse_env_tristate(*value) == true;
}

bool env_switch_default_on(const EnvLookup& lookup, std::string_view name) {
  const auto value = env_text(lookup, name);
  // Trimming makes " off " count, but the match is still case-sensitive: "Off" leaves the switch
  // on.
  return !(value && parse_env_off_word(trim_unicode_white_space(*value)));
}

bool env_flag_on_trimmed(const EnvLookup& lookup, std::string_view name) {
  const auto value = env_text(lookup, name);
  if (!value) return false;
  const std::string_view word = trim_unicode_white_space(*value);
  // Compared exactly, because the case folding below would also turn the control character 0x11
  // into '1'.
  if (word == "1") return true;
  for (const std::string_view on : {"on", "yes", "true"}) {
    // Setting bit 0x20 lowers ASCII capitals, so "Yes" matches "yes".
    if (word.size() == on.size() &&
        std::equal(word.begin(), word.end(), on.begin(), [](char a, char b) { return (a | 0x20) == b; })) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> env_unsigned_value(const EnvLookup& lookup, std::string_view name) {
  const auto value = env_text(lookup, name);
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t result = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap: after 1844674407370955161, a digit 5 still
    // fits and a 6 is refused.
    if (result > (UINT64_MAX - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

}  // namespace tavu::support
