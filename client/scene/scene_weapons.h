#pragma once
// The local weapons as the view draws them: the rounds and bombs the client
// flies ahead of the server, the scorch marks of bomb impacts and the
// damage notices of the cockpit. The state keeps and steps them; the view
// reads them through the scene.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/combat_signal.h"
#include "client/protocol/state_values.h"

namespace tavu::scene {

using protocol::FixedVec3;

enum class ShotFlightState : std::uint8_t { HitAircraft = 0, HitGround = 1, InFlight = 2 };

struct LocalShotVisual {
  std::optional<std::string> owner_aircraft_id;
  std::optional<FixedVec3> presented_origin;
  std::optional<FixedVec3> presented_velocity;
  std::optional<std::uint32_t> client_shot_id;
  FixedVec3 origin;
  FixedVec3 previous;
  FixedVec3 current;
  FixedVec3 velocity;
  std::uint32_t age = 0;
  protocol::WeaponSlot weapon = protocol::WeaponSlot::Primary;
  ShotFlightState flight_state = ShotFlightState::InFlight;
  std::uint8_t linger = 0;
};

struct BombImpactMarker {
  FixedVec3 point;
  std::uint8_t age = 0;
};

inline constexpr std::size_t kBombImpactMarkerLimit = 32;

struct DamageIndicator {
  std::uint32_t amount = 0;
  std::uint32_t last_tick = 0;
  std::uint32_t hold_ticks = 0;
  bool outgoing = false;

  friend bool operator==(const DamageIndicator&, const DamageIndicator&) = default;
};

// `tick` minus `since`, 0 when `tick` is the smaller.
inline std::uint32_t ticks_since(std::uint32_t tick, std::uint32_t since) { return tick > since ? tick - since : 0; }

}  // namespace tavu::scene
