// The aircraft a replay follows: chosen when there is none, cycled by the
// reviewer, and published to the session state for the view and the sounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/replay/replay_load.h"

namespace tavu::state {
struct ClientState;
}  // namespace tavu::state

namespace tavu::replay {

// The recording's focus candidates, or when it names none the ids of the
// aircraft in the state, in ascending byte order.
std::vector<std::string> replay_focus_candidates(const ReplaySession& session, const state::ClientState& state);

// Picks the first candidate when nothing is focused, then copies the focus
// (or its absence) into the state.
void refresh_replay_focus_view(ReplaySession& session, state::ClientState& state);

// Where the aircraft the replay first follows is at the recording's first
// keyframe that holds it: the focus already chosen, else the first
// candidate, else the keyframe's aircraft of the lowest id. None when no
// keyframe holds it. A guess made before any state exists, for work done
// ahead of the first frame; the session's own focus is set as above.
std::optional<protocol::FixedVec3> replay_start_focus_position(const ReplaySession& session);

// Moves the focus `delta` places through the candidates (wrapping both
// ways) and says so in the status text.
void cycle_replay_focus(ReplaySession& session, state::ClientState& state, std::int32_t delta);

}  // namespace tavu::replay
