/*
 * Answers questions about the session by lookup, without caching anything. The local aircraft is
 * found by a chain: local player id, member, the member's aircraft id, then the fleet map; a break
 * at any link means there is none. On top of that live record, the view queries prefer the
 * prediction for the local aircraft and the presented copy for others. Returned pointers,
 * references and views lead into the records passed in.
 */
#include "client/state/session_queries.h"

#include "client/state/state_math.h"
#include "support/text.h"

namespace tavu::state {
namespace {

// A missing key gives null and adds no entry, and the lookup takes the view without building a
// string.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// An aircraft without fuel does not count as waiting.
bool ignition_waiting(const AircraftSnapshot& a) {
  return a.is_spawned && !a.status.fatal && !a.status.crashed && !a.ignition_on && a.fuel_remaining_milli > 0;
}

// Leaves out at most the one excluded id; with no exclusion the whole fleet is returned, each
// aircraft in the form the view shows.
std::vector<AircraftRef> collect_except(const SessionRecord& session, const AircraftRecord& fleet,
                                        const OwnshipRecord& ownship, const PresentationRecord& presented,
                                        std::optional<std::string_view> excluded) {
  std::vector<AircraftRef> out;
  // Only a starting size; the vector grows past it.
  out.reserve(4);
  for (const auto& [id, a] : fleet.aircraft) {
    if (excluded && *excluded == a.aircraft_id) continue;
    out.push_back(&aircraft_for_view(session, ownship, presented, a));
  }
  return out;
}

}  // namespace

const SessionMemberSnapshot* local_member(const SessionRecord& session) {
  if (!session.local_player_id) return nullptr;
  auto it = session.members.find(*session.local_player_id);
  return it == session.members.end() ? nullptr : &it->second;
}

// The view points at the member's own string, so callers that need it longer must copy it.
std::optional<std::string_view> local_aircraft_id(const SessionRecord& session) {
  const SessionMemberSnapshot* member = local_member(session);
  if (member == nullptr || !member->aircraft_id) return std::nullopt;
  return std::string_view(*member->aircraft_id);
}

// The plain server record, with neither prediction nor grace copy. Crash state and distances are
// judged by this one.
AircraftRef local_aircraft_from_maps(const SessionRecord& session, const AircraftRecord& fleet) {
  const auto id = local_aircraft_id(session);
  if (!id) return nullptr;
  auto it = fleet.aircraft.find(*id);
  return it == fleet.aircraft.end() ? nullptr : &it->second;
}

// Does not check whether a live record exists; local_aircraft_with_grace asks for that first.
AircraftRef usable_grace_copy(const SessionRecord& session, const AircraftRecord& fleet) {
  if (!fleet.grace_started_tick || !fleet.local_grace_copy) return nullptr;
  // The last tick is included: a grace period started at tick 100 still holds at 130 and ends at
  // 131.
  if (ticks_since(session.tick, *fleet.grace_started_tick) > kLocalGraceTicks) return nullptr;
  return &*fleet.local_grace_copy;
}

AircraftRef local_aircraft_with_grace(const SessionRecord& session, const AircraftRecord& fleet) {
  if (AircraftRef live = local_aircraft_from_maps(session, fleet)) return live;
  return usable_grace_copy(session, fleet);
}

AircraftRef local_aircraft_for_view(const SessionRecord& session, const AircraftRecord& fleet,
                                    const OwnshipRecord& ownship) {
  // A prediction is returned even when the fleet no longer holds the local aircraft.
  if (ownship.predicted_ownship) return &*ownship.predicted_ownship;
  return local_aircraft_with_grace(session, fleet);
}

bool has_local_aircraft(const SessionRecord& session, const AircraftRecord& fleet) {
  return local_aircraft_with_grace(session, fleet) != nullptr;
}

// May return `record` itself, so the argument must outlive the result; do not pass a temporary.
const AircraftSnapshot& aircraft_for_view(const SessionRecord& session, const OwnshipRecord& ownship,
                                          const PresentationRecord& presented, const AircraftSnapshot& record) {
  const auto local_id = local_aircraft_id(session);
  if (local_id && *local_id == record.aircraft_id) {
    // The local aircraft skips the presented copy even if there is one, and falls back to its live
    // record.
    return ownship.predicted_ownship ? *ownship.predicted_ownship : record;
  }
  if (const AircraftSnapshot* shown = find_in(presented.aircraft, record.aircraft_id)) return *shown;
  return record;
}

AircraftRef focused_aircraft(const SessionRecord& session, const AircraftRecord& fleet, const OwnshipRecord& ownship,
                             const PresentationRecord& presented) {
  // The focused aircraft must be in the fleet; a presented copy alone is not enough, and there is
  // no fallback to the local aircraft.
  if (!session.focus_aircraft_id) return nullptr;
  const AircraftSnapshot* a = find_in(fleet.aircraft, *session.focus_aircraft_id);
  return a == nullptr ? nullptr : &aircraft_for_view(session, ownship, presented, *a);
}

std::string_view local_member_state_label(const SessionRecord& session, const AircraftRecord& fleet) {
  if (!session.local_player_id) return "joining";
  const AircraftSnapshot* a = local_aircraft_from_maps(session, fleet);
  // During the grace period the live record is gone, so the label is already "ready".
  if (a == nullptr) return "ready";
  // Crashed is tested first and wins when both flags are set.
  if (a->status.crashed) return "crashed";
  if (a->status.fatal) return "fatal";
  return "spawned";
}

bool local_crash_respawn_ready(const SessionRecord& session, const AircraftRecord& fleet) {
  const AircraftSnapshot* a = local_aircraft_from_maps(session, fleet);
  // Needs the recorded crash tick as well as the crashed flag. A crash first seen at tick 1000 is
  // ready from tick 1240.
  return a != nullptr && a->status.crashed && fleet.local_crash_seen_tick &&
         ticks_since(session.tick, *fleet.local_crash_seen_tick) >= kRespawnPromptTicks;
}

bool ignition_prompt_needed(const SessionRecord& session, const AircraftRecord& fleet) {
  if (!fleet.ignition_prompt_aircraft_id) return false;
  // Only a member bound to a different aircraft cancels the prompt. Without a member or a binding,
  // the aircraft's own state decides.
  if (const SessionMemberSnapshot* member = local_member(session);
      member != nullptr && member->aircraft_id && *member->aircraft_id != *fleet.ignition_prompt_aircraft_id) {
    return false;
  }
  const AircraftSnapshot* a = find_in(fleet.aircraft, *fleet.ignition_prompt_aircraft_id);
  return a != nullptr && ignition_waiting(*a);
}

// Looks at the member's binding alone; the aircraft need not be in the fleet.
bool bound_to_local_member(const SessionRecord& session, std::string_view aircraft_id) {
  const SessionMemberSnapshot* m = local_member(session);
  return m != nullptr && m->aircraft_id && *m->aircraft_id == aircraft_id;
}

std::string aircraft_feed_label(const SessionRecord& session, std::string_view aircraft_id) {
  for (const auto& [key, m] : session.members) {
    // Trimming is only for the blank test; the callsign is returned with its spaces. A member with
    // a blank callsign is passed over and the search goes on.
    if (m.aircraft_id && *m.aircraft_id == aircraft_id && !support::trim_unicode_white_space(m.callsign).empty()) {
      return m.callsign;
    }
  }
  return std::string(aircraft_id);
}

std::uint32_t distance_from_local(const SessionRecord& session, const AircraftRecord& fleet, const FixedVec3& point) {
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  // A result of 0 can therefore also mean that the distance is unknown.
  return live == nullptr ? 0 : distance_mm(live->position, point);
}

std::optional<std::uint32_t> distance_to_local_aircraft(const SessionRecord& session, const AircraftRecord& fleet,
                                                        std::string_view aircraft_id) {
  auto it = fleet.aircraft.find(aircraft_id);
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  // The local aircraft's own id is accepted and gives 0.
  if (it == fleet.aircraft.end() || live == nullptr) return std::nullopt;
  return distance_mm(it->second.position, live->position);
}

std::optional<std::string_view> side_id_for_aircraft(const SessionRecord& session, std::string_view aircraft_id) {
  // The first member (in key order) bound to the aircraft decides, even
  // when it has no side.
  for (const auto& [key, member] : session.members) {
    if (member.aircraft_id && *member.aircraft_id == aircraft_id) {
      if (!member.side_id) return std::nullopt;
      return std::string_view(*member.side_id);
    }
  }
  return std::nullopt;
}

const std::vector<FixedVec3>* trail_points_for_aircraft(const AircraftRecord& fleet,
                                                        const PresentationRecord& presented,
                                                        std::string_view aircraft_id) {
  // A presented trail wins even when it is empty, because only its presence is tested.
  if (const auto* shown = find_in(presented.trails, aircraft_id)) return shown;
  return find_in(fleet.aircraft_trails, aircraft_id);
}

// Without a local aircraft nothing is left out.
std::vector<AircraftRef> collect_other_aircraft_local(const SessionRecord& session, const AircraftRecord& fleet,
                                                      const OwnshipRecord& ownship,
                                                      const PresentationRecord& presented) {
  std::optional<std::string> excluded;
  if (const auto id = local_aircraft_id(session)) excluded.emplace(*id);
  return collect_except(session, fleet, ownship, presented,
                        excluded ? std::optional<std::string_view>(*excluded) : std::nullopt);
}

// When the focus is on another aircraft, the local one is in the list, in its predicted form if
// there is one.
std::vector<AircraftRef> collect_other_aircraft_focus(const SessionRecord& session, const AircraftRecord& fleet,
                                                      const OwnshipRecord& ownship,
                                                      const PresentationRecord& presented) {
  return collect_except(
      session, fleet, ownship, presented,
      session.focus_aircraft_id ? std::optional<std::string_view>(*session.focus_aircraft_id) : std::nullopt);
}

}  // namespace tavu::state
