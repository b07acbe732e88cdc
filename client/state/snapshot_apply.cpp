/*
 * Swaps the client's picture of the session for the one in a snapshot. The order matters: the old
 * local aircraft is copied first, then tick, world, members, statistics and aircraft are replaced,
 * and only then are labels, trails, latches, weapon counts and ammunition worked out from the new
 * tables. Prediction, sent inputs and effects are cleared rather than converted, because they
 * belong to the state that was replaced. Presentation samples come last, after the presentation
 * state has been cleared.
 */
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
    // The key is taken out before the record is moved, since the move may empty the id it comes
    // from.
    std::string key = key_of(r);
    map.insert_or_assign(std::move(key), std::move(r));
  }
  return map;
}

}  // namespace

presentation::UpdateApplyReport apply_session_snapshot(ClientState& state, StateServices& services,
                                                       protocol::SessionSnapshot snapshot) {
  // 1. The local aircraft as it was, for the grace copy.
  std::optional<AircraftSnapshot> previous;
  if (AircraftRef a = local_aircraft_with_grace(state.session, state.fleet)) previous = *a;

  clear_damage_indicators(state.weapons);
  state.session.session_id = std::move(snapshot.session_id);
  // Must be tested before the tick is overwritten below. With an old tick of 90000 and a new one
  // of 120, a remembered tick would lie 89880 ticks ahead. An equal or later tick keeps these
  // marks.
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
  // Each aircraft counts as updated at the snapshot's tick. The ids come from a map with the same
  // kind of key, so the end is the fitting place for each insertion.
  for (const auto& [id, a] : state.fleet.aircraft)
    update_ticks.emplace_hint(update_ticks.end(), id, state.session.tick);
  state.fleet.aircraft_update_ticks = std::move(update_ticks);

  update_aircraft_trails(state.fleet);

  state.weapons.local_shot_visuals.clear();
  state.weapons.bomb_impact_markers.clear();
  // Inputs sent before the snapshot are forgotten together with their latest sequence number, so
  // that no pending input outlives the prediction cleared below.
  presentation::clear_pending_inputs(state.ownship.sent_inputs);
  state.ownship.latest_sent_input_seq.reset();

  clear_ownship_prediction(state.ownship, state.session, state.fleet);
  clear_presentation_state(state.effects, state.presentation);

  state.effects.smoke_emission_counters.clear();
  state.effects.smoke_puffs.clear();
  state.effects.crash_plumes.clear();
  state.fleet.structural_strike_keys.clear();

  rebuild_ground_contact_latches(state.fleet);

  note_local_crash(state.fleet, state.session);
  // The pointer is null when there was no local aircraft before. The flag is false because nothing
  // here reports the end of a life; a replicated update passes its own finding instead.
  update_local_grace_copy(state.fleet, state.session, previous ? &*previous : nullptr, false);
  update_ignition_watch(state.fleet, state.session);
  revalidate_ignition_prompt(state.fleet, state.session);
  rebuild_remote_weapon_counts(state.fleet, state.session);
  reconcile_local_ammo(state.weapons, state.session, state.fleet);
  state.weapons.weapon_visual_step_accumulator = Duration{0};
  // The tick was set above, so the text is stamped with the snapshot's tick.
  set_status_text(state.session, kSnapshotStatusText);

  const auto local_id = local_aircraft_id(state.session);
  auto report = presentation::push_track_samples_after_update({}, state.presentation.store, state.session.tick,
                                                              local_id, state.fleet.aircraft);
  // The count is capped before the cast, which would otherwise keep only the low 32 bits.
  report.client_aircraft_state_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(state.fleet.aircraft.size(), UINT32_MAX));
  return report;
}

}  // namespace tavu::state
