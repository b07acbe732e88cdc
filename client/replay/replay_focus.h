// The aircraft a replay follows: chosen when there is none, cycled by the
// reviewer, and published to the session state for the view and the sounds.
#pragma once

#include <cstdint>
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

// Moves the focus `delta` places through the candidates (wrapping both
// ways) and says so in the status text.
void cycle_replay_focus(ReplaySession& session, state::ClientState& state, std::int32_t delta);

}  // namespace tavu::replay
