#pragma once
// The combat step of a tick update: status, kill lines, sounds, indicator
// holds, the server's verdict on locally shown shots and bombs, and holding
// back remote effects while remote aircraft are shown late.
#include <optional>
#include <span>
#include <string>

#include "client/protocol/combat_signal.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

struct CombatContext {
  std::uint32_t tick = 0;
  std::optional<std::string> local_aircraft_id;
  presentation::TextKeySet crash_set;
  bool server_feed_present = false;
  bool incoming_hit_sounded = false;
  bool outgoing_hit_sounded = false;
  presentation::TextKeySet strike_keys;  // of this update
};

// The key that lets one update handle a strike once; none for terrain and for
// an aircraft strike without the other aircraft.
std::optional<std::string> structural_strike_key(const protocol::StructuralStrikeEvent& event);

// Status line, indicators, hit flash and impact sound of one damage event.
// The two flags live for the whole update so each impact sound plays once.
void apply_damage_applied_event(LocalWeaponsRecord& weapons, SessionRecord& session, StateServices& services,
                                const protocol::DamageAppliedEvent& event,
                                std::optional<std::string_view> local_aircraft_id, bool& incoming_hit_sounded,
                                bool& outgoing_hit_sounded, std::string_view phase);

// Takes the whole state: kills, strikes and resolutions reach every record
// but the ownship.
void apply_combat_signals(ClientState& state, StateServices& services, std::span<const protocol::CombatSignal> signals,
                          CombatContext& context);

void apply_projectile_resolution(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                                 StateServices& services, const protocol::ProjectileResolvedSignal& signal);

// True when remote effects of this aircraft wait for the delayed presentation.
bool held_back_for_presentation(const SessionRecord& session, const PresentationRecord& presented,
                                std::string_view aircraft_id);

}  // namespace tavu::state
