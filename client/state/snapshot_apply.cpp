#include "client/state/snapshot_apply.h"

#include <algorithm>

#include "client/presentation/presentation_tracks.h"
#include "client/state/attribution_trace.h"
#include "client/state/prediction_reset.h"
#include "client/state/session_queries.h"
#include "client/state/status_line.h"

namespace tavu::state {
namespace {

using presentation::TextKeyMap;

// A later entry with the same key replaces an earlier one.
template <class Record, class KeyOf>
TextKeyMap<Record> map_by_key(std::vector<Record>&& list, KeyOf key_of) {
  TextKeyMap<Record> map;
  for (Record& r : list) {
    std::string key = key_of(r);
    map.insert_or_assign(std::move(key), std::move(r));
  }
  return map;
}

void reset_ignition_watch(AircraftRecord& fleet) {
  fleet.ignition_watch_aircraft_id.reset();
  fleet.ignition_on_since_tick.reset();
  fleet.ignition_off_since_tick.reset();
}

}  // namespace

presentation::UpdateApplyReport apply_session_snapshot(ClientState& state, StateServices& services,
                                                       protocol::SessionSnapshot snapshot) {
  // 1. The local aircraft as it was, for the grace copy.
  std::optional<AircraftSnapshot> previous;
  if (AircraftRef a = local_aircraft_with_grace(state.session, state.fleet)) previous = *a;

  state.weapons.damage_in_indicator.reset();
  state.weapons.hit_out_indicator.reset();
  state.weapons.kill_marker_tick.reset();
  state.session.session_id = std::move(snapshot.session_id);
  if (snapshot.tick < state.session.tick) {
    // The server restarted its clock: ticks remembered from the old clock
    // would hold back bombs, the spawn retry and the respawn prompt for as
    // long as the old clock had run.
    state.weapons.last_bomb_release_tick.reset();
    state.session.spawn_retry_tick.reset();
    state.fleet.local_crash_seen_tick.reset();
    state.fleet.grace_started_tick.reset();
    state.fleet.local_grace_copy.reset();
  }
  state.session.tick = snapshot.tick;
  state.session.world = std::move(snapshot.world);
  state.session.members = map_by_key(std::move(snapshot.members), [](const auto& m) { return m.player_id; });
  state.session.member_stats =
      map_by_key(std::move(snapshot.signaling.member_stats), [](const auto& s) { return s.player_id; });
  state.fleet.aircraft = map_by_key(std::move(snapshot.aircraft), [](const auto& a) { return a.aircraft_id; });

  {
    const std::string tick_text = std::to_string(state.session.tick);
    const std::string members_text = std::to_string(state.session.members.size());
    const std::string aircraft_text = std::to_string(state.fleet.aircraft.size());
    const auto local_id = local_aircraft_id(state.session);
    write_attribution_trace(
        services, "snapshot",
        {{"tick", tick_text},
         {"members", members_text},
         {"aircraft", aircraft_text},
         {"local_player_id", state.session.local_player_id ? std::string_view(*state.session.local_player_id) : "none"},
         {"local_aircraft_id", local_id ? *local_id : "none"}});
  }

  refresh_aircraft_labels(state.fleet, state.presentation, state.session);

  TextKeyMap<std::uint32_t> update_ticks;
  for (const auto& [id, a] : state.fleet.aircraft)
    update_ticks.emplace_hint(update_ticks.end(), id, state.session.tick);
  state.fleet.aircraft_update_ticks = std::move(update_ticks);

  update_aircraft_trails(state.fleet);

  state.weapons.local_shot_visuals.clear();
  state.weapons.bomb_impact_markers.clear();
  presentation::clear_pending_inputs(state.ownship.sent_inputs);
  state.ownship.latest_sent_input_seq.reset();

  clear_ownship_prediction(state.ownship, state.session, state.fleet);
  clear_presentation_state(state.effects, state.presentation);

  state.effects.smoke_emission_counters.clear();
  state.effects.smoke_puffs.clear();
  state.effects.crash_plumes.clear();
  state.fleet.structural_strike_keys.clear();

  rebuild_ground_contact_latches(state.fleet);

  AircraftRef live = local_aircraft_from_maps(state.session, state.fleet);
  if (live != nullptr && live->status.crashed) {
    if (!state.fleet.local_crash_seen_tick) state.fleet.local_crash_seen_tick = state.session.tick;
  } else {
    state.fleet.local_crash_seen_tick.reset();
  }

  update_local_grace_copy(state.fleet, state.session, previous ? &*previous : nullptr, false);
  update_ignition_watch(state.fleet, state.session);
  revalidate_ignition_prompt(state.fleet, state.session);
  rebuild_remote_weapon_counts(state.fleet, state.session);
  reconcile_local_ammo(state.weapons, state.session, state.fleet);
  state.weapons.weapon_visual_step_accumulator = Duration{0};
  set_status_text(state.session, kSnapshotStatusText);

  const auto local_id = local_aircraft_id(state.session);
  auto report = presentation::push_track_samples_after_update({}, state.presentation.store, state.session.tick,
                                                              local_id, state.fleet.aircraft);
  report.client_aircraft_state_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(state.fleet.aircraft.size(), UINT32_MAX));
  return report;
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
    if (!fleet.grace_started_tick) fleet.grace_started_tick = session.tick;
  } else if (!fleet.grace_started_tick) {
    fleet.local_grace_copy.reset();
    return;
  }
  if (!(ticks_since(session.tick, *fleet.grace_started_tick) <= kLocalGraceTicks && fleet.local_grace_copy)) {
    fleet.local_grace_copy.reset();
    fleet.grace_started_tick.reset();
  }
}

void update_ignition_watch(AircraftRecord& fleet, const SessionRecord& session) {
  AircraftRef a = local_aircraft_with_grace(session, fleet);
  if (a == nullptr || !a->is_spawned) {
    reset_ignition_watch(fleet);
    return;
  }
  const bool watching = fleet.ignition_watch_aircraft_id && *fleet.ignition_watch_aircraft_id == a->aircraft_id;
  if (a->ignition_on) {
    if (watching && fleet.ignition_on_since_tick && !fleet.ignition_off_since_tick) return;
    fleet.ignition_watch_aircraft_id = a->aircraft_id;
    fleet.ignition_on_since_tick = session.tick;
    fleet.ignition_off_since_tick.reset();
    return;
  }
  if (watching && fleet.ignition_on_since_tick) {
    if (!fleet.ignition_off_since_tick) fleet.ignition_off_since_tick = session.tick;
    return;
  }
  reset_ignition_watch(fleet);
}

void revalidate_ignition_prompt(AircraftRecord& fleet, const SessionRecord& session) {
  if (!fleet.ignition_prompt_aircraft_id) return;
  const std::string& id = *fleet.ignition_prompt_aircraft_id;
  auto it = fleet.aircraft.find(id);
  bool keep = it != fleet.aircraft.end() && it->second.is_spawned && !it->second.status.fatal &&
              !it->second.status.crashed && !it->second.ignition_on && it->second.fuel_remaining_milli > 0;
  if (keep) {
    const SessionMemberSnapshot* member = local_member(session);
    if (member != nullptr && member->aircraft_id && *member->aircraft_id != id) keep = false;
  }
  if (!keep) fleet.ignition_prompt_aircraft_id.reset();
}

void update_aircraft_trails(AircraftRecord& fleet) {
  std::erase_if(fleet.aircraft_trails, [&](const auto& entry) { return !fleet.aircraft.contains(entry.first); });
  for (const auto& [id, a] : fleet.aircraft) {
    auto& trail = fleet.aircraft_trails[id];
    if (!trail.empty() && trail.back() == a.position) continue;
    trail.push_back(a.position);
    if (trail.size() > kAircraftTrailPoints) trail.erase(trail.begin(), trail.end() - kAircraftTrailPoints);
  }
}

void reconcile_local_ammo(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet) {
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  if (live == nullptr) {
    weapons.local_ammo.reset();
    return;
  }
  const std::uint16_t ammo = live->primary_ammo_remaining;
  const std::uint32_t fired = live->primary_fire_count;
  if (weapons.local_ammo && weapons.local_ammo->aircraft_id == live->aircraft_id) {
    LocalAmmoLedger& ledger = *weapons.local_ammo;
    if (ammo <= ledger.last_primary_ammo_remaining && fired >= ledger.last_primary_fire_count) {
      const std::uint32_t by_ammo = ledger.last_primary_ammo_remaining - ammo;
      const std::uint32_t by_count = std::min<std::uint32_t>(65535, fired - ledger.last_primary_fire_count);
      std::uint32_t consumed = std::max(by_ammo, by_count);
      while (consumed > 0 && !ledger.pending_shot_ids.empty()) {
        ledger.pending_shot_ids.erase(ledger.pending_shot_ids.begin());
        --consumed;
      }
      const std::size_t left = ledger.pending_shot_ids.size();
      ledger.shown_ammo = left > ammo ? 0 : static_cast<std::uint16_t>(ammo - left);
    } else {
      // A rearm or a reset: the server's count starts afresh.
      ledger.pending_shot_ids.clear();
      ledger.shown_ammo = ammo;
    }
  } else {
    weapons.local_ammo = LocalAmmoLedger{live->aircraft_id, {}, 0, ammo, 0};
  }
  weapons.local_ammo->last_primary_fire_count = fired;
  weapons.local_ammo->last_primary_ammo_remaining = ammo;
}

void refresh_aircraft_labels(AircraftRecord& fleet, PresentationRecord& presented, const SessionRecord& session) {
  TextKeyMap<presentation::MemberAircraftLabel> labels;
  for (const auto& [key, member] : session.members) {
    if (auto label = presentation::member_aircraft_label(member)) {
      std::string id = label->aircraft_id;
      labels.insert_or_assign(std::move(id), std::move(*label));
    }
  }
  if (labels.empty()) return;
  // Each aircraft's samples and presented record follow its new labels; the
  // aircraft are independent, so one pass does it.
  for (auto& [id, a] : fleet.aircraft) {
    auto it = labels.find(a.aircraft_id);
    if (it == labels.end()) continue;
    presentation::set_track_labels(a, it->second.label, it->second.type, it->second.model_key);
    presentation::relabel_track_samples(presented.store, a);
    if (auto p = presented.aircraft.find(a.aircraft_id); p != presented.aircraft.end()) {
      p->second.pilot_id = a.pilot_id;
      p->second.aircraft_type = a.aircraft_type;
      p->second.aircraft_profile_id = a.aircraft_profile_id;
    }
  }
}

}  // namespace tavu::state
