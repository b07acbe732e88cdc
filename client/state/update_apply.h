#pragma once
// Tick updates (the full aircraft list, world, member changes, statistics,
// feed, lifecycle and combat signals and events) and the dispatcher that
// applies one update frame of any kind.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/downlink_frames.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// The one dispatcher of live updates and of frames a replay plays: applies a
// snapshot, tick or movement frame with effects on (ground-contact sounds,
// remote weapon fire, smoke) and stores the aircraft count in the report. A
// replay seek leaves the effects off and calls the appliers itself. Takes the
// whole state: one frame changes every record.
presentation::PresentationTimingReport apply_downlink_frame(ClientState& state, StateServices& services,
                                                            protocol::UpdateDownlinkFrame frame);

// A replicated update in its numbered steps; takes the whole state, as its
// steps change every record.
presentation::PresentationTimingReport apply_replicated_update(ClientState& state, StateServices& services,
                                                               protocol::SessionReplicatedUpdate update,
                                                               bool effects_enabled);

}  // namespace tavu::state
