#pragma once
// Movement updates: compact kinematic records of some aircraft between tick
// updates, with the few events that matter between ticks.
#include "client/presentation/presentation_types.h"
#include "client/protocol/movement_update.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// Applies the aircraft a movement update carries, with their derived steps
// and the few events it brings. Takes the whole state: it reaches every
// record but the feed.
presentation::PresentationTimingReport apply_movement_update(ClientState& state, StateServices& services,
                                                             protocol::SessionMovementUpdate update,
                                                             bool effects_enabled);

}  // namespace tavu::state
