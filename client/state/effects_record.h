#pragma once
// Smoke, crash plumes, and the remote events held back for the presentation
// delay so they show when the delayed aircraft reach them.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/combat_signal.h"
#include "client/protocol/strike_events.h"
#include "client/scene/scene_effects.h"

namespace tavu::state {

using protocol::FixedVec3;

// The puffs are the scene's type: the view reads the state's list as it is.
using scene::kSmokePuffLimit;
using scene::SmokePuff;
using scene::SmokePuffKind;

struct CrashPlume {
  std::optional<std::string> label;
  FixedVec3 position;
  std::uint32_t age = 0;
  std::uint32_t countdown = 0;
};

// Remote weapon fire held back for the presentation delay.
struct DeferredWeaponEvent {
  std::string aircraft_id;
  std::uint32_t tick = 0;
  std::uint32_t shot_count = 0;
  std::uint32_t first_count = 0;
  protocol::WeaponSlot weapon = protocol::WeaponSlot::Primary;
};

// Visual effects of remote aircraft held back for the presentation delay.
struct SmokeEmission {
  std::string aircraft_id;
  std::uint32_t tick = 0;
  std::int32_t height_above_ground_mm = 0;
  bool fatal = false;
};
struct AircraftCrash {
  std::string aircraft_id;
  std::uint32_t tick = 0;
};
struct ProjectileResolution {
  protocol::ProjectileResolvedSignal signal;
  std::uint32_t tick = 0;
};
struct StructuralStrike {
  protocol::StructuralStrikeEvent event;
  std::uint32_t tick = 0;
  std::uint8_t flags = 0;
};
using DeferredPresentationEvent = std::variant<SmokeEmission, AircraftCrash, ProjectileResolution, StructuralStrike>;

// The names the presentation pass uses for the two held-back queues' entries.
using PendingFireEvent = DeferredWeaponEvent;
using PendingPresentationEvent = DeferredPresentationEvent;

// The aircraft a held-back event belongs to.
const std::string& deferred_event_aircraft_id(const DeferredPresentationEvent& event);
std::uint32_t deferred_event_tick(const DeferredPresentationEvent& event);

struct EffectsRecord {
  std::vector<SmokePuff> smoke_puffs;
  std::vector<CrashPlume> crash_plumes;
  presentation::TextKeyMap<std::uint32_t> smoke_emission_counters;
  std::deque<DeferredPresentationEvent> deferred_presentation_events;
  std::deque<DeferredWeaponEvent> deferred_weapon_events;
};

}  // namespace tavu::state
