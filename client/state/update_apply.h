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

presentation::PresentationTimingReport apply_replicated_update(ClientState& state, StateServices& services,
                                                               protocol::SessionReplicatedUpdate update,
                                                               bool effects_enabled);

// The one dispatcher of live updates and of frames a replay plays: applies a
// snapshot, tick or movement frame with effects on (ground-contact sounds,
// remote weapon fire, smoke) and stores the aircraft count in the report. A
// replay seek leaves the effects off and calls the appliers itself.
presentation::PresentationTimingReport apply_downlink_frame(ClientState& state, StateServices& services,
                                                            protocol::UpdateDownlinkFrame frame);

bool update_ends_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                            const std::vector<protocol::AuthoritativeEvent>& events,
                            const protocol::SessionSignalUpdate& signaling);

void push_server_feed_message(ClientState& state, const protocol::FeedMessage& message);

std::string member_joined_feed_text(const SessionMemberSnapshot& member,
                                    const std::vector<protocol::WorldRuntimeSideSnapshot>& sides);

void bind_ignition_prompt_aircraft(ClientState& state, std::string_view aircraft_id);

std::optional<std::uint32_t> distance_to_local_aircraft(const ClientState& state, std::string_view aircraft_id);

}  // namespace tavu::state
