#pragma once
// The local player's weapons as the client shows them before the server
// confirms: the ammunition ledger, the shots and bomb markers in flight, the
// fire cadence, and the damage indicators of the cockpit.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/combat_signal.h"

namespace tavu::state {

using presentation::Duration;
using protocol::FixedVec3;

struct AircraftRecord;
struct SessionRecord;

struct LocalAmmoLedger {
  std::string aircraft_id;
  std::set<std::uint32_t> pending_shot_ids;
  std::uint32_t last_primary_fire_count = 0;
  std::uint16_t shown_ammo = 0;
  std::uint16_t last_primary_ammo_remaining = 0;

  friend bool operator==(const LocalAmmoLedger&, const LocalAmmoLedger&) = default;
};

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

struct LocalWeaponsRecord {
  std::optional<LocalAmmoLedger> local_ammo;
  std::vector<LocalShotVisual> local_shot_visuals;
  std::vector<BombImpactMarker> bomb_impact_markers;
  std::optional<std::uint32_t> last_bomb_release_tick;
  Duration primary_fire_accumulator{83'333'333};
  Duration weapon_visual_step_accumulator{0};
  std::uint32_t next_local_shot_id = 1;
  bool primary_trigger_was_held = false;

  // Damage indicators.
  std::optional<std::uint32_t> kill_marker_tick;
  std::optional<DamageIndicator> damage_in_indicator;
  std::optional<DamageIndicator> hit_out_indicator;
  std::uint32_t hit_flash_countdown = 0;
};

// The damage-in flash, hit-out flash and kill marker all go off.
void clear_damage_indicators(LocalWeaponsRecord& weapons);

// Appends a marker and keeps the newest 32.
void push_bomb_impact_marker(LocalWeaponsRecord& weapons, FixedVec3 point);

// The ammunition shown for the local aircraft: the server's count less the
// shots still waiting for it; a new aircraft, a rearm or a reset starts the
// ledger afresh.
void reconcile_local_ammo(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet);

}  // namespace tavu::state
