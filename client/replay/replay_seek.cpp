/*
 * Jumps a replay to a tick by rebuilding the client state from recorded frames. The public moves
 * compute a target inside the playback range and hand it to seek_replay_to_tick, which starts at
 * the nearest keyframe at or before it and applies the frames up to it. Frames passed this way are
 * reduced so that old combat signals and events do not play again. The seek sets the session's
 * tick and cursor, from which the playback clock continues, but leaves the playing flag and the
 * remainder to its callers.
 */
#include "client/replay/replay_seek.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>

#include "client/replay/replay_focus.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_status.h"
#include "client/state/snapshot_apply.h"
#include "client/state/status_line.h"
#include "client/state/update_apply.h"
#include "core/fixed_math.h"

namespace tavu::replay {

namespace {

presentation::UpdateApplyReport apply_for_seek(const ReplayFrame& frame, state::ClientState& state,
                                               state::StateServices& services) {
  presentation::UpdateApplyReport report;
  if (const auto* k = std::get_if<ReplayKeyframe>(&frame)) {
    report = state::apply_session_snapshot(state, services, k->snapshot);
  } else if (const auto* d = std::get_if<ReplayDelta>(&frame)) {
    report = state::apply_replicated_update(state, services, strip_update_for_seek(d->update), false);
  } else {
    // An events frame passed by a seek keeps only its session and tick.
    report = state::apply_replicated_update(state, services, restating_update(std::get<ReplayEventFrame>(frame), state),
                                            false);
  }
  // Set after applying, so for every kind of frame it is the number of aircraft now held.
  report.client_aircraft_state_count = static_cast<std::uint32_t>(state.fleet.aircraft.size());
  return report;
}

// The tick `amount` ticks away, held inside the tick range.
std::uint32_t tick_after(std::uint32_t tick, std::int64_t amount) {
  // Added in 64 bits and then held in range, since unsigned arithmetic would wrap: tick 5 with an
  // amount of -20 gives 0.
  return static_cast<std::uint32_t>(
      core::clamp_range(core::sat_add64(tick, amount), 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Works as a list of what to keep. Events and combat signals stay empty because they are not
// copied, and a field added to the update later is lost in a seek until it is copied here.
protocol::SessionReplicatedUpdate strip_update_for_seek(const protocol::SessionReplicatedUpdate& update) {
  protocol::SessionReplicatedUpdate u;
  u.session_id = update.session_id;
  u.tick = update.tick;
  u.aircraft = update.aircraft;
  u.world = update.world;
  u.signaling.identity = update.signaling.identity;
  u.signaling.member_stats = update.signaling.member_stats;
  return u;
}

// The target is not checked against the playback range here; the functions below do that first. A
// target before the first frame applies nothing, yet still becomes the session's tick.
ReplayReports seek_replay_to_tick(ReplaySession& session, std::uint32_t target, state::ClientState& state,
                                  state::StateServices& services) {
  const auto& frames = session.frames;
  // Frames are sorted by tick: the entries at or below the target end here;
  // the nearest keyframe is searched backwards from that point.
  const auto end = std::upper_bound(frames.begin(), frames.end(), target,
                                    [](std::uint32_t t, const ReplayFrameEntry& e) { return t < entry_tick(e); });
  // Stays 0 when no keyframe lies at or below the target, so the frames are then applied from the
  // first one.
  std::size_t k = 0;
  for (auto it = end; it != frames.begin();) {
    --it;
    if (it->frame.kind() == ReplayFrameKind::Keyframe) {
      k = static_cast<std::size_t>(it - frames.begin());
      break;
    }
  }
  const auto stop = static_cast<std::size_t>(end - frames.begin());
  ReplayReports reports;
  reports.reserve(stop > k ? stop - k : 0);
  // With keyframes at ticks 0 and 20 and deltas at 10, 30 and 40, a target of 35 gives k = 2 and
  // stop = 4: the keyframe at 20 and the delta at 30 are applied. Frames that share the target's
  // tick are included.
  for (std::size_t i = k; i < stop; ++i) reports.push_back(apply_for_seek(frames[i].frame, state, services));
  session.tick = target;
  // Points at the first frame past the target, where playback takes over.
  session.cursor = std::max(stop, k);
  state::reset_session_lists(state.weapons, state.effects, state.fleet, state.session, services);
  refresh_replay_focus_view(session, state);
  return reports;
}

ReplayReports seek_replay_to_start(ReplaySession& session, state::ClientState& state, state::StateServices& services) {
  ReplayReports reports =
      seek_replay_to_tick(session, clamp_to_range(session.tick, replay_playback_range(session)), state, services);
  state::set_status_text(state.session, fmt::format("replay loaded {} tick {} focus {}", replay_status_label(session),
                                                    session.tick, session.focus.value_or("none")));
  return reports;
}

ReplayReports step_replay_ticks(ReplaySession& session, std::int32_t ticks, state::ClientState& state,
                                state::StateServices& services) {
  // A step pauses the replay and drops the fraction of a tick, so later playback starts from
  // exactly the tick shown.
  session.playing = false;
  session.tick_remainder = 0.0;
  const std::uint32_t target = clamp_to_range(tick_after(session.tick, ticks), replay_playback_range(session));
  return seek_replay_to_tick(session, target, state, services);
}

ReplayReports scrub_replay_seconds(ReplaySession& session, std::int32_t seconds, state::ClientState& state,
                                   state::StateServices& services) {
  session.playing = false;
  session.tick_remainder = 0.0;
  // The product saturates in 32 bits, as the amount of a step does.
  const std::int64_t product =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(seconds) * replay_tick_rate(session),
                               std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  const std::uint32_t target = clamp_to_range(tick_after(session.tick, product), replay_playback_range(session));
  return seek_replay_to_tick(session, target, state, services);
}

ReplayReports restart_replay(ReplaySession& session, state::ClientState& state, state::StateServices& services) {
  // Playing is switched on even if the replay was paused or had stopped at its end.
  session.playing = true;
  session.tick_remainder = 0.0;
  return seek_replay_to_tick(session, replay_playback_range(session).first, state, services);
}

}  // namespace tavu::replay
