/*
 * Moves a replay forward in time. Elapsed time becomes whole ticks, with the fraction kept in the
 * session for the next call, and the recorded frames between the old and the new tick are applied
 * to the client state in order. The session's tick, cursor and remainder carry the position from
 * call to call, and seeking writes the same three. The local weapon visuals are advanced in the
 * gaps between frames, so they stay in step with the state.
 */
#include "client/replay/replay_playback.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <variant>

#include "client/replay/replay_focus.h"
#include "client/state/local_weapons.h"
#include "client/state/update_apply.h"
#include "core/fixed_math.h"

namespace tavu::replay {

namespace {

// An events frame is played as a restating update with its events, so only
// they take effect.
protocol::SessionReplicatedUpdate events_update_for_play(const ReplayEventFrame& frame,
                                                         const state::ClientState& state) {
  // Built from the state at the moment the frame is reached, so aircraft changed by earlier frames
  // of the same clock step are restated as changed.
  protocol::SessionReplicatedUpdate u = restating_update(frame, state);
  u.events = frame.events;
  return u;
}

// Applies one frame with effects on; the entry itself is never changed so a
// later seek can apply it again.
presentation::UpdateApplyReport apply_for_play(const ReplayFrame& frame, state::ClientState& state,
                                               state::StateServices& services,
                                               std::vector<protocol::WeaponSlot>& slots) {
  if (const auto* k = std::get_if<ReplayKeyframe>(&frame)) {
    return state::apply_downlink_frame(state, services, protocol::UpdateDownlinkFrame{k->snapshot});
  }
  if (const auto* d = std::get_if<ReplayDelta>(&frame)) {
    auto report = state::apply_downlink_frame(state, services, protocol::UpdateDownlinkFrame{d->update});
    // The slots come from the recorded signals, not from the report. Keyframes and events frames
    // add none.
    for (const protocol::CombatSignal& s : d->update.signaling.combat) {
      if (const auto* fired = std::get_if<protocol::WeaponFiredSignal>(&s)) slots.push_back(fired->weapon);
    }
    return report;
  }
  const auto& e = std::get<ReplayEventFrame>(frame);
  return state::apply_downlink_frame(state, services, protocol::UpdateDownlinkFrame{events_update_for_play(e, state)});
}

void advance_visuals(state::ClientState& state, state::StateServices& services, std::uint32_t from, std::uint32_t to,
                     const assets::CanonicalWorld* world) {
  // The test keeps the unsigned subtraction from wrapping, and skips the call for a second frame
  // on the same tick.
  if (to > from)
    state::advance_local_weapon_visuals_replay(state.weapons, state.session, state.fleet, services, to - from, world);
}

}  // namespace

protocol::SessionReplicatedUpdate restating_update(const ReplayEventFrame& frame, const state::ClientState& state) {
  protocol::SessionReplicatedUpdate u;
  u.session_id = frame.session_id;
  u.tick = frame.tick;
  u.aircraft.reserve(state.fleet.aircraft.size());
  for (const auto& [id, a] : state.fleet.aircraft) u.aircraft.push_back(a);  // the map is in id order
  u.world = state.session.world;
  return u;
}

const ReplaySpeed& replay_speed(const ReplaySession& session) {
  return REPLAY_SPEEDS[std::min(session.speed_index, kReplaySpeedLast)];
}

ReplayRange replay_playback_range(const ReplaySession& session) {
  assert(!session.frames.empty());
  // With assertions off, an empty replay without manifest ticks gets the range 0 to 0 instead of
  // reading a missing frame.
  const std::uint32_t first_frame = session.frames.empty() ? 0 : entry_tick(session.frames.front());
  const std::uint32_t last_frame = session.frames.empty() ? 0 : entry_tick(session.frames.back());
  ReplayRange r{session.manifest.start_tick.value_or(first_frame), session.manifest.end_tick.value_or(last_frame)};
  // The loader refuses an inverted range; should one arrive anyway the range
  // collapses to its first tick rather than handing std::clamp bad bounds.
  assert(r.first <= r.last);
  if (r.last < r.first) r.last = r.first;
  return r;
}

std::uint32_t clamp_to_range(std::uint32_t tick, ReplayRange range) {
  // std::clamp is undefined when its upper bound is below the lower one. The max prevents that: a
  // range of 50 to 20 yields 50.
  return std::clamp(tick, range.first, std::max(range.first, range.last));
}

std::uint32_t replay_tick_rate(const ReplaySession& session) {
  return session.manifest.tick_rate_hz == 0 ? 1u : session.manifest.tick_rate_hz;
}

ReplayAdvance advance_replay_playback(ReplaySession& session, protocol::Duration elapsed, state::ClientState& state,
                                      state::StateServices& services, const assets::CanonicalWorld* world) {
  ReplayAdvance out;
  if (!session.playing) return out;
  const ReplayRange range = replay_playback_range(session);
  // Already at the end: playing stops before any time is counted, and the remainder stays as it
  // was.
  if (session.tick >= range.last) {
    session.playing = false;
    return out;
  }

  // Whole seconds and the nanoseconds past them, summed as before the split.
  const std::int64_t nanos = std::max<std::int64_t>(elapsed.count(), 0);
  const double seconds =
      static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1'000'000'000.0;
  // At 60 ticks a second, 20 ms at 0.5x with a remainder of 0.5 gives 60 * 0.02 * 0.5 + 0.5 = 1.1,
  // so one tick passes and about 0.1 is kept.
  const double acc =
      static_cast<double>(replay_tick_rate(session)) * seconds * replay_speed(session).factor + session.tick_remainder;
  // Stored before the early return below, so short steps add up. At 60 ticks a second and 1x, 4 ms
  // is 0.24 of a tick, and the fifth such call reaches 1.2 and moves.
  session.tick_remainder = acc;
  constexpr double kMaxWhole = std::numeric_limits<std::uint32_t>::max();
  const double floored = std::floor(acc);
  // A value that is not a number moves nothing.
  const std::uint32_t whole =
      std::isnan(floored) ? 0u : static_cast<std::uint32_t>(std::clamp(floored, 0.0, kMaxWhole));
  if (whole == 0) return out;
  session.tick_remainder = acc - static_cast<double>(whole);

  // The sum saturates so that a large step cannot wrap to a low tick. From tick 95 with 10 whole
  // ticks and a range ending at 100, the target is 100.
  const std::uint32_t target = clamp_to_range(std::min(core::sat_add_u32(session.tick, whole), range.last), range);

  const std::uint32_t old = session.tick;
  std::uint32_t last = old;
  const std::size_t n = session.frames.size();
  std::size_t cursor = static_cast<std::size_t>(std::min<std::uint64_t>(session.cursor, n));
  for (; cursor < n; ++cursor) {
    const ReplayFrameEntry& entry = session.frames[cursor];
    const std::uint32_t t = entry_tick(entry);
    // The cursor stays on this frame, so the next call looks at it first.
    if (t > target) break;
    // At or below the old tick: applied before, or covered by a seek.
    if (t <= old) continue;
    // Visuals catch up to the frame's tick before the frame is applied. From tick 10 to 17 with
    // frames at 12 and 15, they advance by 2, 3 and finally 2 after the loop.
    advance_visuals(state, services, last, t, world);
    out.reports.push_back(apply_for_play(entry.frame, state, services, out.weapon_slots));
    last = t;
  }
  session.cursor = cursor;
  advance_visuals(state, services, last, target, world);
  session.tick = target;
  refresh_replay_focus_view(session, state);
  // Stops in the same call that reaches the end, so the caller sees playing go false together with
  // the last reports.
  if (session.tick >= range.last) session.playing = false;
  return out;
}

}  // namespace tavu::replay
