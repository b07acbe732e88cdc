#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/input/input_env.h"

namespace tavu::input {

enum class DebugDamageKind : std::uint8_t { Damage, Heal };

// A request to damage one part of the player's own aircraft, or to heal it.
// `part` and `amount` only mean something for Damage.
struct DebugDamageRequest {
  DebugDamageKind kind = DebugDamageKind::Heal;
  std::uint8_t part = 0;
  std::uint32_t amount = 0;

  static DebugDamageRequest damage(std::uint8_t part, std::uint32_t amount) {
    return {DebugDamageKind::Damage, part, amount};
  }
  static DebugDamageRequest heal() { return {}; }

  friend bool operator==(const DebugDamageRequest&, const DebugDamageRequest&) = default;
};

inline constexpr std::uint8_t kDebugDamagePartCount = 6;
inline constexpr std::uint32_t kDebugDamageKeyAmount = 100;

// "right_wing", "left_wing", ...; none past the last part.
std::optional<std::string_view> debug_damage_part_name(std::uint8_t part);

// The text command sent to the server and shown as status.
std::string format_debug_damage_label(const DebugDamageRequest& request);

// Whether a TAVU_ALLOW_DEBUG_DAMAGE value arms the feature: exact words only.
bool debug_damage_switch_on(std::optional<std::string_view> value);
bool debug_damage_allowed(const EnvLookup& lookup);

}  // namespace tavu::input
