#include "client/state/session_queries.h"

namespace tavu::state {
namespace {

template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool ignition_waiting(const AircraftSnapshot& a) {
  return a.is_spawned && !a.status.fatal && !a.status.crashed && !a.ignition_on && a.fuel_remaining_milli > 0;
}

std::vector<AircraftRef> collect_except(const ClientState& state, std::optional<std::string_view> excluded) {
  std::vector<AircraftRef> out;
  out.reserve(4);
  for (const auto& [id, a] : state.fleet.aircraft) {
    if (excluded && *excluded == a.aircraft_id) continue;
    out.push_back(&aircraft_for_view(state, a));
  }
  return out;
}

}  // namespace

const SessionMemberSnapshot* local_member(const ClientState& state) {
  if (!state.session.local_player_id) return nullptr;
  auto it = state.session.members.find(*state.session.local_player_id);
  return it == state.session.members.end() ? nullptr : &it->second;
}

std::optional<std::string_view> local_aircraft_id(const ClientState& state) {
  const SessionMemberSnapshot* member = local_member(state);
  if (member == nullptr || !member->aircraft_id) return std::nullopt;
  return std::string_view(*member->aircraft_id);
}

AircraftRef local_aircraft_from_maps(const ClientState& state) {
  const auto id = local_aircraft_id(state);
  if (!id) return nullptr;
  auto it = state.fleet.aircraft.find(*id);
  return it == state.fleet.aircraft.end() ? nullptr : &it->second;
}

AircraftRef usable_grace_copy(const ClientState& state) {
  if (!state.fleet.grace_started_tick || !state.fleet.local_grace_copy) return nullptr;
  if (ticks_since(state.session.tick, *state.fleet.grace_started_tick) > kLocalGraceTicks) return nullptr;
  return &*state.fleet.local_grace_copy;
}

AircraftRef local_aircraft_with_grace(const ClientState& state) {
  if (AircraftRef live = local_aircraft_from_maps(state)) return live;
  return usable_grace_copy(state);
}

AircraftRef local_aircraft_for_view(const ClientState& state) {
  if (state.ownship.predicted_ownship) return &*state.ownship.predicted_ownship;
  return local_aircraft_with_grace(state);
}

bool has_local_aircraft(const ClientState& state) { return local_aircraft_with_grace(state) != nullptr; }

const AircraftSnapshot& aircraft_for_view(const ClientState& state, const AircraftSnapshot& record) {
  const auto local_id = local_aircraft_id(state);
  if (local_id && *local_id == record.aircraft_id) {
    return state.ownship.predicted_ownship ? *state.ownship.predicted_ownship : record;
  }
  if (const AircraftSnapshot* presented = find_in(state.presentation.aircraft, record.aircraft_id)) return *presented;
  return record;
}

AircraftRef focused_aircraft(const ClientState& state) {
  if (!state.session.focus_aircraft_id) return nullptr;
  const AircraftSnapshot* a = find_in(state.fleet.aircraft, *state.session.focus_aircraft_id);
  return a == nullptr ? nullptr : &aircraft_for_view(state, *a);
}

std::string_view local_member_state_label(const ClientState& state) {
  if (!state.session.local_player_id) return "joining";
  const AircraftSnapshot* a = local_aircraft_from_maps(state);
  if (a == nullptr) return "ready";
  if (a->status.crashed) return "crashed";
  if (a->status.fatal) return "fatal";
  return "spawned";
}

bool local_crash_respawn_ready(const ClientState& state) {
  const AircraftSnapshot* a = local_aircraft_from_maps(state);
  return a != nullptr && a->status.crashed && state.fleet.local_crash_seen_tick &&
         ticks_since(state.session.tick, *state.fleet.local_crash_seen_tick) >= kRespawnPromptTicks;
}

bool ignition_prompt_needed(const ClientState& state) {
  if (!state.fleet.ignition_prompt_aircraft_id) return false;
  if (const SessionMemberSnapshot* member = local_member(state);
      member != nullptr && member->aircraft_id && *member->aircraft_id != *state.fleet.ignition_prompt_aircraft_id) {
    return false;
  }
  const AircraftSnapshot* a = find_in(state.fleet.aircraft, *state.fleet.ignition_prompt_aircraft_id);
  return a != nullptr && ignition_waiting(*a);
}

std::optional<std::string_view> side_id_for_aircraft(const ClientState& state, std::string_view aircraft_id) {
  // The first member (in key order) bound to the aircraft decides, even
  // when it has no side.
  for (const auto& [key, member] : state.session.members) {
    if (member.aircraft_id && *member.aircraft_id == aircraft_id) {
      if (!member.side_id) return std::nullopt;
      return std::string_view(*member.side_id);
    }
  }
  return std::nullopt;
}

const std::vector<FixedVec3>* trail_points_for_aircraft(const ClientState& state, std::string_view aircraft_id) {
  if (const auto* presented = find_in(state.presentation.trails, aircraft_id)) return presented;
  return find_in(state.fleet.aircraft_trails, aircraft_id);
}

std::vector<AircraftRef> collect_other_aircraft_local(const ClientState& state) {
  std::optional<std::string> excluded;
  if (const auto id = local_aircraft_id(state)) excluded.emplace(*id);
  return collect_except(state, excluded ? std::optional<std::string_view>(*excluded) : std::nullopt);
}

std::vector<AircraftRef> collect_other_aircraft_focus(const ClientState& state) {
  return collect_except(state, state.session.focus_aircraft_id
                                   ? std::optional<std::string_view>(*state.session.focus_aircraft_id)
                                   : std::nullopt);
}

}  // namespace tavu::state
