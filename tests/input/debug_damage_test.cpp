/*
 * Checks the text labels made for debug damage and heal requests, and the environment switch that
 * permits them, using a lookup function in place of the real environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "client/input/debug_damage.h"

namespace tavu::input {
namespace {

TEST(DebugDamage, Labels) {
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::damage(0, 100)), "debug_damage right_wing 100");
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::damage(2, 100)), "debug_damage elevator 100");
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::damage(5, 100)), "debug_damage lower_front 100");
  // 4294967295 is the largest 32-bit unsigned value, so a signed conversion on the way to the text
  // would show up here as -1.
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::damage(4, 4294967295u)), "debug_damage engine 4294967295");
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::heal()), "debug_heal");
  // A part the keys never make still gives a well-formed label.
  EXPECT_EQ(format_debug_damage_label(DebugDamageRequest::damage(200, 1)), "debug_damage 200 1");
}

TEST(DebugDamage, SwitchTakesExactWordsOnly) {
  // Matching is exact: mixed case such as "On" is refused and surrounding spaces are not trimmed.
  const std::map<std::string, bool> cases = {
      {"1", true},   {"on", true},  {"ON", true},  {"true", true}, {"TRUE", true}, {"yes", false},
      {"On", false}, {" 1", false}, {"1 ", false}, {"0", false},   {"", false},    {"True", false},
  };
  for (const auto& [value, want] : cases) {
    EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "TAVU_ALLOW_DEBUG_DAMAGE") return value;
      return std::nullopt;
    };
    EXPECT_EQ(debug_damage_allowed(lookup), want) << '"' << value << '"';
  }
  // An unset variable refuses too, separately from the empty string above.
  EXPECT_FALSE(debug_damage_allowed([](std::string_view) { return std::optional<std::string>(); }));
}

}  // namespace
}  // namespace tavu::input
