#pragma once
// Tick updates (the full aircraft list, world, member changes, statistics,
// feed, lifecycle and combat signals and events), the steps movement updates
// share with them, and the dispatcher that applies one update frame of any
// kind.
#include <optional>
#include <span>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "client/protocol/downlink_frames.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// The one dispatcher of live updates and of frames a replay plays: applies a
// snapshot, tick or movement frame with effects on (ground-contact sounds,
// remote weapon fire, smoke) and stores the aircraft count in the report. A
// replay seek leaves the effects off and calls the appliers itself. Takes the
// whole state: a tick update reaches every record.
presentation::PresentationTimingReport apply_downlink_frame(ClientState& state, StateServices& services,
                                                            protocol::UpdateDownlinkFrame frame);

// A replicated update in its numbered steps; takes the whole state, as its
// steps change every record.
presentation::PresentationTimingReport apply_replicated_update(ClientState& state, StateServices& services,
                                                               protocol::SessionReplicatedUpdate update,
                                                               bool effects_enabled);

// The steps both kinds of update share.

// True when the events end the local life: a session reset, the despawn or
// crash of `aircraft_id`, or a fatality of `player_id`.
bool events_end_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                           std::span<const protocol::AuthoritativeEvent> events);

// A session reset without its feed line: counts it, sets the status, drops
// the pending inputs, the prediction and every table keyed by aircraft (the
// members and the world stay), and adds the dropped tracks to the report.
void apply_session_reset(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                         EffectsRecord& effects, OwnshipRecord& ownship, PresentationRecord& presented,
                         const protocol::SessionResetEvent& event, presentation::PresentationTimingReport& report);

}  // namespace tavu::state
