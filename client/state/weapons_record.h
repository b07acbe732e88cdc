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
#include "client/scene/scene_weapons.h"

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

// The visuals and notices are the scene's types: the view reads the state's
// lists as they are.
using scene::BombImpactMarker;
using scene::DamageIndicator;
using scene::kBombImpactMarkerLimit;
using scene::LocalShotVisual;
using scene::ShotFlightState;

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
