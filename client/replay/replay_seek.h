// Seeking: the state is rebuilt from the nearest keyframe at or before the
// target, applying the frames up to it without their transient effects
// (events, feed lines, sounds, combat and lifecycle signals).
#pragma once

#include <cstdint>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/session_snapshot.h"
#include "client/replay/replay_load.h"
#include "client/state/state_services.h"

namespace tavu::state {
struct ClientState;
}  // namespace tavu::state

namespace tavu::replay {

using ReplayReports = std::vector<presentation::UpdateApplyReport>;

// A copy of a delta that keeps what a seek needs: session, tick, aircraft,
// world and the identity and member-statistics signals.
protocol::SessionReplicatedUpdate strip_update_for_seek(const protocol::SessionReplicatedUpdate& update);

// Applies from the nearest keyframe up to `target` (already inside the
// playback range), moves the tick and cursor there and clears the local
// lists the jump left behind. Keeps the speed, the fraction and `playing`.
ReplayReports seek_replay_to_tick(ReplaySession& session, std::uint32_t target, state::ClientState& state,
                                  state::StateServices& services);

// After loading: brings the state to the session's tick and says so.
ReplayReports seek_replay_to_start(ReplaySession& session, state::ClientState& state, state::StateServices& services);
// Both pause first; the amounts saturate before the range clamp.
ReplayReports step_replay_ticks(ReplaySession& session, std::int32_t ticks, state::ClientState& state,
                                state::StateServices& services);
ReplayReports scrub_replay_seconds(ReplaySession& session, std::int32_t seconds, state::ClientState& state,
                                   state::StateServices& services);
// Back to the first tick, playing.
ReplayReports restart_replay(ReplaySession& session, state::ClientState& state, state::StateServices& services);

}  // namespace tavu::replay
