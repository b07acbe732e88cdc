/*
 * Keeps the aircraft a replay follows in session.focus and copies it into the client state through
 * set_focus_aircraft. Refreshing fills an absent focus and cycling replaces it; both then publish
 * the result, so the session holds the value to change. The start position lookup only reads the
 * session and needs no client state.
 */
#include "client/replay/replay_focus.h"

#include <fmt/format.h>

#include "client/state/client_state.h"
#include "client/state/status_line.h"

namespace tavu::replay {

std::vector<std::string> replay_focus_candidates(const ReplaySession& session, const state::ClientState& state) {
  if (!session.focus_candidates.empty()) return session.focus_candidates;
  std::vector<std::string> ids;
  ids.reserve(state.fleet.aircraft.size());
  for (const auto& [id, a] : state.fleet.aircraft) ids.push_back(id);
  return ids;
}

void refresh_replay_focus_view(ReplaySession& session, state::ClientState& state) {
  // A focus already set is kept without checking that its aircraft is still in the fleet.
  if (!session.focus) {
    if (!session.focus_candidates.empty()) {
      session.focus = session.focus_candidates.front();
    } else if (!state.fleet.aircraft.empty()) {
      session.focus = state.fleet.aircraft.begin()->first;
    }
  }
  state::set_focus_aircraft(state.session, session.focus);
}

std::optional<protocol::FixedVec3> replay_start_focus_position(const ReplaySession& session) {
  std::optional<std::string> wanted = session.focus;
  if (!wanted && !session.focus_candidates.empty()) wanted = session.focus_candidates.front();
  for (const ReplayFrameEntry& entry : session.frames) {
    const auto* keyframe = std::get_if<ReplayKeyframe>(&entry.frame);
    if (keyframe == nullptr) continue;
    const protocol::AircraftSnapshot* found = nullptr;
    for (const protocol::AircraftSnapshot& a : keyframe->snapshot.aircraft) {
      // With a wanted id only a match counts; without one the lowest id wins, so b, a, c leaves a.
      if (wanted ? a.aircraft_id == *wanted : found == nullptr || a.aircraft_id < found->aircraft_id) found = &a;
    }
    if (found != nullptr) return found->position;
  }
  return std::nullopt;
}

void cycle_replay_focus(ReplaySession& session, state::ClientState& state, std::int32_t delta) {
  const std::vector<std::string> candidates = replay_focus_candidates(session, state);
  if (candidates.empty()) {
    session.focus.reset();
    state::set_focus_aircraft(state.session, std::nullopt);
    state::set_status_text(state.session, "replay focus unavailable");
    return;
  }
  // A focus that is not among the candidates counts as place 0, so with several of them a delta of
  // 1 lands on place 1.
  std::int64_t i = 0;
  if (session.focus) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (candidates[k] == *session.focus) {
        i = static_cast<std::int64_t>(k);
        break;
      }
    }
  }
  // In 64 bits: the position plus any 32-bit delta cannot overflow.
  const auto n = static_cast<std::int64_t>(candidates.size());
  // The remainder takes the dividend's sign: with 3 candidates, place 0 and delta -1 give -1,
  // which is raised to 2.
  std::int64_t j = (i + delta) % n;
  if (j < 0) j += n;
  session.focus = candidates[static_cast<std::size_t>(j)];
  state::set_focus_aircraft(state.session, session.focus);
  state::set_status_text(state.session, fmt::format("replay focus {}", *session.focus));
}

}  // namespace tavu::replay
