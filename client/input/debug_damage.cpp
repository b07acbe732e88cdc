/*
 * Turns debug damage requests into their text commands and decides from an environment value
 * whether the feature is armed.
 */
#include "client/input/debug_damage.h"

#include <array>

#include <fmt/format.h>

namespace tavu::input {

namespace {
constexpr std::array<std::string_view, kDebugDamagePartCount> kPartNames = {"right_wing", "left_wing", "elevator",
                                                                            "rudder",     "engine",    "lower_front"};
}

std::optional<std::string_view> debug_damage_part_name(std::uint8_t part) {
  // The bound is checked before indexing, so part 6 and above give no name.
  if (part >= kPartNames.size()) return std::nullopt;
  return kPartNames[part];
}

std::string format_debug_damage_label(const DebugDamageRequest& request) {
  if (request.kind == DebugDamageKind::Heal) return "debug_heal";
  // The keys only make parts 0..5; anything else is named by its index so
  // the label stays well formed.
  if (auto name = debug_damage_part_name(request.part)) {
    return fmt::format("debug_damage {} {}", *name, request.amount);
  }
  // fmt prints a uint8_t as a number, so part 9 with amount 100 reads "debug_damage 9 100".
  return fmt::format("debug_damage {} {}", request.part, request.amount);
}

bool debug_damage_switch_on(std::optional<std::string_view> value) {
  if (!value) return false;
  // The whole text has to match: "True" or "on" with a trailing space leaves the feature off.
  for (std::string_view word : {"1", "on", "ON", "true", "TRUE"}) {
    if (*value == word) return true;
  }
  return false;
}

bool debug_damage_allowed(const EnvLookup& lookup) {
  auto value = support::env_text(lookup, "TAVU_ALLOW_DEBUG_DAMAGE");
  return debug_damage_switch_on(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

}  // namespace tavu::input
