#include "client/state/movement_apply.h"

#include <algorithm>
#include <vector>

#include "client/presentation/presentation_tracks.h"
#include "client/protocol/wire_rules.h"
#include "client/state/attribution_trace.h"
#include "client/state/combat_signals.h"
#include "client/state/ground_contact.h"
#include "client/state/prediction_reset.h"
#include "client/state/remote_fire.h"
#include "client/state/session_queries.h"
#include "client/state/smoke_effects.h"
#include "client/state/snapshot_apply.h"
#include "client/state/state_math.h"
#include "client/state/status_line.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {}  // namespace

void add_lifecycle_removal(presentation::PresentationTimingReport& report) {
  core::increment_saturating(report.expired_histories);
  core::increment_saturating(report.histories_expired_lifecycle_removed);
  core::increment_saturating(report.history_removed_lifecycle);
}

bool events_end_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                           std::span<const protocol::AuthoritativeEvent> events) {
  for (const auto& event : events) {
    if (std::holds_alternative<protocol::SessionResetEvent>(event)) return true;
    if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&event); e && aircraft_id == e->aircraft_id) {
      return true;
    }
    if (const auto* e = std::get_if<protocol::AircraftCrashedEvent>(&event); e && aircraft_id == e->aircraft_id) {
      return true;
    }
    if (const auto* e = std::get_if<protocol::FatalityRecordedEvent>(&event); e && player_id == e->player_id) {
      return true;
    }
  }
  return false;
}

void apply_member_identity(const SessionRecord& session, AircraftSnapshot& aircraft) {
  for (const auto& [key, m] : session.members) {
    if (!m.aircraft_id || *m.aircraft_id != aircraft.aircraft_id) continue;
    const auto profile = m.side_id ? protocol::side_aircraft_profile_id(*m.side_id) : std::nullopt;
    if (!profile) return;
    presentation::set_track_labels(aircraft, m.player_id, protocol::AircraftFamily::Launch, std::string(*profile));
    return;
  }
}

void acknowledge_applied_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                               std::string_view aircraft_id, std::optional<std::uint32_t> input_seq) {
  const auto local = local_aircraft_id(session);
  if (!local || *local != aircraft_id || !input_seq) return;
  if (!ownship.acknowledged_input_seq || *ownship.acknowledged_input_seq < *input_seq) {
    ownship.acknowledged_input_seq = *input_seq;
    ownship.input_ack_tick = session.tick;
  }
  if (AircraftRef live = local_aircraft_from_maps(session, fleet); live != nullptr && live->applied_input_seq) return;
  ownship.inputs_acknowledged_last =
      static_cast<std::uint32_t>(presentation::drop_pending_inputs_through(ownship.sent_inputs, *input_seq));
}

std::uint32_t reset_session_aircraft(AircraftRecord& fleet, PresentationRecord& presented, EffectsRecord& effects,
                                     LocalWeaponsRecord& weapons) {
  clear_damage_indicators(weapons);
  fleet.aircraft.clear();
  fleet.aircraft_update_ticks.clear();
  fleet.aircraft_trails.clear();
  presented.aircraft.clear();
  presented.trails.clear();
  fleet.remote_weapon_counts.clear();
  fleet.ground_contact_latches.clear();
  effects.smoke_emission_counters.clear();
  effects.deferred_weapon_events.clear();
  effects.deferred_presentation_events.clear();
  const auto dropped = static_cast<std::uint32_t>(presented.store.tracks.size());
  presented.store.tracks.clear();
  return dropped;
}

void apply_session_reset(ClientState& state, const protocol::SessionResetEvent& event,
                         presentation::PresentationTimingReport& report) {
  presentation::clear_pending_inputs(state.ownship.sent_inputs);
  state.ownship.latest_sent_input_seq.reset();
  clear_ownship_prediction(state.ownship, state.session, state.fleet);
  const std::uint32_t n = reset_session_aircraft(state.fleet, state.presentation, state.effects, state.weapons);
  (void)event;
  report.expired_histories = core::sat_add_u32(report.expired_histories, n);
  report.histories_expired_session_reset = core::sat_add_u32(report.histories_expired_session_reset, n);
  report.history_removed_session_reset = core::sat_add_u32(report.history_removed_session_reset, n);
}

presentation::PresentationTimingReport apply_movement_update(ClientState& state, StateServices& services,
                                                             protocol::SessionMovementUpdate update,
                                                             bool effects_enabled) {
  std::optional<AircraftSnapshot> previous;
  if (AircraftRef a = local_aircraft_with_grace(state.session, state.fleet)) previous = *a;
  const bool ended = [&] {
    const auto player =
        state.session.local_player_id ? std::optional<std::string_view>(*state.session.local_player_id) : std::nullopt;
    const auto aircraft = player ? local_aircraft_id(state.session) : std::nullopt;
    return events_end_local_life(aircraft, player, update.e);
  }();

  std::vector<AircraftSnapshot> applied;
  applied.reserve(update.a.size());
  std::uint32_t stale = 0;
  for (const protocol::AircraftMovementSnapshot& m : update.a) {
    auto tick_it = state.fleet.aircraft_update_ticks.find(m.id);
    if (tick_it != state.fleet.aircraft_update_ticks.end() && tick_it->second >= update.t) {
      core::increment_saturating(stale);
      continue;
    }
    AircraftSnapshot base;
    if (auto it = state.fleet.aircraft.find(m.id); it != state.fleet.aircraft.end()) {
      base = it->second;
    } else {
      base.aircraft_id = m.id;
      base.pilot_id = m.id;
      for (const auto& [key, member] : state.session.members) {
        if (member.aircraft_id && *member.aircraft_id == m.id) {
          base.pilot_id = member.player_id;
          break;
        }
      }
      base.aircraft_type = protocol::AircraftFamily::Launch;
      base.aircraft_profile_id = protocol::kDefaultAircraftProfileId;
      base.is_spawned = true;
    }
    protocol::apply_movement_members(m, base);
    apply_member_identity(state.session, base);
    state.fleet.aircraft.insert_or_assign(m.id, base);
    state.fleet.aircraft_update_ticks.insert_or_assign(m.id, update.t);
    applied.push_back(std::move(base));
  }

  const auto local_id = owned(local_aircraft_id(state.session));
  presentation::PresentationTimingReport report =
      applied.empty()
          ? presentation::update_track_timing_stats({}, state.presentation.store,
                                                    {.tick = update.t,
                                                     .aircraft_in_frame = static_cast<std::uint32_t>(update.a.size()),
                                                     .local_aircraft_id = view(local_id)})
          : presentation::push_track_samples_after_movement({}, state.presentation.store, update.t, view(local_id),
                                                            applied);
  report.dropped_stale_samples = core::sat_add_u32(report.dropped_stale_samples, stale);

  state.session.session_id = std::move(update.s);
  state.session.tick = std::max(state.session.tick, update.t);
  if (effects_enabled) update_ground_contact_audio(state.fleet, state.session, services);
  update_aircraft_trails(state.fleet);
  if (effects_enabled)
    detect_remote_weapon_fire(state.fleet, state.effects, state.weapons, state.session, state.presentation, services);
  update_local_grace_copy(state.fleet, state.session, previous ? &*previous : nullptr, ended);
  if (previous && previous->status.damage_present) {
    auto it = state.fleet.aircraft.find(previous->aircraft_id);
    if (it != state.fleet.aircraft.end() && !it->second.status.damage_present) clear_damage_indicators(state.weapons);
  }
  update_ignition_watch(state.fleet, state.session);
  reconcile_local_ammo(state.weapons, state.session, state.fleet);
  if (effects_enabled) advance_smoke_effects(state.effects, state.fleet, state.presentation, state.session);
  if (state.weapons.hit_flash_countdown > 0) --state.weapons.hit_flash_countdown;

  bool incoming_hit_sounded = false;
  bool outgoing_hit_sounded = false;
  for (const protocol::AuthoritativeEvent& event : update.e) {
    if (const auto* e = std::get_if<protocol::ControlInputAppliedEvent>(&event)) {
      if (state.session.local_player_id && *state.session.local_player_id == e->player_id) {
        acknowledge_applied_input(state.ownship, state.session, state.fleet, e->aircraft_id, e->input_seq);
      }
    } else if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&event)) {
      if (state.fleet.ignition_prompt_aircraft_id == e->aircraft_id) state.fleet.ignition_prompt_aircraft_id.reset();
      if (auto local = local_aircraft_id(state.session); local && *local == e->aircraft_id)
        clear_damage_indicators(state.weapons);
      if (clear_member_aircraft_binding(state.session, state.fleet, state.presentation, state.effects, services,
                                        e->aircraft_id))
        add_lifecycle_removal(report);
    } else if (const auto* e = std::get_if<protocol::DamageAppliedEvent>(&event)) {
      const auto local = owned(local_aircraft_id(state.session));
      apply_damage_applied_event(state.weapons, state.session, services, *e, view(local), incoming_hit_sounded,
                                 outgoing_hit_sounded, "damage_applied_movement_event");
    } else if (const auto* e = std::get_if<protocol::SessionResetEvent>(&event)) {
      ++state.session.session_reset_count;
      set_status_text(state.session, "session reset: " + e->reason);
      apply_session_reset(state, *e, report);
    }
  }

  AircraftRef live = local_aircraft_from_maps(state.session, state.fleet);
  if (live != nullptr && live->status.crashed) {
    if (!state.fleet.local_crash_seen_tick) state.fleet.local_crash_seen_tick = state.session.tick;
  } else {
    state.fleet.local_crash_seen_tick.reset();
  }
  revalidate_ignition_prompt(state.fleet, state.session);
  if (ended) {
    update_local_grace_copy(state.fleet, state.session, nullptr, true);
    update_ignition_watch(state.fleet, state.session);
  }
  return report;
}

}  // namespace tavu::state
