#pragma once
// Movement updates: compact kinematic records of some aircraft between tick
// updates, with the few events that matter between ticks.
#include <optional>
#include <span>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "client/protocol/movement_update.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// Applies the aircraft a movement update carries, with their derived steps;
// takes the whole state, as those steps reach every record.
presentation::PresentationTimingReport apply_movement_update(ClientState& state, StateServices& services,
                                                             protocol::SessionMovementUpdate update,
                                                             bool effects_enabled);

bool events_end_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                           std::span<const protocol::AuthoritativeEvent> events);

// The pilot and model of an aircraft come from the member list.
void apply_member_identity(const SessionRecord& session, AircraftSnapshot& aircraft);

void acknowledge_applied_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                               std::string_view aircraft_id, std::optional<std::uint32_t> input_seq);

// Clears every table keyed by aircraft; returns the presentation tracks dropped.
std::uint32_t reset_session_aircraft(AircraftRecord& fleet, PresentationRecord& presented, EffectsRecord& effects,
                                     LocalWeaponsRecord& weapons);

// The steps a session reset takes in both kinds of update, without its feed
// line; adds the dropped tracks to the report. Takes the whole state: a
// reset empties every record but the feed.
void apply_session_reset(ClientState& state, const protocol::SessionResetEvent& event,
                         presentation::PresentationTimingReport& report);

void add_lifecycle_removal(presentation::PresentationTimingReport& report);

}  // namespace tavu::state
