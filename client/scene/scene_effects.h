#pragma once
// Smoke as the view draws it: one puff of a damage trail, a fatal trail, a
// wreck or a crash burst. The state keeps and ages the puffs; the view reads
// them through the scene.
#include <cstddef>
#include <cstdint>

#include "client/protocol/state_values.h"

namespace tavu::scene {

enum class SmokePuffKind : std::uint8_t { DamageTrail = 0, FatalTrail = 1, Wreck = 2, CrashBurst = 3 };

struct SmokePuff {
  protocol::FixedVec3 position;
  std::uint32_t age = 0;
  std::uint32_t lifetime = 0;
  std::uint32_t seed = 0;
  std::int32_t rise_rate = 0;
  std::int32_t rise_remainder = 0;
  std::uint16_t base_size = 0;
  std::uint16_t size = 0;
  std::uint16_t shade_rate = 0;
  std::uint8_t base_shade = 0;
  std::uint8_t shade = 0;
  SmokePuffKind kind = SmokePuffKind::DamageTrail;
};

inline constexpr std::size_t kSmokePuffLimit = 540;

}  // namespace tavu::scene
