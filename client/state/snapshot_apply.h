#pragma once
// Applying an authoritative snapshot, and the derived local-player state that
// every update keeps in step with the aircraft table.
#include "client/presentation/presentation_types.h"
#include "client/protocol/session_snapshot.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

inline constexpr std::size_t kAircraftTrailPoints = 18;
inline constexpr std::string_view kSnapshotStatusText = "authoritative snapshot received";

// Replaces the session view with the snapshot and brings every derived table
// into line; returns the presentation timing record of the update. Takes the
// whole state: a snapshot replaces or rebuilds every record.
presentation::UpdateApplyReport apply_session_snapshot(ClientState& state, StateServices& services,
                                                       protocol::SessionSnapshot snapshot);

void update_local_grace_copy(AircraftRecord& fleet, const SessionRecord& session, const AircraftSnapshot* previous,
                             bool ends_local_life);
void update_ignition_watch(AircraftRecord& fleet, const SessionRecord& session);
void revalidate_ignition_prompt(AircraftRecord& fleet, const SessionRecord& session);
void update_aircraft_trails(AircraftRecord& fleet);
void reconcile_local_ammo(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet);
void refresh_aircraft_labels(AircraftRecord& fleet, PresentationRecord& presented, const SessionRecord& session);

}  // namespace tavu::state
