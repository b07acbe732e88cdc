// The replay clock: once per frame it turns the frame's elapsed time, scaled
// by the tick rate and the speed step, into ticks, and applies the recorded
// frames it passes through the live session-state appliers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/canonical_world.h"
#include "client/presentation/presentation_types.h"
#include "client/protocol/combat_signal.h"
#include "client/protocol/tick_time.h"
#include "client/replay/replay_load.h"
#include "client/state/state_services.h"

namespace tavu::state {
struct ClientState;
}  // namespace tavu::state

namespace tavu::replay {

struct ReplaySpeed {
  std::string_view label;
  double factor = 1.0;
};

// Five steps; index 2 ("1x") is where a replay starts and where a reset returns.
inline constexpr std::array<ReplaySpeed, 5> REPLAY_SPEEDS{
    {{"0.25x", 0.25}, {"0.5x", 0.5}, {"1x", 1.0}, {"2x", 2.0}, {"4x", 4.0}}};
inline constexpr std::uint64_t kReplaySpeedReset = 2;
inline constexpr std::uint64_t kReplaySpeedLast = REPLAY_SPEEDS.size() - 1;

// The speed step in force; an index past the table reads as the last step.
const ReplaySpeed& replay_speed(const ReplaySession& session);

// The playback range: the manifest's start and end ticks where given, else
// the first and last frame's ticks. The loader refuses an inverted range.
struct ReplayRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
ReplayRange replay_playback_range(const ReplaySession& session);
std::uint32_t clamp_to_range(std::uint32_t tick, ReplayRange range);

// The tick rate with 0 taken as 1 tick a second.
std::uint32_t replay_tick_rate(const ReplaySession& session);

// What one clock step applied: a report per frame, in order, and the weapon
// of every weapon_fired signal of the delta frames applied, in order.
struct ReplayAdvance {
  std::vector<presentation::UpdateApplyReport> reports;
  std::vector<protocol::WeaponSlot> weapon_slots;
};

// An events frame as a tick update that restates the aircraft and world the
// state already holds, without the frame's events: it moves the session and
// tick alone. (An update carrying no aircraft would clear the map.)
protocol::SessionReplicatedUpdate restating_update(const ReplayEventFrame& frame, const state::ClientState& state);

// The per-frame clock (a negative `elapsed` counts as none). `world` is only handed to the local weapon visuals
// for their ground tests (none: flat ground at 0).
ReplayAdvance advance_replay_playback(ReplaySession& session, protocol::Duration elapsed, state::ClientState& state,
                                      state::StateServices& services, const assets::CanonicalWorld* world);

}  // namespace tavu::replay
