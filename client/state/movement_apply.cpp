/*
 * Merges a movement update into the client state and then brings everything derived from the
 * aircraft up to date. The local aircraft's old record and the question whether its life ended are
 * settled first, since later steps overwrite what they are read from. Each aircraft is then merged
 * unless its stored tick is as new, and the merged ones feed the presentation tracks. Derived
 * steps such as trails, grace copy and ammo follow, and only then the events, which may unbind
 * aircraft or reset the session. The timing report is filled along the way and returned.
 */
#include "client/state/movement_apply.h"

#include <algorithm>
#include <vector>

#include "client/presentation/presentation_tracks.h"
#include "client/protocol/wire_rules.h"
#include "client/state/attribution_trace.h"
#include "client/state/combat_signals.h"
#include "client/state/ground_contact.h"
#include "client/state/remote_fire.h"
#include "client/state/sent_inputs.h"
#include "client/state/session_queries.h"
#include "client/state/smoke_effects.h"
#include "client/state/state_math.h"
#include "client/state/update_apply.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

void apply_member_identity(const SessionRecord& session, AircraftSnapshot& aircraft);

}  // namespace

presentation::PresentationTimingReport apply_movement_update(ClientState& state, StateServices& services,
                                                             protocol::SessionMovementUpdate update,
                                                             bool effects_enabled) {
  // A copy, not a reference: the merge below overwrites the fleet entry, and the grace copy and
  // damage check need the values from before it.
  std::optional<AircraftSnapshot> previous;
  if (AircraftRef a = local_aircraft_with_grace(state.session, state.fleet)) previous = *a;
  // Decided before any event is applied, because a despawn or reset below can remove the binding
  // that names the local aircraft.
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
    // Compared per aircraft, so one update can be stale for some and new for others. With tick 500
    // stored, an update of 499 or 500 is skipped and 501 is applied. The update's events are still
    // handled below.
    if (tick_it != state.fleet.aircraft_update_ticks.end() && tick_it->second >= update.t) {
      core::increment_saturating(stale);
      continue;
    }
    // Starting from the stored record keeps the values that the movement record does not carry.
    AircraftSnapshot base;
    if (auto it = state.fleet.aircraft.find(m.id); it != state.fleet.aircraft.end()) {
      base = it->second;
    } else {
      // For an aircraft not yet in the fleet, its own id stands in as pilot id until a member
      // bound to it is found.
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
    // Runs after the movement members are laid over the record, so the member list has the last
    // word on identity.
    apply_member_identity(state.session, base);
    // The fleet gets a copy here because the record itself is moved into the applied list two
    // lines on.
    state.fleet.aircraft.insert_or_assign(m.id, base);
    state.fleet.aircraft_update_ticks.insert_or_assign(m.id, update.t);
    applied.push_back(std::move(base));
  }

  const auto local_id = owned(local_aircraft_id(state.session));
  // When the update is empty or wholly stale there are no samples to push, but the timing
  // statistics still count the frame and its tick.
  presentation::PresentationTimingReport report =
      applied.empty()
          ? presentation::update_track_timing_stats({}, state.presentation.store,
                                                    {.tick = update.t,
                                                     .aircraft_in_frame = static_cast<std::uint32_t>(update.a.size()),
                                                     .local_aircraft_id = view(local_id)})
          : presentation::push_track_samples_after_movement({}, state.presentation.store, update.t, view(local_id),
                                                            applied);
  report.dropped_stale_samples = core::sat_add_u32(report.dropped_stale_samples, stale);

  // Only the session id is moved out; the tick and the events of the update are still read below.
  state.session.session_id = std::move(update.s);
  // A late update cannot turn the session back: with the session at 500, an update of 498 leaves
  // it at 500.
  state.session.tick = std::max(state.session.tick, update.t);
  // The switch holds back sounds and effects only; trails, grace copy, ignition watch and ammo are
  // kept up either way.
  if (effects_enabled) update_ground_contact_audio(state.fleet, state.session, services);
  update_aircraft_trails(state.fleet);
  if (effects_enabled)
    detect_remote_weapon_fire(state.fleet, state.effects, state.weapons, state.session, state.presentation, services);
  update_local_grace_copy(state.fleet, state.session, previous ? &*previous : nullptr, ended);
  // Damage that was present before the merge and is gone after it means the indicators no longer
  // apply.
  if (previous && previous->status.damage_present) {
    auto it = state.fleet.aircraft.find(previous->aircraft_id);
    if (it != state.fleet.aircraft.end() && !it->second.status.damage_present) clear_damage_indicators(state.weapons);
  }
  update_ignition_watch(state.fleet, state.session);
  reconcile_local_ammo(state.weapons, state.session, state.fleet);
  if (effects_enabled) advance_smoke_effects(state.effects, state.fleet, state.presentation, state.session);
  // Counts movement updates, not time, and stops at zero.
  if (state.weapons.hit_flash_countdown > 0) --state.weapons.hit_flash_countdown;

  // Shared by the damage events of this update, so a later hit can tell that an earlier one has
  // already sounded.
  bool incoming_hit_sounded = false;
  bool outgoing_hit_sounded = false;
  for (const protocol::AuthoritativeEvent& event : update.e) {
    if (const auto* e = std::get_if<protocol::ControlInputAppliedEvent>(&event)) {
      if (state.session.local_player_id && *state.session.local_player_id == e->player_id) {
        acknowledge_applied_input(state.ownship, state.session, state.fleet, e->aircraft_id, e->input_seq);
      }
    } else if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&event)) {
      if (state.fleet.ignition_prompt_aircraft_id == e->aircraft_id) state.fleet.ignition_prompt_aircraft_id.reset();
      // Must come before the binding is cleared, since that binding is how the local aircraft is
      // recognised.
      if (auto local = local_aircraft_id(state.session); local && *local == e->aircraft_id)
        clear_damage_indicators(state.weapons);
      if (clear_member_aircraft_binding(state.session, state.fleet, state.presentation, state.effects, services,
                                        e->aircraft_id))
        presentation::add_lifecycle_removal(report);
    } else if (const auto* e = std::get_if<protocol::DamageAppliedEvent>(&event)) {
      // Looked up again for each event, because an earlier despawn or reset in the same list may
      // have changed it.
      const auto local = owned(local_aircraft_id(state.session));
      apply_damage_applied_event(state.weapons, state.session, services, *e, view(local), incoming_hit_sounded,
                                 outgoing_hit_sounded, "damage_applied_movement_event");
    } else if (const auto* e = std::get_if<protocol::SessionResetEvent>(&event)) {
      apply_session_reset(state.session, state.fleet, state.weapons, state.effects, state.ownship, state.presentation,
                          *e, report);
    }
  }

  note_local_crash(state.fleet, state.session);
  revalidate_ignition_prompt(state.fleet, state.session);
  // The first pass ran before the events, which may have changed the bindings and the fleet since.
  // It is repeated without a previous record, so the grace copy and the ignition watch reflect the
  // end of the life.
  if (ended) {
    update_local_grace_copy(state.fleet, state.session, nullptr, true);
    update_ignition_watch(state.fleet, state.session);
  }
  return report;
}

namespace {

// The pilot and model of an aircraft come from the member list.
void apply_member_identity(const SessionRecord& session, AircraftSnapshot& aircraft) {
  for (const auto& [key, m] : session.members) {
    // The first member bound to the aircraft decides. If that member has no side, or the side has
    // no profile, the labels stay as they are.
    if (!m.aircraft_id || *m.aircraft_id != aircraft.aircraft_id) continue;
    const auto profile = m.side_id ? protocol::side_aircraft_profile_id(*m.side_id) : std::nullopt;
    if (!profile) return;
    presentation::set_track_labels(aircraft, m.player_id, protocol::AircraftFamily::Launch, std::string(*profile));
    return;
  }
}

}  // namespace

}  // namespace tavu::state
