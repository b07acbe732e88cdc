/*
 * Each frame resamples the aircraft tracks at a delay, rebuilds the presented poses and trails,
 * and then drains two queues of held-back events up to the tick the delay has reached. Due fire
 * events become shot paths that are handed on as one batch, while the other events turn into
 * effects, sounds and changes to the shot visuals. The order matters: the new poses are stored
 * before the events run, because an event whose tick the track does not cover falls back to them
 * for its position.
 */
#include "client/state/presentation_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/presentation/presentation_settings.h"
#include "client/presentation/track_sampling.h"
#include "client/state/attribution_trace.h"
#include "client/state/prediction_reset.h"
#include "client/state/remote_fire.h"
#include "client/state/session_queries.h"
#include "client/state/smoke_effects.h"
#include "client/state/state_math.h"

namespace tavu::state {
namespace {

using protocol::ProjectileOutcome;
using protocol::WeaponSlot;

Duration delay_of(const presentation::PresentationSmoothing& settings) {
  return std::chrono::milliseconds(settings.delay_ms);
}

// A position equal to the last point is skipped, so an aircraft at rest does not fill its trail
// with copies. When a 19th point arrives the oldest one goes, which keeps the length at 18.
void extend_trail(std::vector<FixedVec3>& trail, const FixedVec3& position) {
  if (!trail.empty() && trail.back() == position) return;
  trail.push_back(position);
  if (trail.size() > kPresentedTrailLimit) trail.erase(trail.begin());
}

// Takes from the front every entry due by `tick`, stopping at the first
// later one, even when entries behind it are older.
template <class Event, class TickOf>
std::vector<Event> take_due(std::deque<Event>& queue, std::uint32_t tick, TickOf tick_of) {
  // With queued ticks 5, 9, 7 and a `tick` of 8, only 5 is taken; 7 waits until 9 is due. The
  // entries leave the queue before the caller handles them, so handling may change the queue
  // without upsetting the loop.
  std::vector<Event> due;
  while (!queue.empty() && tick_of(queue.front()) <= tick) {
    due.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  return due;
}

// The server's verdict on a remote projectile, as the delayed presentation
// shows it: the in-flight visual of that owner and weapon moves to the
// impact point or goes.
void release_projectile(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                        StateServices& services, const ProjectileResolution& held) {
  const protocol::ProjectileResolvedSignal& s = held.signal;
  // The number behind the outcome drives the branches below: 0 is an aircraft hit, 1 and 2 are
  // ground hits, and anything above 2 removes the visual. Renumbering the enumerators would change
  // all of this.
  const auto phase = static_cast<std::uint8_t>(s.outcome);
  const bool continues = s.impact_point.has_value();
  const bool secondary = s.weapon == WeaponSlot::Secondary;
  const auto flight = phase != 0 ? ShotFlightState::HitGround : ShotFlightState::HitAircraft;
  // Only a secondary with a non-zero outcome gets 8; a secondary that hits an aircraft gets 1,
  // like other weapons.
  const std::uint8_t linger = (phase != 0 && secondary) ? 8 : 1;
  auto& visuals = weapons.local_shot_visuals;
  // Visuals that have already hit are passed over, so a second verdict cannot move them again.
  // With several in flight for the same owner and weapon, the first in the list is taken.
  auto it = std::find_if(visuals.begin(), visuals.end(), [&](const LocalShotVisual& v) {
    return v.weapon == s.weapon && v.owner_aircraft_id && *v.owner_aircraft_id == s.aircraft_id &&
           v.flight_state == ShotFlightState::InFlight;
  });
  if (it != visuals.end()) {
    // Leaving here also skips the marker and sounds further down. Whatever passes this test, or
    // its twin in the other branch, has an impact point, and the later dereferences rely on that.
    if (phase > 2 || !continues) {
      visuals.erase(it);
      return;
    }
    // The old position must be saved before `current` is overwritten, so the last step runs from
    // there to the impact point.
    it->previous = it->current;
    it->current = *s.impact_point;
    it->flight_state = flight;
    it->linger = linger;
  } else {
    // Nothing was in flight to move, so the hit gets a visual of its own, with origin, previous
    // and current all at the impact point.
    if (phase > 2 || !continues) return;
    LocalShotVisual v;
    v.owner_aircraft_id = s.aircraft_id;
    v.origin = v.previous = v.current = *s.impact_point;
    v.weapon = s.weapon;
    v.flight_state = flight;
    v.linger = linger;
    visuals.push_back(std::move(v));
  }
  if (!secondary) return;
  // A bomb that hits an aircraft (outcome 0) leaves no ground marker but still plays both sounds.
  if (phase != 0) push_bomb_impact_marker(weapons, *s.impact_point);
  services.audio_cues.push_back({kCueBombDropEnd, 0});
  services.audio_cues.push_back({kCueBombExplosion, distance_from_local(session, fleet, *s.impact_point)});
}

void release_presentation_event(SessionRecord& session, AircraftRecord& fleet, LocalWeaponsRecord& weapons,
                                EffectsRecord& effects, PresentationRecord& presented, StateServices& services,
                                const DeferredPresentationEvent& event,
                                std::optional<std::string_view> local_aircraft) {
  if (const auto* smoke = std::get_if<SmokeEmission>(&event)) {
    if (auto p = aircraft_position_at_tick(fleet, presented, smoke->aircraft_id, smoke->tick)) {
      queue_timed_effect(effects, session, *p, smoke->fatal ? SmokePuffKind::FatalTrail : SmokePuffKind::DamageTrail,
                         smoke->height_above_ground_mm);
    }
  } else if (const auto* crash = std::get_if<AircraftCrash>(&event)) {
    const auto p = aircraft_position_at_tick(fleet, presented, crash->aircraft_id, crash->tick);
    if (!p) return;
    queue_labelled_effect_burst(effects, session, crash->aircraft_id, *p);
    if (local_aircraft_from_maps(session, fleet) != nullptr) {
      services.audio_cues.push_back({kCueOtherCrash, distance_from_local(session, fleet, *p)});
    }
    // Runs after the burst and the sound, which need the position and the local aircraft. The
    // local aircraft keeps its binding here; when there is no local aircraft, the binding is
    // cleared for whichever one crashed.
    if (!(local_aircraft && *local_aircraft == crash->aircraft_id)) {
      clear_member_aircraft_binding(session, fleet, presented, effects, services, crash->aircraft_id);
    }
  } else if (const auto* projectile = std::get_if<ProjectileResolution>(&event)) {
    release_projectile(weapons, session, fleet, services, *projectile);
  } else if (const auto* strike = std::get_if<StructuralStrike>(&event)) {
    if (strike->flags != 0) return;
    // The strike's own impact point wins; the aircraft's position at that tick is only a
    // substitute, and with neither there is no sound.
    std::optional<FixedVec3> p = strike->event.impact_point;
    if (!p) p = aircraft_position_at_tick(fleet, presented, strike->event.aircraft_id, strike->tick);
    if (p) services.audio_cues.push_back({kCueStructuralStrike, distance_from_local(session, fleet, *p)});
  }
}

}  // namespace

void set_presentation_config(PresentationRecord& presented, EffectsRecord& effects,
                             std::optional<presentation::PresentationSmoothing> settings) {
  presented.config = settings;
  if (settings) {
    presented.store.settings = *settings;
    presented.delay = delay_of(*settings);
  } else {
    // The sample store and its last settings stay as they are; the presented aircraft, the trails
    // and the held-back events go, and those events are never released.
    clear_presentation_state(effects, presented);
    presented.delay.reset();
  }
}

std::optional<FixedVec3> aircraft_position_at_tick(const AircraftRecord& fleet, const PresentationRecord& presented,
                                                   std::string_view aircraft_id, std::uint32_t tick) {
  if (auto sampled = presentation::sample_track_within_range(presented.store, aircraft_id, tick)) {
    return sampled->position;
  }
  // Neither fallback looks at `tick`: both return the position the record holds now, which may
  // belong to another moment.
  if (auto it = presented.aircraft.find(aircraft_id); it != presented.aircraft.end()) { return it->second.position; }
  if (auto it = fleet.aircraft.find(aircraft_id); it != fleet.aircraft.end()) return it->second.position;
  return std::nullopt;
}

std::optional<presentation::ShotPathRecord> present_aircraft_path(const presentation::PresentationStore& store,
                                                                  const PendingFireEvent& event) {
  auto snapshot = presentation::sample_track_within_range(store, event.aircraft_id, event.tick);
  if (!snapshot) return std::nullopt;
  return presentation::build_aircraft_path_points(*snapshot, event.weapon, event.shot_count, event.first_count);
}

std::optional<presentation::PresentationTraceRecord> present_world_frame(
    ClientState& state, StateServices& services, Duration elapsed,
    const presentation::PresentationSmoothing& settings) {
  // Written on every call, so a delay that varies between frames reaches the config, the store and
  // the stored delay together.
  state.presentation.config = settings;
  state.presentation.store.settings = settings;
  state.presentation.delay = delay_of(settings);

  // An owned copy, because the events released below receive the session and fleet for writing and
  // the id must stay valid until the last of them.
  const std::optional<std::string> local_aircraft = owned(local_aircraft_id(state.session));
  presentation::TextKeyMap<AircraftSnapshot> presented = presentation::present_aircraft_sample(
      state.presentation.store, state.session.tick, view(local_aircraft), elapsed, settings);

  // Trails of aircraft missing from this frame's sample go first, so one that returns later starts
  // a fresh trail. Both trail steps must precede the move of `presented`.
  std::erase_if(state.presentation.trails, [&](const auto& entry) { return !presented.contains(entry.first); });
  for (const auto& [id, aircraft] : presented) extend_trail(state.presentation.trails[id], aircraft.position);
  state.presentation.aircraft = std::move(presented);

  // At session tick 100 with a delay of 6 ticks, events up to and including tick 94 are due.
  const std::uint32_t due_tick =
      ticks_since(state.session.tick, presentation::presentation_delay_ticks(settings.delay_ms));

  std::vector<presentation::ShotPathRecord> paths;
  for (const PendingFireEvent& event :
       take_due(state.effects.deferred_weapon_events, due_tick, [](const PendingFireEvent& e) { return e.tick; })) {
    // Fire without a path is dropped, not retried, since it has already left the queue.
    if (auto path = present_aircraft_path(state.presentation.store, event)) paths.push_back(std::move(*path));
  }
  consume_queued_report_batches(state.weapons, state.session, state.fleet, services, std::move(paths));

  for (const DeferredPresentationEvent& event : take_due(state.effects.deferred_presentation_events, due_tick,
                                                         [](const auto& e) { return deferred_event_tick(e); })) {
    release_presentation_event(state.session, state.fleet, state.weapons, state.effects, state.presentation, services,
                               event, view(local_aircraft));
  }
  // Leaves the store's trace record empty, so the same record is not returned again next frame.
  return std::exchange(state.presentation.store.trace_record, std::nullopt);
}

}  // namespace tavu::state
