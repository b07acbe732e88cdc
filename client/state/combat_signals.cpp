/*
 * Applies a tick update's combat signals to the status line, feed, indicators, shot visuals and
 * sound queue. apply_combat_signals walks the signals in order and hands each kind to its handler,
 * with CombatContext carrying what must last across the whole update: the sound flags, the strike
 * keys and the crash set. Order matters, since a kill sets the marker tick that later damage reads
 * for its hold. Strikes and projectile results of remote aircraft are queued in the effects record
 * while a presentation delay is set.
 */
#include "client/state/combat_signals.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "client/state/attribution_trace.h"
#include "client/state/feed.h"
#include "client/state/session_queries.h"
#include "client/state/status_line.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

// One hit merged into an indicator: hits at most 30 ticks apart add up.
void merge_indicator(std::optional<DamageIndicator>& indicator, std::uint32_t tick, std::uint32_t amount,
                     std::uint32_t hold, bool outgoing) {
  std::uint32_t total = amount;
  // The window runs from the latest hit, not the first: 10 at tick 100 and 5 at tick 130 show 15,
  // but a hit at tick 161 is 31 ticks after the last and starts afresh.
  if (indicator && ticks_since(tick, indicator->last_tick) <= kDamageMergeTicks) {
    total = core::sat_add_u32(indicator->amount, amount);
  }
  // The hold is replaced by the caller's current value, not added to the old one.
  indicator = DamageIndicator{total, tick, hold, outgoing};
}

using protocol::ProjectileOutcome;
using protocol::WeaponSlot;

// Linger for a bomb that ended on anything but an aircraft; other settled shots get 1.
constexpr std::uint8_t kBombGroundLinger = 8;

// False for any id while there is no local aircraft.
bool is_local(const CombatContext& c, std::string_view id) { return c.local_aircraft_id && *c.local_aircraft_id == id; }

void land_bomb_cues(const SessionRecord& session, const AircraftRecord& fleet, StateServices& services,
                    const FixedVec3& point) {
  services.audio_cues.push_back({kCueBombDropEnd, 0});
  // The explosion cue carries the distance from the local aircraft to the impact as its value.
  services.audio_cues.push_back({kCueBombExplosion, distance_from_local(session, fleet, point)});
}

void settle_visual(LocalShotVisual& v, const FixedVec3& impact, ShotFlightState flight, std::uint8_t linger) {
  // Must come before current is overwritten, so that previous keeps the last shown position and
  // the final step still leads to the impact.
  v.previous = v.current;
  v.current = impact;
  v.flight_state = flight;
  v.linger = linger;
}

void correct_denied_shot(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                         std::uint32_t shot_id) {
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  // The ledger counts for one aircraft only; after a change of aircraft its numbers must not be
  // set against the new one's ammunition.
  if (live == nullptr || !weapons.local_ammo || weapons.local_ammo->aircraft_id != live->aircraft_id) return;
  LocalAmmoLedger& ledger = *weapons.local_ammo;
  if (!ledger.pending_shot_ids.insert(shot_id).second) return;
  const std::size_t n = ledger.pending_shot_ids.size();
  // Stops at zero instead of wrapping: with 40 rounds remaining, 3 ids in the set show 37 and 41
  // ids show 0.
  ledger.shown_ammo = (n > 65535 || n > live->primary_ammo_remaining)
                          ? 0
                          : static_cast<std::uint16_t>(live->primary_ammo_remaining - n);
}

// The kill line, the status and, for the local aircraft, the death cue or the
// kill marker with its indicator hold.
void apply_kill(SessionRecord& session, AircraftRecord& fleet, FeedRecord& feed, LocalWeaponsRecord& weapons,
                StateServices& services, const protocol::KillConfirmedEvent& e, const CombatContext& c) {
  // Named strings, because the trace fields below hold only views of them.
  const std::string tick_text = std::to_string(c.tick);
  const std::string attacker_account = id_text(e.attacker_account_id);
  const std::string victim_account = id_text(e.victim_account_id);
  write_attribution_trace(
      services, "kill_confirmed",
      {{"tick", tick_text},
       {"attacker_aircraft_id", e.attacker_aircraft_id},
       {"attacker_account_id", attacker_account},
       {"victim_aircraft_id", e.victim_aircraft_id},
       {"victim_account_id", victim_account},
       {"local_aircraft_id", c.local_aircraft_id ? std::string_view(*c.local_aircraft_id) : "none"}});
  // Without a feed from the server the kill line is made here. Its key joins the tick and both
  // ids, so the same pair at another tick gets a different key.
  if (!c.server_feed_present) {
    push_feed_entry(feed, session.tick,
                    "combat-kill:" + tick_text + ":" + e.attacker_aircraft_id + ":" + e.victim_aircraft_id,
                    FeedEntryKind::Game, kFeedChannelNone,
                    aircraft_feed_label(session, e.attacker_aircraft_id) + " downed " +
                        aircraft_feed_label(session, e.victim_aircraft_id));
  }
  set_status_text(session, e.attacker_aircraft_id + " downed " + e.victim_aircraft_id);
  if (!c.local_aircraft_id) return;
  // The victim is tested first, so an aircraft credited with downing itself gets the death cue and
  // no kill marker.
  if (e.victim_aircraft_id == *c.local_aircraft_id) {
    if (fleet.ignition_prompt_aircraft_id == e.victim_aircraft_id) fleet.ignition_prompt_aircraft_id.reset();
    services.audio_cues.push_back({kCueLocalDeath, 0});
  } else if (e.attacker_aircraft_id == *c.local_aircraft_id) {
    // The hold grows only by the marker time this kill adds. If the last marker began 50 ticks
    // ago, 130 of its 180 ticks are still to run and already held, so the bonus is 50; with no
    // marker running it is the full 180.
    std::uint32_t bonus = 180;
    if (weapons.kill_marker_tick) {
      const std::uint32_t since = ticks_since(c.tick, *weapons.kill_marker_tick);
      if (since < 180) bonus = since;
    }
    for (auto* indicator : {&weapons.damage_in_indicator, &weapons.hit_out_indicator}) {
      if (!*indicator) continue;
      DamageIndicator& d = **indicator;
      // Ticks since the last hit, less those already held. With no hold and a last hit at tick
      // 900, a kill at tick 1000 gives 100 and extends the indicator; one at tick 1081 gives 181
      // and leaves it alone.
      const std::uint32_t shown = ticks_since(ticks_since(c.tick, d.last_tick), d.hold_ticks);
      if (shown <= 180) d.hold_ticks = core::sat_add_u32(d.hold_ticks, bonus);
    }
    // Set only after the bonus is worked out from the old marker; set earlier, the elapsed time
    // would be 0 and so would the bonus.
    weapons.kill_marker_tick = c.tick;
    services.audio_cues.push_back({kCueLocalKill, 0});
  }
}

// The status and, once per strike key, the strike cue; a remote strike waits
// for the delayed presentation.
void apply_strike(SessionRecord& session, const AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                  EffectsRecord& effects, const PresentationRecord& presented, StateServices& services,
                  const protocol::StructuralStrikeEvent& e, CombatContext& c) {
  set_status_text(session,
                  e.aircraft_id + " structural strike " + std::string(protocol::strike_target_kind_name(e.kind)));
  const bool crashed_now = c.crash_set.contains(e.aircraft_id);
  bool is_new = false;
  // A strike without a key, such as one on terrain, never counts as new, so it makes no strike
  // cue.
  if (auto key = structural_strike_key(e)) {
    // Checks both the keys the fleet already holds and those met earlier in this update, so a
    // repeat in either is silent.
    is_new = !fleet.structural_strike_keys.contains(*key) && !c.strike_keys.contains(*key);
    c.strike_keys.insert(std::move(*key));
  }
  if (is_local(c, e.aircraft_id)) {
    // The flag is shared with incoming damage: a strike that sounds here also silences a later
    // damage impact in the same update.
    if (is_new && !crashed_now && !c.incoming_hit_sounded) {
      services.audio_cues.push_back({kCueStructuralStrike, 0});
      c.incoming_hit_sounded = true;
    }
    // The flash restarts even for a repeated or terrain strike; only the sound depends on the key.
    weapons.hit_flash_countdown = 12;
    return;
  }
  if (held_back_for_presentation(session, presented, e.aircraft_id)) {
    // The key is already recorded by now, so a repeat in this update is not queued a second time.
    if (is_new && !crashed_now) effects.deferred_presentation_events.emplace_back(StructuralStrike{e, c.tick, 0});
    return;
  }
  if (!is_new || crashed_now) return;
  // Without an impact point the aircraft's own position stands in; if the fleet does not know the
  // aircraft either, there is no cue.
  std::optional<FixedVec3> point = e.impact_point;
  if (!point) {
    if (auto it = fleet.aircraft.find(e.aircraft_id); it != fleet.aircraft.end()) point = it->second.position;
  }
  if (point) services.audio_cues.push_back({kCueStructuralStrike, distance_from_local(session, fleet, *point)});
}

}  // namespace

std::optional<std::string> structural_strike_key(const protocol::StructuralStrikeEvent& event) {
  switch (event.kind) {
    case protocol::StrikeTargetKind::Terrain: return std::nullopt;
    case protocol::StrikeTargetKind::StaticObject:
      // Objects without an id share "unknown", so such strikes by one aircraft count as the same
      // strike.
      return fmt::format("static:{}:{}", event.aircraft_id, event.object_id ? *event.object_id : "unknown");
    case protocol::StrikeTargetKind::Aircraft: {
      if (!event.other_aircraft_id) return std::nullopt;
      std::string_view a = event.aircraft_id;
      std::string_view b = *event.other_aircraft_id;
      // Puts the two ids in order so that both sides' reports of one collision agree: "b2"
      // striking "a1" and "a1" striking "b2" both give "aircraft:a1:b2".
      if (b < a) std::swap(a, b);
      return fmt::format("aircraft:{}:{}", a, b);
    }
  }
  return std::nullopt;
}

void apply_damage_applied_event(LocalWeaponsRecord& weapons, SessionRecord& session, StateServices& services,
                                const protocol::DamageAppliedEvent& event,
                                std::optional<std::string_view> local_aircraft_id, bool& incoming_hit_sounded,
                                bool& outgoing_hit_sounded, std::string_view phase) {
  const auto* source_aircraft = std::get_if<protocol::DamageSourceAircraft>(&event.source);
  // Damage from anything but an aircraft is named "world" in the trace and the status line.
  const std::string_view source = source_aircraft ? std::string_view(source_aircraft->aircraft_id) : "world";
  {
    const std::string tick_text = std::to_string(session.tick);
    const std::string source_account = id_text(event.source_account_id);
    const std::string target_account = id_text(event.target_account_id);
    const std::string amount = std::to_string(event.amount);
    write_attribution_trace(services, phase,
                            {{"tick", tick_text},
                             {"source_aircraft_id", source},
                             {"source_account_id", source_account},
                             {"target_aircraft_id", event.target_aircraft_id},
                             {"target_account_id", target_account},
                             {"amount", amount},
                             {"local_aircraft_id", local_aircraft_id ? *local_aircraft_id : "none"}});
  }
  set_status_text(session, fmt::format("{} damaged {}", source, event.target_aircraft_id));
  // With no local aircraft, only the trace and the status line apply.
  if (!local_aircraft_id) return;

  std::uint32_t hold = 0;
  if (weapons.kill_marker_tick) {
    const std::uint32_t elapsed = ticks_since(session.tick, *weapons.kill_marker_tick);
    // Holds the indicator for what is left of the kill marker: a marker from tick 1000 and damage
    // at tick 1060 give 180 - 60 = 120.
    if (elapsed < kKillMarkerTicks) hold = kKillMarkerTicks - elapsed;
  }
  if (event.target_aircraft_id == *local_aircraft_id) {
    // A hit of amount 0 leaves the indicator alone but can still sound and flash.
    if (event.amount != 0) merge_indicator(weapons.damage_in_indicator, session.tick, event.amount, hold, false);
    // Damage from the world is silent, though it flashes below.
    if (source_aircraft != nullptr && !incoming_hit_sounded) {
      services.audio_cues.push_back(AudioCue{kCueImpact, 0});
      incoming_hit_sounded = true;
    }
    weapons.hit_flash_countdown = kHitFlashTicks;
  }
  // Damage the local aircraft does to itself counts only as damage taken.
  if (source_aircraft != nullptr && source_aircraft->aircraft_id == *local_aircraft_id &&
      event.target_aircraft_id != *local_aircraft_id) {
    if (event.amount != 0) merge_indicator(weapons.hit_out_indicator, session.tick, event.amount, hold, true);
    if (!outgoing_hit_sounded) {
      services.audio_cues.push_back(AudioCue{kCueImpact, 0});
      outgoing_hit_sounded = true;
    }
  }
}

bool held_back_for_presentation(const SessionRecord& session, const PresentationRecord& presented,
                                std::string_view aircraft_id) {
  // With no delay set nothing waits, and the local member's aircraft does not wait even with one.
  return presented.delay && !bound_to_local_member(session, aircraft_id);
}

// Works along two paths. A signal with a client shot id settles or removes exactly that visual;
// one without an id matters only for bombs, and settles a bomb in flight from that aircraft or
// makes a visual already landed.
void apply_projectile_resolution(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                                 StateServices& services, const protocol::ProjectileResolvedSignal& s) {
  auto& visuals = weapons.local_shot_visuals;
  const bool expired_or_denied = s.outcome == ProjectileOutcome::Expired || s.outcome == ProjectileOutcome::Denied;
  if (s.client_shot_id) {
    auto it = std::find_if(visuals.begin(), visuals.end(), [&](const LocalShotVisual& v) {
      return v.weapon == s.weapon && v.client_shot_id == s.client_shot_id && v.owner_aircraft_id &&
             *v.owner_aircraft_id == s.aircraft_id;
    });
    // A shot no longer in the list is ignored whole, with no marker and no cue.
    if (it == visuals.end()) return;
    if (expired_or_denied) {
      if (s.weapon == WeaponSlot::Primary && s.outcome == ProjectileOutcome::Denied) {
        correct_denied_shot(weapons, session, fleet, *s.client_shot_id);
      }
      visuals.erase(it);
      return;
    }
    // With nowhere to show the impact, the visual is dropped instead of settled.
    if (!s.impact_point) {
      visuals.erase(it);
      return;
    }
    // Read before settle_visual overwrites the state, so a second result for the same bomb adds no
    // second marker or explosion.
    const bool was_in_flight = it->flight_state == ShotFlightState::InFlight;
    const bool aircraft_hit = s.outcome == ProjectileOutcome::AircraftImpact;
    const std::uint8_t linger = (s.weapon == WeaponSlot::Secondary && !aircraft_hit) ? kBombGroundLinger : 1;
    settle_visual(*it, *s.impact_point, aircraft_hit ? ShotFlightState::HitAircraft : ShotFlightState::HitGround,
                  linger);
    if (was_in_flight && s.weapon == WeaponSlot::Secondary) {
      if (!aircraft_hit) push_bomb_impact_marker(weapons, *s.impact_point);
      land_bomb_cues(session, fleet, services, *s.impact_point);
    }
    return;
  }
  // A primary shot without an id cannot be matched to a visual, and an expired or denied bomb has
  // no impact to show.
  if (s.weapon != WeaponSlot::Secondary || !s.impact_point || expired_or_denied) return;
  const bool aircraft_hit = s.outcome == ProjectileOutcome::AircraftImpact;
  const ShotFlightState flight = aircraft_hit ? ShotFlightState::HitAircraft : ShotFlightState::HitGround;
  const std::uint8_t linger = aircraft_hit ? 1 : kBombGroundLinger;
  // Takes the first match in list order when the aircraft has several such bombs in flight.
  auto it = std::find_if(visuals.begin(), visuals.end(), [&](const LocalShotVisual& v) {
    return v.weapon == WeaponSlot::Secondary && !v.client_shot_id && v.owner_aircraft_id &&
           *v.owner_aircraft_id == s.aircraft_id && v.flight_state == ShotFlightState::InFlight;
  });
  if (it != visuals.end()) {
    settle_visual(*it, *s.impact_point, flight, linger);
  } else {
    LocalShotVisual v;
    v.owner_aircraft_id = s.aircraft_id;
    // All three positions are the impact point, so the new visual shows no travel.
    v.origin = v.previous = v.current = *s.impact_point;
    v.weapon = WeaponSlot::Secondary;
    v.flight_state = flight;
    v.linger = linger;
    visuals.push_back(std::move(v));
  }
  if (!aircraft_hit) push_bomb_impact_marker(weapons, *s.impact_point);
  land_bomb_cues(session, fleet, services, *s.impact_point);
}

void apply_combat_signals(ClientState& state, StateServices& services, std::span<const protocol::CombatSignal> signals,
                          CombatContext& c) {
  for (const protocol::CombatSignal& signal : signals) {
    if (const auto* fired = std::get_if<protocol::WeaponFiredSignal>(&signal)) {
      set_status_text(state.session,
                      fired->aircraft_id + " fired " + std::string(protocol::weapon_slot_name(fired->weapon)));
    } else if (const auto* resolved = std::get_if<protocol::ProjectileResolvedSignal>(&signal)) {
      // The continue also skips the hit sounds below, which concern only the local aircraft.
      if (held_back_for_presentation(state.session, state.presentation, resolved->aircraft_id)) {
        state.effects.deferred_presentation_events.emplace_back(ProjectileResolution{*resolved, c.tick});
        continue;
      }
      apply_projectile_resolution(state.weapons, state.session, state.fleet, services, *resolved);
      if (!is_local(c, resolved->aircraft_id)) continue;
      const auto o = resolved->outcome;
      if (resolved->weapon == WeaponSlot::Primary) {
        if (o == ProjectileOutcome::AircraftImpact || o == ProjectileOutcome::StaticImpact) {
          if (!c.outgoing_hit_sounded) services.audio_cues.push_back({kCueImpact, 0});
          c.outgoing_hit_sounded = true;
        }
      } else if (o == ProjectileOutcome::AircraftImpact || o == ProjectileOutcome::StaticImpact ||
                 o == ProjectileOutcome::TerrainImpact) {
        // Bombs only raise the flag: their cues come from land_bomb_cues, and the raised flag
        // keeps a later damage event in this update from adding an impact cue.
        c.outgoing_hit_sounded = true;
      }
    } else if (const auto* hit = std::get_if<protocol::StaticTargetHitSignal>(&signal)) {
      set_status_text(state.session, hit->aircraft_id + " hit " + hit->target_kind);
      if (is_local(c, hit->aircraft_id) && !c.outgoing_hit_sounded) {
        services.audio_cues.push_back({kCueImpact, 0});
        c.outgoing_hit_sounded = true;
      }
    } else if (const auto* strike = std::get_if<protocol::StructuralStrikeEvent>(&signal)) {
      apply_strike(state.session, state.fleet, state.weapons, state.effects, state.presentation, services, *strike, c);
    } else if (const auto* damage = std::get_if<protocol::DamageAppliedEvent>(&signal)) {
      std::optional<std::string_view> local;
      // A view into the context's string, which must not change during the call.
      if (c.local_aircraft_id) local = *c.local_aircraft_id;
      apply_damage_applied_event(state.weapons, state.session, services, *damage, local, c.incoming_hit_sounded,
                                 c.outgoing_hit_sounded, "damage_applied");
    } else if (const auto* kill = std::get_if<protocol::KillConfirmedEvent>(&signal)) {
      apply_kill(state.session, state.fleet, state.feed, state.weapons, services, *kill, c);
    } else if (const auto* assist = std::get_if<protocol::AssistCreditedEvent>(&signal)) {
      set_status_text(state.session, assist->assistant_aircraft_id + " assisted on " + assist->victim_aircraft_id);
    }
  }
}

}  // namespace tavu::state
