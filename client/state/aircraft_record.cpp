/*
 * Keeps the client's memory of aircraft in step with the latest snapshots. The functions share one
 * `AircraftRecord` and read the tick and the local member from the session, so both must be up to
 * date before a call. Trails, weapon counts and contact latches are derived from the aircraft map,
 * while the grace copy, ignition watch and crash tick remember when something began and must not
 * restart while it lasts.
 */
#include "client/state/aircraft_record.h"

#include <algorithm>

#include "client/presentation/presentation_tracks.h"
#include "client/state/presentation_record.h"
#include "client/state/session_queries.h"
#include "client/state/session_record.h"

namespace tavu::state {
namespace {

void forget_ignition_watch(AircraftRecord& fleet) {
  fleet.ignition_watch_aircraft_id.reset();
  fleet.ignition_on_since_tick.reset();
  fleet.ignition_off_since_tick.reset();
}

}  // namespace

void rebuild_remote_weapon_counts(AircraftRecord& fleet, const SessionRecord& session) {
  fleet.remote_weapon_counts.clear();
  const auto local_id = local_aircraft_id(session);
  for (const auto& [id, a] : fleet.aircraft) {
    // The local aircraft is left out; with no local aircraft known, all are counted.
    if (local_id && *local_id == a.aircraft_id) continue;
    // Keys come in order, so every insert lands at the end.
    fleet.remote_weapon_counts.emplace_hint(fleet.remote_weapon_counts.end(), a.aircraft_id,
                                            std::pair{a.primary_fire_count, a.secondary_release_count});
  }
}

// A probe mask of 5 gives a latch that is set with previous mask 5; a mask of 0 gives one that is
// not set.
void rebuild_ground_contact_latches(AircraftRecord& fleet) {
  presentation::TextKeyMap<GroundContactLatch> latches;
  for (const auto& [id, a] : fleet.aircraft) {
    latches.emplace_hint(latches.end(), a.aircraft_id,
                         GroundContactLatch{a.ground_contact_probe_mask != 0, a.ground_contact_probe_mask});
  }
  fleet.ground_contact_latches = std::move(latches);
}

void update_aircraft_trails(AircraftRecord& fleet) {
  std::erase_if(fleet.aircraft_trails, [&](const auto& entry) { return !fleet.aircraft.contains(entry.first); });
  for (const auto& [id, a] : fleet.aircraft) {
    auto& trail = fleet.aircraft_trails[id];
    // An aircraft standing still adds no points, so its trail does not fill up with copies of one
    // position.
    if (!trail.empty() && trail.back() == a.position) continue;
    trail.push_back(a.position);
    // Trims from the front, so the newest points stay: a 19th point drops the oldest and leaves
    // 18.
    if (trail.size() > kAircraftTrailPoints) trail.erase(trail.begin(), trail.end() - kAircraftTrailPoints);
  }
}

void refresh_aircraft_labels(AircraftRecord& fleet, PresentationRecord& presented, const SessionRecord& session) {
  presentation::relabel_member_aircraft(fleet.aircraft, presented.aircraft, presented.store, session.members);
}

void update_local_grace_copy(AircraftRecord& fleet, const SessionRecord& session, const AircraftSnapshot* previous,
                             bool ends_local_life) {
  if (AircraftRef live = local_aircraft_from_maps(session, fleet)) {
    fleet.local_grace_copy = *live;
    fleet.grace_started_tick.reset();
    return;
  }
  if (ends_local_life) {
    fleet.local_grace_copy.reset();
    fleet.grace_started_tick.reset();
    return;
  }
  if (previous != nullptr) {
    // `previous` may be the grace copy itself.
    const bool is_own_copy = fleet.local_grace_copy && previous == &*fleet.local_grace_copy;
    if (!is_own_copy) fleet.local_grace_copy = *previous;
    // The start is set only once. A caller that passes the grace copy back as `previous` therefore
    // does not prolong the grace.
    if (!fleet.grace_started_tick) fleet.grace_started_tick = session.tick;
  } else if (!fleet.grace_started_tick) {
    // Reached with no previous aircraft and no grace running. With a grace running, a null
    // `previous` goes on to the age check below.
    fleet.local_grace_copy.reset();
    return;
  }
  // An age equal to `kLocalGraceTicks` still keeps the copy; one tick more drops it.
  if (!(ticks_since(session.tick, *fleet.grace_started_tick) <= kLocalGraceTicks && fleet.local_grace_copy)) {
    fleet.local_grace_copy.reset();
    fleet.grace_started_tick.reset();
  }
}

void update_ignition_watch(AircraftRecord& fleet, const SessionRecord& session) {
  AircraftRef a = local_aircraft_with_grace(session, fleet);
  if (a == nullptr || !a->is_spawned) {
    forget_ignition_watch(fleet);
    return;
  }
  const bool watching = fleet.ignition_watch_aircraft_id && *fleet.ignition_watch_aircraft_id == a->aircraft_id;
  if (a->ignition_on) {
    // Returning early keeps the first tick. On at 50, off at 80 and on again at 90 starts a new
    // watch at 90 with the off tick cleared.
    if (watching && fleet.ignition_on_since_tick && !fleet.ignition_off_since_tick) return;
    fleet.ignition_watch_aircraft_id = a->aircraft_id;
    fleet.ignition_on_since_tick = session.tick;
    fleet.ignition_off_since_tick.reset();
    return;
  }
  // Going off counts only for an aircraft whose ignition was seen on, and the first off tick is
  // kept. Otherwise the watch is forgotten.
  if (watching && fleet.ignition_on_since_tick) {
    if (!fleet.ignition_off_since_tick) fleet.ignition_off_since_tick = session.tick;
    return;
  }
  forget_ignition_watch(fleet);
}

void bind_ignition_prompt_aircraft(AircraftRecord& fleet, std::string_view aircraft_id) {
  auto it = fleet.aircraft.find(aircraft_id);
  if (it != fleet.aircraft.end()) {
    const AircraftSnapshot& a = it->second;
    if (a.is_spawned && !a.status.fatal && !a.status.crashed && !a.ignition_on && a.fuel_remaining_milli >= 1) {
      fleet.ignition_prompt_aircraft_id = std::string(aircraft_id);
      return;
    }
  }
  // Clears the prompt only if this aircraft holds it; a prompt bound to another aircraft stays.
  if (fleet.ignition_prompt_aircraft_id == aircraft_id) fleet.ignition_prompt_aircraft_id.reset();
}

void revalidate_ignition_prompt(AircraftRecord& fleet, const SessionRecord& session) {
  if (!fleet.ignition_prompt_aircraft_id) return;
  // This reference points into the optional, so the reset has to wait until the last use of `id`.
  const std::string& id = *fleet.ignition_prompt_aircraft_id;
  auto it = fleet.aircraft.find(id);
  bool keep = it != fleet.aircraft.end() && it->second.is_spawned && !it->second.status.fatal &&
              !it->second.status.crashed && !it->second.ignition_on && it->second.fuel_remaining_milli > 0;
  if (keep) {
    const SessionMemberSnapshot* member = local_member(session);
    // Only a different aircraft on the local member takes the prompt away; a missing member, or
    // one with no aircraft, leaves it.
    if (member != nullptr && member->aircraft_id && *member->aircraft_id != id) keep = false;
  }
  if (!keep) fleet.ignition_prompt_aircraft_id.reset();
}

void note_local_crash(AircraftRecord& fleet, const SessionRecord& session) {
  // Looks at the live maps and not the grace copy, so the crash tick is cleared as soon as the
  // aircraft is gone from them.
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  if (live != nullptr && live->status.crashed) {
    if (!fleet.local_crash_seen_tick) fleet.local_crash_seen_tick = session.tick;
  } else {
    fleet.local_crash_seen_tick.reset();
  }
}

}  // namespace tavu::state
