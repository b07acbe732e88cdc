/*
 * Applies what the server sends after the first snapshot and routes each downlink frame to its
 * applier. A replicated update first notes the old local aircraft and whether the update ends the
 * local life, then replaces tables, derives labels, samples and effects, and finally works through
 * lifecycle signals, combat signals and events in that order. UpdateContext carries the values
 * these later steps share. The lower part holds the end-of-life test over events and the session
 * reset.
 */
#include "client/state/update_apply.h"

#include <algorithm>

#include "client/presentation/presentation_tracks.h"
#include "client/state/attribution_trace.h"
#include "client/state/combat_signals.h"
#include "client/state/feed.h"
#include "client/state/ground_contact.h"
#include "client/state/movement_apply.h"
#include "client/state/prediction_reset.h"
#include "client/state/remote_fire.h"
#include "client/state/session_queries.h"
#include "client/state/smoke_effects.h"
#include "client/state/sent_inputs.h"
#include "client/state/snapshot_apply.h"
#include "client/state/state_math.h"
#include "client/state/status_line.h"
#include "support/text.h"

namespace tavu::state {
namespace {

using presentation::PresentationTimingReport;

// Values the steps of one update share. The tick is the session tick after the update's own was
// merged in. The local aircraft id is filled in only before the lifecycle signals, so the identity
// steps run while it is still empty, and it then stays fixed even if a signal unbinds the
// aircraft. server_feed tells that the update brought feed messages, in which case several entries
// are not made up locally.
struct UpdateContext {
  std::uint32_t tick = 0;
  std::optional<std::string> local_aircraft_id;
  bool server_feed = false;
};

// The steps of one replicated update, each defined below its caller in the
// order the update first calls them.
bool update_ends_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                            const std::vector<protocol::AuthoritativeEvent>& events,
                            const protocol::SessionSignalUpdate& signaling);
bool update_is_empty(const protocol::SessionReplicatedUpdate& u);
void apply_identity(SessionRecord& session, FeedRecord& feed, StateServices& services, protocol::IdentitySignal& signal,
                    const UpdateContext& c);
std::string member_joined_feed_text(const SessionMemberSnapshot& member,
                                    const std::vector<protocol::WorldRuntimeSideSnapshot>& sides);
std::optional<std::string> local_aircraft_id_copy(const SessionRecord& session);
void apply_spawn(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                 const StateServices& services, const protocol::AircraftSpawnedEvent& e, const UpdateContext& c);
void trace_despawn(const StateServices& services, const protocol::AircraftDespawnedEvent& e, const UpdateContext& c);
void apply_despawn(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons, EffectsRecord& effects,
                   PresentationRecord& presented, const StateServices& services,
                   const protocol::AircraftDespawnedEvent& e, const UpdateContext& c, PresentationTimingReport& report);
void apply_fatality(SessionRecord& session, AircraftRecord& fleet, const StateServices& services,
                    const protocol::FatalityRecordedEvent& e, const UpdateContext& c);
void apply_crash(SessionRecord& session, AircraftRecord& fleet, FeedRecord& feed, EffectsRecord& effects,
                 PresentationRecord& presented, StateServices& services, const protocol::AircraftCrashedEvent& e,
                 const UpdateContext& c);

}  // namespace

// The frame is held by value, so the chosen alternative can be moved out of it. Snapshots have no
// effects switch; the other two kinds run here with effects enabled.
PresentationTimingReport apply_downlink_frame(ClientState& state, StateServices& services,
                                              protocol::UpdateDownlinkFrame frame) {
  PresentationTimingReport report;
  if (auto* snapshot = std::get_if<protocol::SessionSnapshot>(&frame)) {
    report = apply_session_snapshot(state, services, std::move(*snapshot));
  } else if (auto* tick = std::get_if<protocol::SessionReplicatedUpdate>(&frame)) {
    report = apply_replicated_update(state, services, std::move(*tick), true);
  } else if (auto* movement = std::get_if<protocol::SessionMovementUpdate>(&frame)) {
    report = apply_movement_update(state, services, std::move(*movement), true);
  }
  // Set after the applier has run, so the count includes aircraft that lifecycle signals or a
  // reset removed, whichever kind of frame came in.
  report.client_aircraft_state_count = static_cast<std::uint32_t>(state.fleet.aircraft.size());
  return report;
}

// With effects_enabled false, the ground contact audio, the detection of remote fire and the smoke
// step are skipped. All other steps still run, including the bursts and cues that lifecycle
// signals cause.
PresentationTimingReport apply_replicated_update(ClientState& state, StateServices& services,
                                                 protocol::SessionReplicatedUpdate update, bool effects_enabled) {
  // 1, 2. The local aircraft and life before anything changes.
  std::optional<AircraftSnapshot> previous;
  // A copy, because the aircraft table it is read from may be replaced in step 5.
  if (AircraftRef a = local_aircraft_with_grace(state.session, state.fleet)) previous = *a;
  // Decided before anything is applied: a MemberLeft signal or a despawn further down can remove
  // the very binding that tells which aircraft is local.
  const bool ends_life = [&] {
    const auto player =
        state.session.local_player_id ? std::optional<std::string_view>(*state.session.local_player_id) : std::nullopt;
    return update_ends_local_life(local_aircraft_id(state.session), player, update.events, update.signaling);
  }();
  // Must be read before the world and the aircraft are moved out of the update.
  const bool empty = update_is_empty(update);

  // 3. Session and tick; an older update never moves the tick back.
  state.session.session_id = std::move(update.session_id);
  // With the session at 120 and an update for 118, the tick stays 120, and c.tick below is 120 as
  // well.
  state.session.tick = std::max(state.session.tick, update.tick);
  UpdateContext c;
  c.tick = state.session.tick;
  c.server_feed = !update.signaling.feed.empty();

  // 4. World.
  if (protocol::world_runtime_carries_state(update.world)) state.session.world = std::move(update.world);

  // 5. Aircraft.
  const bool replaced = !update.aircraft.empty() || empty;
  // A filled list is the complete set of aircraft, so one that is missing from it is gone. An
  // empty list leaves the table alone when the update carries anything else, but clears it when
  // the update carries nothing at all.
  if (replaced) {
    presentation::TextKeyMap<AircraftSnapshot> map;
    for (AircraftSnapshot& a : update.aircraft) {
      // The id is copied first because the record that holds it is moved on the next line. Of two
      // records with one id, the later wins.
      std::string key = a.aircraft_id;
      map.insert_or_assign(std::move(key), std::move(a));
    }
    state.fleet.aircraft = std::move(map);
    presentation::TextKeyMap<std::uint32_t> ticks;
    for (const auto& [id, a] : state.fleet.aircraft) ticks.emplace_hint(ticks.end(), id, c.tick);
    state.fleet.aircraft_update_ticks = std::move(ticks);
  }

  // 6-8. Feed, members, labels and statistics.
  for (const protocol::FeedMessage& m : update.signaling.feed)
    push_server_feed_message(state.feed, state.session.tick, m);
  // Runs after the world was taken over, since the text for a joining member looks up side names
  // there, and before the labels, which are refreshed from the changed member list.
  for (protocol::IdentitySignal& s : update.signaling.identity)
    apply_identity(state.session, state.feed, services, s, c);
  refresh_aircraft_labels(state.fleet, state.presentation, state.session);
  // Merged row by row, unlike the aircraft: a player who is not in the list keeps the earlier
  // statistics.
  for (protocol::SessionMemberStatsSnapshot& s : update.signaling.member_stats) {
    std::string key = s.player_id;
    state.session.member_stats.insert_or_assign(std::move(key), std::move(s));
  }

  // 9. Grace copy and the end of a damaged state.
  update_local_grace_copy(state.fleet, state.session, previous ? &*previous : nullptr, ends_life);
  // Clears the indicators only when the same aircraft is still present and has gone from damaged
  // to undamaged. If it vanished, the despawn and spawn steps below do the clearing.
  if (previous && previous->status.damage_present) {
    auto it = state.fleet.aircraft.find(previous->aircraft_id);
    if (it != state.fleet.aircraft.end() && !it->second.status.damage_present) clear_damage_indicators(state.weapons);
  }

  // 10. Presentation samples.
  PresentationTimingReport report;
  {
    const auto local_id = local_aircraft_id_copy(state.session);
    // Samples carry the update's own tick, not the merged one, so a late update for 118 is filed
    // under 118 while the session stands at 120. Without a new aircraft table there is nothing to
    // sample, and only the timing statistics move on.
    report = replaced ? presentation::push_track_samples_after_update({}, state.presentation.store, update.tick,
                                                                      view(local_id), state.fleet.aircraft)
                      : presentation::update_track_timing_stats(
                            {}, state.presentation.store, {.tick = update.tick, .local_aircraft_id = view(local_id)});
  }

  // 11. Derived steps.
  if (effects_enabled) update_ground_contact_audio(state.fleet, state.session, services);
  // From here on the derived steps see the new aircraft, members and labels together.
  update_aircraft_trails(state.fleet);
  if (effects_enabled)
    detect_remote_weapon_fire(state.fleet, state.effects, state.weapons, state.session, state.presentation, services);
  update_ignition_watch(state.fleet, state.session);
  reconcile_local_ammo(state.weapons, state.session, state.fleet);
  // Comes before the lifecycle signals, so a crash in this update adds its burst and plume after
  // the step and they begin to age with the next update.
  if (effects_enabled) advance_smoke_effects(state.effects, state.fleet, state.presentation, state.session);

  // 12.
  if (state.weapons.hit_flash_countdown > 0) --state.weapons.hit_flash_countdown;

  // 13-15. Lifecycle signals.
  c.local_aircraft_id = local_aircraft_id_copy(state.session);
  CombatContext combat;
  combat.tick = c.tick;
  combat.local_aircraft_id = c.local_aircraft_id;
  combat.server_feed_present = c.server_feed;
  // Crashes are gathered in a pass of their own, so the combat step gets the full set wherever in
  // the list they stand.
  for (const auto& s : update.signaling.lifecycle) {
    if (const auto* e = std::get_if<protocol::AircraftCrashedEvent>(&s)) combat.crash_set.insert(e->aircraft_id);
  }
  // Signals are applied in the order they were sent, so the last one that sets the status text
  // decides what is shown.
  for (const auto& s : update.signaling.lifecycle) {
    if (const auto* e = std::get_if<protocol::AircraftSpawnedEvent>(&s)) {
      apply_spawn(state.session, state.fleet, state.weapons, services, *e, c);
    } else if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&s)) {
      // The trace and the status text belong to the signal only. The same despawn arriving as an
      // authoritative event below goes through apply_despawn without either.
      trace_despawn(services, *e, c);
      apply_despawn(state.session, state.fleet, state.weapons, state.effects, state.presentation, services, *e, c,
                    report);
      set_status_text(state.session, "ready to respawn after " + e->reason);
    } else if (const auto* e = std::get_if<protocol::FatalityRecordedEvent>(&s)) {
      apply_fatality(state.session, state.fleet, services, *e, c);
    } else if (const auto* e = std::get_if<protocol::AircraftCrashedEvent>(&s)) {
      apply_crash(state.session, state.fleet, state.feed, state.effects, state.presentation, services, *e, c);
    }
  }

  // 16. Combat signals; the strike keys of this update replace the last ones.
  apply_combat_signals(state, services, update.signaling.combat, combat);
  state.fleet.structural_strike_keys = std::move(combat.strike_keys);

  // 17. Authoritative events.
  for (const protocol::AuthoritativeEvent& event : update.events) {
    if (const auto* e = std::get_if<protocol::ControlInputAppliedEvent>(&event)) {
      // Only the player's own inputs are pending here, so acknowledgements for others are passed
      // over.
      if (state.session.local_player_id && *state.session.local_player_id == e->player_id) {
        acknowledge_applied_input(state.ownship, state.session, state.fleet, e->aircraft_id, e->input_seq);
      }
    } else if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&event)) {
      apply_despawn(state.session, state.fleet, state.weapons, state.effects, state.presentation, services, *e, c,
                    report);
    } else if (const auto* e = std::get_if<protocol::DamageAppliedEvent>(&event)) {
      // Takes the hit-sounded flags from the same context the combat step was given, so both ways
      // of reporting damage work with one pair of flags per update.
      apply_damage_applied_event(state.weapons, state.session, services, *e, view(c.local_aircraft_id),
                                 combat.incoming_hit_sounded, combat.outgoing_hit_sounded, "damage_applied_event");
    } else if (const auto* e = std::get_if<protocol::SessionResetEvent>(&event)) {
      // The entry key joins tick and reason, such as "session-reset:120:" followed by the reason.
      // It is written before the reset itself is applied.
      if (!c.server_feed) {
        push_feed_entry(state.feed, state.session.tick, "session-reset:" + std::to_string(c.tick) + ":" + e->reason,
                        FeedEntryKind::Game, kFeedChannelNone, "session reset: " + e->reason);
      }
      apply_session_reset(state.session, state.fleet, state.weapons, state.effects, state.ownship, state.presentation,
                          *e, report);
    }
  }

  // 18. Local crash marker.
  note_local_crash(state.fleet, state.session);

  // 19.
  revalidate_ignition_prompt(state.fleet, state.session);
  // The grace copy is settled a second time, now without a previous aircraft, because signals and
  // events have changed the session since step 9. The ignition watch follows it so that it sees
  // the final state.
  if (ends_life) {
    update_local_grace_copy(state.fleet, state.session, nullptr, true);
    update_ignition_watch(state.fleet, state.session);
  }
  return report;
}

namespace {

// Looks in the three places an update can tell it: events, lifecycle signals and the player's own
// departure. An unset id compares unequal to any string, so without a local aircraft no crash or
// despawn matches.
bool update_ends_local_life(std::optional<std::string_view> aircraft_id, std::optional<std::string_view> player_id,
                            const std::vector<protocol::AuthoritativeEvent>& events,
                            const protocol::SessionSignalUpdate& signaling) {
  if (events_end_local_life(aircraft_id, player_id, events)) return true;
  for (const auto& signal : signaling.lifecycle) {
    if (const auto* e = std::get_if<protocol::AircraftDespawnedEvent>(&signal); e && aircraft_id == e->aircraft_id) {
      return true;
    }
    if (const auto* e = std::get_if<protocol::AircraftCrashedEvent>(&signal); e && aircraft_id == e->aircraft_id) {
      return true;
    }
    if (const auto* e = std::get_if<protocol::FatalityRecordedEvent>(&signal); e && player_id == e->player_id) {
      return true;
    }
  }
  if (player_id) {
    for (const auto& signal : signaling.identity) {
      // Comparing the index with the enumerator relies on IdentitySignalKind listing its values in
      // the order of the variant's alternatives. Changing one order means changing the other.
      if (signal.index() == static_cast<std::size_t>(protocol::IdentitySignalKind::MemberLeft) &&
          signal.member().player_id == *player_id) {
        return true;
      }
    }
  }
  return false;
}

// Session id and tick do not count as content, so an update with only those two is empty, and its
// empty aircraft list then clears the aircraft table. A list newly added to the signals has to be
// tested here too.
bool update_is_empty(const protocol::SessionReplicatedUpdate& u) {
  const auto& s = u.signaling;
  return u.aircraft.empty() && u.events.empty() && !protocol::world_runtime_carries_state(u.world) &&
         s.identity.empty() && s.lifecycle.empty() && s.combat.empty() && s.feed.empty() && s.member_stats.empty();
}

void apply_identity(SessionRecord& session, FeedRecord& feed, StateServices& services, protocol::IdentitySignal& signal,
                    const UpdateContext& c) {
  const std::string tick_text = std::to_string(c.tick);
  // Each alternative converts to the same member record, so one reference serves all three cases.
  // It refers into the signal, not into the session's map, and stays valid when the map changes.
  SessionMemberSnapshot& member = std::visit([](auto& m) -> SessionMemberSnapshot& { return m; },
                                             static_cast<protocol::IdentitySignal::variant&>(signal));
  switch (static_cast<protocol::IdentitySignalKind>(signal.index())) {
    case protocol::IdentitySignalKind::MemberJoined: {
      trace_member_event(services, "member_joined", c.tick, member);
      // When the server sent its own feed messages, the local entry is left out so that the join
      // is not told twice.
      if (!c.server_feed) {
        push_feed_entry(feed, session.tick, "member-joined:" + tick_text + ":" + member.player_id,
                        FeedEntryKind::Server, kFeedChannelNone, member_joined_feed_text(member, session.world.sides));
      }
      // The key is a copy because the member it comes from is moved on the next line. The feed
      // text above has to be built before that move as well.
      std::string key = member.player_id;
      session.members.insert_or_assign(std::move(key), std::move(member));
      break;
    }
    case protocol::IdentitySignalKind::MemberUpdated: {
      trace_member_event(services, "member_updated", c.tick, member);
      std::string key = member.player_id;
      session.members.insert_or_assign(std::move(key), std::move(member));
      break;
    }
    case protocol::IdentitySignalKind::MemberLeft: {
      trace_member_event(services, "member_left", c.tick, member);
      push_feed_entry(feed, session.tick, "member-left:" + tick_text + ":" + member.player_id, FeedEntryKind::Server,
                      kFeedChannelNone, member.callsign + " left");
      // Member and statistics go together, so no row is left for a player who is no longer listed.
      session.members.erase(member.player_id);
      session.member_stats.erase(member.player_id);
      break;
    }
  }
}

// Names the side by its trimmed display name. If the side is not listed or its name is blank, two
// known ids get a fixed name and any other id is shown as it is: "side_c" gives "joined the side_c
// team".
std::string member_joined_feed_text(const SessionMemberSnapshot& member,
                                    const std::vector<protocol::WorldRuntimeSideSnapshot>& sides) {
  if (!member.side_id) return member.callsign + " joined";
  const std::string& side = *member.side_id;
  std::string label;
  for (const auto& s : sides) {
    if (s.side_id == side) {
      label = std::string(support::trim_unicode_white_space(s.display_name));
      break;
    }
  }
  if (label.empty()) label = side == "side_a" ? "Allied" : side == "side_b" ? "Central" : side;
  return member.callsign + " joined the " + label + " team";
}

// The id is copied out of the session so that it outlives changes to the members or aircraft it
// was read from.
std::optional<std::string> local_aircraft_id_copy(const SessionRecord& session) {
  return owned(local_aircraft_id(session));
}

void apply_spawn(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                 const StateServices& services, const protocol::AircraftSpawnedEvent& e, const UpdateContext& c) {
  const std::string tick_text = std::to_string(c.tick);
  const std::string account = id_text(e.pilot_account_id);
  write_attribution_trace(
      services, "aircraft_spawned",
      {{"tick", tick_text}, {"aircraft_id", e.aircraft_id}, {"pilot_id", e.pilot_id}, {"account_id", account}});
  // Only a spawn flown by the local player starts with cleared indicators and ties the ignition
  // prompt to the new aircraft. The trace and the status text apply to every spawn.
  if (session.local_player_id && *session.local_player_id == e.pilot_id) {
    clear_damage_indicators(weapons);
    bind_ignition_prompt_aircraft(fleet, e.aircraft_id);
  }
  set_status_text(session, "spawned " + e.aircraft_id);
}

void trace_despawn(const StateServices& services, const protocol::AircraftDespawnedEvent& e, const UpdateContext& c) {
  const std::string tick_text = std::to_string(c.tick);
  const std::string account = id_text(e.pilot_account_id);
  write_attribution_trace(
      services, "aircraft_despawned",
      {{"tick", tick_text}, {"aircraft_id", e.aircraft_id}, {"account_id", account}, {"reason", e.reason}});
}

// Serves both the lifecycle signal and the authoritative event. The indicators are judged by the
// id in the context, which still names the local aircraft after an earlier signal of the update
// unbound it.
void apply_despawn(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons, EffectsRecord& effects,
                   PresentationRecord& presented, const StateServices& services,
                   const protocol::AircraftDespawnedEvent& e, const UpdateContext& c,
                   PresentationTimingReport& report) {
  // An unset prompt compares unequal to any id, so it needs no test of its own.
  if (fleet.ignition_prompt_aircraft_id == e.aircraft_id) fleet.ignition_prompt_aircraft_id.reset();
  if (c.local_aircraft_id == e.aircraft_id) clear_damage_indicators(weapons);
  // The report counts a removal only when the call returns true.
  if (clear_member_aircraft_binding(session, fleet, presented, effects, services, e.aircraft_id))
    presentation::add_lifecycle_removal(report);
}

void apply_fatality(SessionRecord& session, AircraftRecord& fleet, const StateServices& services,
                    const protocol::FatalityRecordedEvent& e, const UpdateContext& c) {
  const std::string tick_text = std::to_string(c.tick);
  const std::string account = id_text(e.account_id);
  write_attribution_trace(
      services, "fatality_recorded",
      {{"tick", tick_text}, {"player_id", e.player_id}, {"account_id", account}, {"cause", e.cause}});
  // Fatalities of other players are traced and change nothing else.
  if (session.local_player_id && *session.local_player_id == e.player_id) {
    fleet.ignition_prompt_aircraft_id.reset();
    set_status_text(session, "fatality: " + e.cause);
  }
}

// Trace and feed entry come at once for each crash; the visible and audible part may wait.
// Position and distance are read before the binding is cleared, because that step is handed the
// fleet to change.
void apply_crash(SessionRecord& session, AircraftRecord& fleet, FeedRecord& feed, EffectsRecord& effects,
                 PresentationRecord& presented, StateServices& services, const protocol::AircraftCrashedEvent& e,
                 const UpdateContext& c) {
  const std::string tick_text = std::to_string(c.tick);
  const std::string account = id_text(e.pilot_account_id);
  write_attribution_trace(
      services, "aircraft_crashed",
      {{"tick", tick_text}, {"aircraft_id", e.aircraft_id}, {"account_id", account}, {"reason", e.reason}});
  if (!c.server_feed) {
    push_feed_entry(feed, session.tick, "lifecycle-crash:" + tick_text + ":" + e.aircraft_id, FeedEntryKind::Game,
                    kFeedChannelNone, aircraft_feed_label(session, e.aircraft_id) + " crashed");
  }
  const bool local = c.local_aircraft_id == e.aircraft_id;
  if (local && fleet.ignition_prompt_aircraft_id == e.aircraft_id) fleet.ignition_prompt_aircraft_id.reset();
  // With a presentation delay, a crash of an aircraft not bound to the local member is queued with
  // its tick. The early return leaves out burst, cue and unbinding for now, so the crash does not
  // show ahead of the delayed picture of that aircraft.
  if (presented.delay && !bound_to_local_member(session, e.aircraft_id)) {
    effects.deferred_presentation_events.emplace_back(AircraftCrash{e.aircraft_id, c.tick});
    set_status_text(session, "crashed: " + e.aircraft_id);
    return;
  }
  // The burst needs a position, so an aircraft that is not in the table gets none, while cue and
  // status still follow.
  if (auto it = fleet.aircraft.find(e.aircraft_id); it != fleet.aircraft.end()) {
    queue_labelled_effect_burst(effects, session, e.aircraft_id, it->second.position);
  }
  if (local) {
    services.audio_cues.push_back({kCueLocalCrash, 0});
  } else if (auto d = distance_to_local_aircraft(session, fleet, e.aircraft_id)) {
    services.audio_cues.push_back({kCueOtherCrash, *d});
  }
  set_status_text(session, "crashed: " + e.aircraft_id);
  // The local member keeps the binding to the crashed aircraft here; for other aircraft it is
  // cleared at once.
  if (!bound_to_local_member(session, e.aircraft_id))
    clear_member_aircraft_binding(session, fleet, presented, effects, services, e.aircraft_id);
}

}  // namespace

// ---- Steps both kinds of update share ---------------------------------------

namespace {

std::uint32_t reset_session_aircraft(AircraftRecord& fleet, PresentationRecord& presented, EffectsRecord& effects,
                                     LocalWeaponsRecord& weapons);

}  // namespace

// A session reset ends the life whoever the player is, even with both ids unset. The other events
// count only when they name the given aircraft or, for a fatality, the given player.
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

// Forgets inputs and prediction first, while the fleet still holds its aircraft, and then empties
// the aircraft tables. Members, statistics and the session tick are not touched by the lines here,
// so the status text carries the current tick.
void apply_session_reset(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                         EffectsRecord& effects, OwnshipRecord& ownship, PresentationRecord& presented,
                         const protocol::SessionResetEvent& event, PresentationTimingReport& report) {
  ++session.session_reset_count;
  set_status_text(session, "session reset: " + event.reason);
  presentation::clear_pending_inputs(ownship.sent_inputs);
  ownship.latest_sent_input_seq.reset();
  clear_ownship_prediction(ownship, session, fleet);
  presentation::add_session_reset_removals(report, reset_session_aircraft(fleet, presented, effects, weapons));
}

namespace {

// Clears every table keyed by aircraft; returns the presentation tracks dropped.
std::uint32_t reset_session_aircraft(AircraftRecord& fleet, PresentationRecord& presented, EffectsRecord& effects,
                                     LocalWeaponsRecord& weapons) {
  clear_damage_indicators(weapons);
  fleet.aircraft.clear();
  fleet.aircraft_update_ticks.clear();
  fleet.aircraft_trails.clear();
  // The presented copies are cleared along with the fleet; otherwise aircraft from before the
  // reset could still be drawn.
  presented.aircraft.clear();
  presented.trails.clear();
  fleet.remote_weapon_counts.clear();
  fleet.ground_contact_latches.clear();
  effects.smoke_emission_counters.clear();
  effects.deferred_weapon_events.clear();
  // Queued crashes and smoke name aircraft that no longer exist, so they must not play after the
  // reset. Puffs and plumes already made are left to run out: a plume whose aircraft is gone ends
  // at age 600.
  effects.deferred_presentation_events.clear();
  // Counted before the tracks are cleared, since the caller reports the number as removals.
  const auto dropped = static_cast<std::uint32_t>(presented.store.tracks.size());
  presented.store.tracks.clear();
  return dropped;
}

}  // namespace

}  // namespace tavu::state
