#pragma once
// Applying an authoritative snapshot.
#include "client/presentation/presentation_types.h"
#include "client/protocol/session_snapshot.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

inline constexpr std::string_view kSnapshotStatusText = "authoritative snapshot received";

// Replaces the session view with the snapshot and brings every derived table
// into line; returns the presentation timing record of the update. Takes the
// whole state: a snapshot replaces or rebuilds every record but the feed.
presentation::UpdateApplyReport apply_session_snapshot(ClientState& state, StateServices& services,
                                                       protocol::SessionSnapshot snapshot);

}  // namespace tavu::state
