/*
 * Turns the trigger and the bomb key into fire reports, and draws the player's rounds without
 * waiting for an answer. A shot is charged to the local ammo ledger, gets a visual, and is
 * returned to the caller for sending. The visuals then advance in fixed steps, from frame time or
 * from a replay's step count, until they hit an aircraft or the ground or grow too old. Those hits
 * affect only visuals, impact markers and sound cues. The bomb impact prediction uses the same
 * flight step and ground search without touching any record.
 */
#include "client/state/local_weapons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "assets/terrain_queries.h"
#include "assets/view_settings.h"
#include "client/presentation/weapon_paths.h"
#include "client/protocol/orientation_basis.h"
#include "client/protocol/tick_time.h"
#include "client/state/session_queries.h"
#include "client/state/state_math.h"
#include "client/state/status_line.h"
#include "core/fixed_math.h"
#include "core/projectiles.h"

namespace tavu::state {
namespace {

using protocol::WeaponSlot;

// Distance per second, like the aircraft velocity it is added to; moved() divides by the tick
// rate.
constexpr std::int32_t kMuzzleSpeed = 500'000;
// Taken from a gun round's vertical velocity once per step, not scaled by time.
constexpr std::int32_t kGunGravityPerStep = 200;
// Sixteen halvings narrow the segment to 1/65536 of its length.
constexpr int kBisectionRounds = 16;
constexpr std::uint32_t kPredictionSteps = 240;

core::SimVec3 sim(const FixedVec3& v) { return {v.x, v.y, v.z}; }
FixedVec3 fixed(const core::SimVec3& v) { return {v.x, v.y, v.z}; }
core::SimBasis sim_basis(const AircraftSnapshot& a) {
  const auto b = protocol::orientation_basis_from_attitude(a);
  return {sim(b.right), sim(b.forward), sim(b.up)};
}

// Turns a shot id, counted from 1, into a mount index counted from 0. A missing id or an id of 0
// also gives index 0.
std::uint32_t side_of(std::optional<std::uint32_t> shot_id) { return shot_id && *shot_id > 0 ? *shot_id - 1 : 0; }

// Yaw turns from +x towards +y and pitch lifts towards +z. Pitch 0 with yaw 90000 gives (0, speed,
// 0); speed 0, as used for bombs, gives a zero vector.
FixedVec3 direction_vector(std::int32_t pitch_mdeg, std::int32_t yaw_mdeg, double speed) {
  constexpr double kRadPerDeg = 0.017453292519943295;
  const double pitch = pitch_mdeg / 1000.0 * kRadPerDeg;
  const double yaw = yaw_mdeg / 1000.0 * kRadPerDeg;
  return {round_to_i32(std::cos(yaw) * speed * std::cos(pitch)), round_to_i32(std::sin(yaw) * speed * std::cos(pitch)),
          round_to_i32(std::sin(pitch) * speed)};
}

FixedVec3 add(const FixedVec3& a, const FixedVec3& b) {
  return {core::sat_add32(a.x, b.x), core::sat_add32(a.y, b.y), core::sat_add32(a.z, b.z)};
}

// One tick of travel. The integer division drops the fraction towards zero on each axis, so
// callers that must agree on a path have to step the same way.
FixedVec3 moved(const FixedVec3& p, const FixedVec3& v) {
  return add(p, {v.x / protocol::kTickRateHz, v.y / protocol::kTickRateHz, v.z / protocol::kTickRateHz});
}

std::int32_t float_height_to_i32(float h) { return core::float_to_i32_sat(std::round(h)); }

// Finds where a segment meets the ground. The first point must be over the ground and the second
// at or under it; each round keeps that true while halving the gap. The result takes its height
// from the ground itself, so it lies exactly on the surface.
template <class Ground>
FixedVec3 bisect_ground(FixedVec3 above, FixedVec3 below, const Ground& ground) {
  for (int i = 0; i < kBisectionRounds; ++i) {
    // Summed in 64 bits, since two large 32-bit coordinates could overflow before the halving.
    const FixedVec3 m{static_cast<std::int32_t>((static_cast<std::int64_t>(above.x) + below.x) / 2),
                      static_cast<std::int32_t>((static_cast<std::int64_t>(above.y) + below.y) / 2),
                      static_cast<std::int32_t>((static_cast<std::int64_t>(above.z) + below.z) / 2)};
    if (m.z <= ground(m.x, m.y)) {
      below = m;
    } else {
      above = m;
    }
  }
  return {below.x, below.y, ground(below.x, below.y)};
}

// The ledger counts shots the snapshot may not include yet, so the smaller number wins. A ledger
// kept for another aircraft is ignored.
std::uint16_t available_ammo(const LocalWeaponsRecord& weapons, const AircraftSnapshot& a) {
  if (weapons.local_ammo && weapons.local_ammo->aircraft_id == a.aircraft_id) {
    return std::min(a.primary_ammo_remaining, weapons.local_ammo->shown_ammo);
  }
  return a.primary_ammo_remaining;
}

// Fills only the presented start, taken from the predicted aircraft. The origin and velocity that
// the flight steps use stay as they were.
void presented_start(LocalShotVisual& v, const AircraftSnapshot& predicted) {
  v.presented_origin =
      fixed(core::weapon_mount_offset(sim(predicted.position), sim_basis(predicted), side_of(v.client_shot_id)));
  const auto aim = presentation::aim_angles_mdeg(predicted);
  v.presented_velocity = add(predicted.linear_velocity, direction_vector(aim.pitch_mdeg, aim.yaw_mdeg, kMuzzleSpeed));
}

}  // namespace

// Fires at most one shot per call. The accumulator holds the time gained towards the next shot,
// and a full interval is the right to fire. The result is a report to send, a single empty notice,
// or idle.
PrimaryFireOutcome update_local_primary_fire(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                             const AircraftRecord& fleet, const OwnshipRecord& ownship,
                                             Duration elapsed, bool trigger_held) {
  // Read before it is overwritten, because the empty notice is given only on the call where the
  // trigger goes down.
  const bool was_held = weapons.primary_trigger_was_held;
  weapons.primary_trigger_was_held = trigger_held;
  if (!trigger_held) {
    // Released time charges the gun up to one interval and no further: the next press fires at
    // once, but a long pause does not save up a burst.
    weapons.primary_fire_accumulator =
        std::min(protocol::sat_add(weapons.primary_fire_accumulator, elapsed), kGunInterval);
    return PrimaryFireIdle{};
  }
  // Checked before the timing, so an empty gun reports on the press itself and leaves the
  // accumulator alone.
  if (AircraftRef a = local_aircraft_from_maps(session, fleet); a != nullptr && available_ammo(weapons, *a) == 0) {
    return was_held ? PrimaryFireOutcome(PrimaryFireIdle{}) : PrimaryFireOutcome(PrimaryFireEmpty{});
  }
  if (weapons.primary_fire_accumulator < kGunInterval) {
    // The frame's share is capped so that a stall adds only a limited amount.
    weapons.primary_fire_accumulator =
        protocol::sat_add(weapons.primary_fire_accumulator, std::min(elapsed, kFireFrameCap));
    if (weapons.primary_fire_accumulator < kGunInterval) return PrimaryFireIdle{};
  }
  AircraftRef a = local_aircraft_from_maps(session, fleet);
  // Leaves before the interval is spent, so the charge is still there once an aircraft exists.
  if (a == nullptr) return PrimaryFireIdle{};
  // The excess carries over to keep the average rate. If the interval were 100 and the accumulator
  // had reached 106, this shot would leave 6 for the next.
  weapons.primary_fire_accumulator -= kGunInterval;
  // Should a whole interval still remain, it is dropped, so lost time is not made up with extra
  // shots.
  if (weapons.primary_fire_accumulator >= kGunInterval) weapons.primary_fire_accumulator = Duration{0};

  const std::uint32_t id = weapons.next_local_shot_id;
  // After 4294967295 the count wraps to 1, skipping 0; an id of 0 would make the mount index below
  // wrap.
  weapons.next_local_shot_id = id + 1 == 0 ? 1 : id + 1;
  protocol::FireReport report;
  report.client_shot_id = id;
  report.reference_tick = session.tick;
  // The same index that side_of gives for this id, so the report and the drawn round use the same
  // mount.
  report.origin = fixed(core::weapon_mount_offset(sim(a->position), sim_basis(*a), id - 1));
  const auto aim = presentation::aim_angles_mdeg(*a);
  report.pitch_mdeg = aim.pitch_mdeg;
  report.yaw_mdeg = aim.yaw_mdeg;

  // Unsettled shots carry over only for the same aircraft; after a change of aircraft the ledger
  // starts with this shot alone.
  std::set<std::uint32_t> pending;
  if (weapons.local_ammo && weapons.local_ammo->aircraft_id == a->aircraft_id)
    pending = weapons.local_ammo->pending_shot_ids;
  pending.insert(id);
  const std::size_t n = pending.size();
  // Each pending shot is taken off the snapshot's count: 100 remaining with 3 pending, this one
  // included, shows 97. More pending shots than rounds shows 0 instead of wrapping.
  const std::uint16_t shown =
      (n > 65535 || a->primary_ammo_remaining < n) ? 0 : static_cast<std::uint16_t>(a->primary_ammo_remaining - n);
  weapons.local_ammo =
      LocalAmmoLedger{a->aircraft_id, std::move(pending), a->primary_fire_count, shown, a->primary_ammo_remaining};
  push_local_shot_visual(weapons, session, fleet, ownship, report, WeaponSlot::Primary);
  return report;
}

// Refuses with a status text when no bombs are left, but silently when the last release is too
// recent. The report carries the aircraft's position, while the drawn bomb starts at the release
// point.
std::optional<protocol::FireReport> request_local_bomb_release(LocalWeaponsRecord& weapons, SessionRecord& session,
                                                               const AircraftRecord& fleet,
                                                               const OwnshipRecord& ownship) {
  AircraftRef a = local_aircraft_from_maps(session, fleet);
  if (a == nullptr) return std::nullopt;
  if (a->bombs_remaining == 0) {
    set_status_text(session, "no bombs loaded");
    return std::nullopt;
  }
  protocol::FireReport report;
  report.reference_tick = session.tick;
  report.origin = a->position;
  const auto aim = presentation::aim_angles_mdeg(*a);
  report.pitch_mdeg = aim.pitch_mdeg;
  report.yaw_mdeg = aim.yaw_mdeg;
  // The release tick is stored only for an accepted bomb, so repeated presses during the wait do
  // not prolong it.
  if (weapons.last_bomb_release_tick &&
      ticks_since(session.tick, *weapons.last_bomb_release_tick) < kBombReleaseSpacingTicks) {
    return std::nullopt;
  }
  weapons.last_bomb_release_tick = session.tick;
  push_local_shot_visual(weapons, session, fleet, ownship, report, WeaponSlot::Secondary);
  return report;
}

FixedVec3 weapon_release_point(const AircraftSnapshot& aircraft, WeaponSlot weapon,
                               std::optional<std::uint32_t> client_shot_id) {
  if (weapon == WeaponSlot::Secondary) return presentation::bomb_release_point(aircraft);
  return fixed(core::weapon_mount_offset(sim(aircraft.position), sim_basis(aircraft), side_of(client_shot_id)));
}

// Starts the drawn round at the aircraft's release point with the aircraft's own velocity added.
// Without a local aircraft it falls back to the report's origin and no added velocity, and the
// round has no owner.
void push_local_shot_visual(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                            const OwnshipRecord& ownship, const protocol::FireReport& report, WeaponSlot weapon) {
  LocalShotVisual v;
  v.client_shot_id = report.client_shot_id;
  FixedVec3 start = report.origin;
  FixedVec3 base{};
  if (AircraftRef a = local_aircraft_from_maps(session, fleet)) {
    v.owner_aircraft_id = a->aircraft_id;
    start = weapon_release_point(*a, weapon, report.client_shot_id);
    base = a->linear_velocity;
    // Gun rounds also get a start taken from the predicted aircraft, when there is one.
    if (weapon == WeaponSlot::Primary && ownship.predicted_ownship) presented_start(v, *ownship.predicted_ownship);
  }
  // A bomb has no launch speed of its own and leaves with just the aircraft's velocity.
  const double speed = weapon == WeaponSlot::Primary ? kMuzzleSpeed : 0.0;
  v.velocity = add(base, direction_vector(report.pitch_mdeg, report.yaw_mdeg, speed));
  v.origin = v.previous = v.current = start;
  v.weapon = weapon;
  weapons.local_shot_visuals.push_back(std::move(v));
}

void anchor_local_shot_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session,
                               const OwnshipRecord& ownship) {
  const auto id = local_aircraft_id(session);
  if (!id || !ownship.predicted_ownship) return;
  for (LocalShotVisual& v : weapons.local_shot_visuals) {
    // Only rounds that have not been stepped yet are moved to the newest prediction. The first
    // step raises the age to 1, after which the presented start stays fixed.
    if (v.age == 0 && v.weapon == WeaponSlot::Primary && v.owner_aircraft_id == *id) {
      presented_start(v, *ownship.predicted_ownship);
    }
  }
}

// Ground height as drawn, with the visual height scale applied. It is a flat 0 when terrain is off
// or the loaded world is not the one the session names, so heights from the wrong map are not
// used.
std::int32_t visual_ground_height(const protocol::WorldRuntimeSnapshot& world, const assets::CanonicalWorld* canonical,
                                  std::int32_t x, std::int32_t y) {
  if (!world.terrain_enabled || canonical == nullptr || !world.world_id ||
      *world.world_id != canonical->definition.world_id) {
    return 0;
  }
  float scale = assets::terrain_visual_height_scale();
  // An undefined or negative scale flattens the terrain instead of turning it upside down.
  if (std::isnan(scale) || scale < 0.0F) scale = 0.0F;
  const float h = assets::terrain_height_flattened(*canonical, static_cast<float>(x), static_cast<float>(y)).height;
  return float_height_to_i32(h * scale);
}

namespace {

// An aircraft a round can hit, with its body axes worked out once per step
// (they cost six sines and cosines, and every round in flight needs them).
struct HitTarget {
  // Points into the fleet's map, so an entry is good only within the step that built it.
  const AircraftSnapshot* aircraft = nullptr;
  protocol::AircraftOrientationBasis basis;
  // Every axis component within 2^24: the body products then fit 64 bits.
  bool narrow_basis = false;
};

bool narrow_basis(const protocol::AircraftOrientationBasis& b) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 24;
  for (const FixedVec3* v : {&b.right, &b.forward, &b.up}) {
    for (const std::int32_t c : {v->x, v->y, v->z}) {
      if (std::int64_t{c} > kLimit || std::int64_t{c} < -kLimit) return false;
    }
  }
  return true;
}

HitTarget hit_target(const AircraftSnapshot& aircraft) {
  HitTarget t;
  t.aircraft = &aircraft;
  t.basis = protocol::orientation_basis_from_attitude(aircraft);
  t.narrow_basis = narrow_basis(t.basis);
  return t;
}

// Moves both ends of the segment into the aircraft's body axes, where the hit boxes are tested.
// Dividing by 1'000'000 removes the scale of the axis vectors. The hit's t is in millionths of the
// segment and places the point back in world coordinates.
std::optional<LocalShotHit> hits_target(const FixedVec3& previous, const FixedVec3& current, const HitTarget& target) {
  const FixedVec3& at = target.aircraft->position;
  const protocol::AircraftOrientationBasis& b = target.basis;
  const FixedVec3 p{core::sat_sub32(previous.x, at.x), core::sat_sub32(previous.y, at.y),
                    core::sat_sub32(previous.z, at.z)};
  const FixedVec3 c{core::sat_sub32(current.x, at.x), core::sat_sub32(current.y, at.y),
                    core::sat_sub32(current.z, at.z)};
  // Summed in 128 bits so that no base size can overflow the sum; with a
  // narrow basis, 3 * 2^24 * 2^31 < 2^63 and 64 bits give the same quotient.
  const auto body = [&](const FixedVec3& k, const FixedVec3& v) {
    if (target.narrow_basis) {
      const std::int64_t sum = std::int64_t{k.x} * v.x + std::int64_t{k.y} * v.y + std::int64_t{k.z} * v.z;
      return core::clamp_i32(sum / 1'000'000);
    }
    const __int128 sum =
        static_cast<__int128>(k.x) * v.x + static_cast<__int128>(k.y) * v.y + static_cast<__int128>(k.z) * v.z;
    return core::clamp_i32(sum / 1'000'000);
  };
  const core::SimVec3 origin{body(b.right, p), body(b.forward, p), body(b.up, p)};
  const core::SimVec3 end{body(b.right, c), body(b.forward, c), body(b.up, c)};
  const core::SimVec3 direction{core::sat_sub32(end.x, origin.x), core::sat_sub32(end.y, origin.y),
                                core::sat_sub32(end.z, origin.z)};
  const core::SimBoxHit hit = core::hit_test_aircraft_boxes(origin, direction);
  if (!hit.hit) return std::nullopt;
  const auto along = [&](std::int32_t from, std::int32_t to) {
    // Interpolates in 64 bits: from 1000 to 3000 with t at 250000 gives 1500.
    return core::clamp_i32(static_cast<std::int64_t>(from) +
                           (static_cast<std::int64_t>(to) - from) * hit.t / 1'000'000);
  };
  return LocalShotHit{{along(previous.x, current.x), along(previous.y, current.y), along(previous.z, current.z)},
                      hit.t};
}

}  // namespace

std::optional<LocalShotHit> local_shot_hits_aircraft(const FixedVec3& previous, const FixedVec3& current,
                                                     const AircraftSnapshot& aircraft) {
  return hits_target(previous, current, hit_target(aircraft));
}

// One fixed step for markers and rounds. A round in flight takes its new velocity first, then
// moves, and the path from previous to current is tested against aircraft and ground; the earlier
// hit ends the flight. Finished rounds are removed at the end, and new markers are added after
// that.
void step_local_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                               StateServices& services, const protocol::WorldRuntimeSnapshot& world,
                               const assets::CanonicalWorld* canonical) {
  const auto ground = [&](std::int32_t x, std::int32_t y) { return visual_ground_height(world, canonical, x, y); };
  for (BombImpactMarker& m : weapons.bomb_impact_markers) {
    if (m.age < 255) ++m.age;
  }
  std::erase_if(weapons.bomb_impact_markers, [](const BombImpactMarker& m) { return m.age >= kMarkerSteps; });

  // Rounds in flight test every hittable aircraft; with none in flight the
  // list is not needed. Kept per thread so a step allocates nothing.
  thread_local std::vector<HitTarget> hittable;
  // Removes the pointers left from the step before while keeping the vector's storage.
  hittable.clear();
  const bool primary_in_flight = std::ranges::any_of(weapons.local_shot_visuals, [](const LocalShotVisual& v) {
    return v.flight_state == ShotFlightState::InFlight && v.weapon == WeaponSlot::Primary;
  });
  if (primary_in_flight) {
    for (const auto& [id, a] : fleet.aircraft) {
      // A fatally damaged aircraft can still be hit until it has crashed.
      if (a.is_spawned && !a.status.crashed) hittable.push_back(hit_target(a));
    }
  }
  std::optional<FixedVec3> listener;
  if (AircraftRef a = local_aircraft_from_maps(session, fleet)) listener = a->position;

  // Held until the end because existing markers were already aged above; a new one thus begins
  // without losing a step.
  std::vector<FixedVec3> new_markers;
  for (LocalShotVisual& v : weapons.local_shot_visuals) {
    if (v.flight_state != ShotFlightState::InFlight) {
      if (v.linger > 0) --v.linger;
      // Age goes on counting after the hit, so the lifetime limit also applies to a lingering
      // round.
      v.age = core::sat_add_u32(v.age, 1);
      continue;
    }
    v.previous = v.current;
    if (v.weapon == WeaponSlot::Primary) {
      // Gun rounds fall by a constant amount per step, while bombs use the core's projectile step.
      v.velocity.z = core::sat_sub32(v.velocity.z, kGunGravityPerStep);
    } else {
      core::SimVec3 vel = sim(v.velocity);
      core::step_projectile(vel);
      v.velocity = fixed(vel);
    }
    v.current = moved(v.current, v.velocity);

    std::optional<LocalShotHit> aircraft_hit;
    if (v.weapon == WeaponSlot::Primary) {
      for (const HitTarget& target : hittable) {
        // A round passes through the aircraft that fired it, since it starts at that aircraft's
        // own mount.
        if (v.owner_aircraft_id && *v.owner_aircraft_id == target.aircraft->aircraft_id) continue;
        auto hit = hits_target(v.previous, v.current, target);
        // Keeps the hit nearest the start of the path; on a tie the aircraft tested first stays.
        if (hit && (!aircraft_hit || hit->t < aircraft_hit->t)) aircraft_hit = hit;
      }
    }
    std::optional<FixedVec3> ground_hit;
    // A path that starts at or under the ground ends right there. Otherwise the start is known to
    // be over the ground, which bisect_ground requires.
    if (const std::int32_t g = ground(v.previous.x, v.previous.y); v.previous.z <= g) {
      ground_hit = FixedVec3{v.previous.x, v.previous.y, g};
    } else if (v.current.z <= ground(v.current.x, v.current.y)) {
      ground_hit = bisect_ground(v.previous, v.current, ground);
    }
    bool hit_aircraft = false;
    std::optional<FixedVec3> hit_point;
    if (ground_hit) {
      // A coordinate difference can approach 2^32 and its square 2^64, so the products and their
      // sum need 128 bits.
      const __int128 dx = static_cast<std::int64_t>(v.current.x) - v.previous.x;
      const __int128 dy = static_cast<std::int64_t>(v.current.y) - v.previous.y;
      const __int128 dz = static_cast<std::int64_t>(v.current.z) - v.previous.z;
      const __int128 length_sq = dx * dx + dy * dy + dz * dz;
      // How far along the path the ground hit lies, in millionths like the aircraft hit's t, so
      // the two can be compared. For a straight drop of 1000 that meets the ground after 400, the
      // result is 400000. A path of no length counts as 0.
      __int128 m = 0;
      if (length_sq != 0) {
        const __int128 along = (static_cast<std::int64_t>(ground_hit->x) - v.previous.x) * dx +
                               (static_cast<std::int64_t>(ground_hit->y) - v.previous.y) * dy +
                               (static_cast<std::int64_t>(ground_hit->z) - v.previous.z) * dz;
        m = std::clamp<__int128>(along * 1'000'000 / length_sq, 0, 1'000'000);
      }
      // On a tie the aircraft takes the hit.
      if (aircraft_hit && aircraft_hit->t <= m) {
        hit_aircraft = true;
        hit_point = aircraft_hit->point;
      } else {
        hit_point = ground_hit;
      }
    } else if (aircraft_hit) {
      hit_aircraft = true;
      hit_point = aircraft_hit->point;
    }
    if (hit_point) {
      v.current = *hit_point;
      v.flight_state = hit_aircraft ? ShotFlightState::HitAircraft : ShotFlightState::HitGround;
      const bool bomb = v.weapon == WeaponSlot::Secondary;
      // A linger of 1 outlasts this step's removal and ends in the next step; a bomb on the ground
      // stays for 8, unless its lifetime runs out first.
      v.linger = (bomb && !hit_aircraft) ? 8 : 1;
      if (bomb) {
        new_markers.push_back(v.current);
        services.audio_cues.push_back({kCueBombDropEnd, 0});
        // Without a local aircraft there is no listener, and the explosion is queued at distance
        // 0.
        services.audio_cues.push_back({kCueBombExplosion, listener ? distance_mm(*listener, v.current) : 0});
      }
    }
    v.age = core::sat_add_u32(v.age, 1);
  }
  std::erase_if(weapons.local_shot_visuals, [&](const LocalShotVisual& v) {
    const std::uint32_t lifetime = v.weapon == WeaponSlot::Primary ? kGunVisualSteps : kBombVisualSteps;
    if (v.age >= lifetime) return true;
    if (v.flight_state == ShotFlightState::InFlight) {
      return core::sat_sub32(v.current.z, ground(v.current.x, v.current.y)) <= 0;
    }
    return v.linger == 0;
  });
  for (const FixedVec3& p : new_markers) push_bomb_impact_marker(weapons, p);
}

// Turns uneven frame times into whole visual steps. Both the time taken in and the number of steps
// per call are limited, so a slow frame cannot cause ever more work in the next.
void advance_local_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                  const AircraftRecord& fleet, StateServices& services, Duration elapsed,
                                  const assets::CanonicalWorld* canonical) {
  weapons.weapon_visual_step_accumulator =
      protocol::sat_add(weapons.weapon_visual_step_accumulator, std::min(elapsed, kWeaponVisualFrameCap));
  std::uint32_t steps = 0;
  while (weapons.weapon_visual_step_accumulator >= kWeaponVisualStep && steps < kWeaponVisualStepsPerFrame) {
    weapons.weapon_visual_step_accumulator -= kWeaponVisualStep;
    step_local_weapon_visuals(weapons, session, fleet, services, session.world, canonical);
    ++steps;
  }
  // When the step limit leaves at least one more step due, the backlog is thrown away and the
  // visuals fall behind briefly. A smaller remainder carries over to the next frame.
  if (steps == kWeaponVisualStepsPerFrame && weapons.weapon_visual_step_accumulator >= kWeaponVisualStep) {
    weapons.weapon_visual_step_accumulator = Duration{0};
  }
}

void advance_local_weapon_visuals_replay(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                         const AircraftRecord& fleet, StateServices& services, std::uint64_t steps,
                                         const assets::CanonicalWorld* canonical) {
  // Replay counts its own steps, so leftover frame time must not add one when normal play resumes.
  weapons.weapon_visual_step_accumulator = Duration{0};
  // Once nothing is left to fly or fade, further steps change nothing; a
  // replay gap of billions of ticks then costs nothing. A step never changes
  // the session world, so it reads the state's own (no copy per frame).
  for (std::uint64_t i = 0; i < steps; ++i) {
    if (weapons.local_shot_visuals.empty() && weapons.bomb_impact_markers.empty()) break;
    step_local_weapon_visuals(weapons, session, fleet, services, session.world, canonical);
  }
}

// Flies a bomb from the release point with the aircraft's present velocity and returns where it
// meets the ground. Terrain heights are used without the visual scale, and a null world means flat
// ground at 0. If none of the 240 positions examined reaches the ground, there is no result.
std::optional<FixedVec3> predict_bomb_impact_point(const AircraftSnapshot& aircraft,
                                                   const assets::CanonicalWorld* world) {
  const auto ground = [&](std::int32_t x, std::int32_t y) {
    if (world == nullptr) return 0;
    return float_height_to_i32(
        assets::terrain_height_flattened(*world, static_cast<float>(x), static_cast<float>(y)).height);
  };
  const FixedVec3 s = presentation::bomb_release_point(aircraft);
  if (const std::int32_t g = ground(s.x, s.y); s.z <= g) return FixedVec3{s.x, s.y, g};
  core::SimVec3 v = sim(aircraft.linear_velocity);
  // Velocity is stepped before the first move, in the same order as a drawn bomb, so both follow
  // the same path.
  core::step_projectile(v);
  FixedVec3 above = s;
  FixedVec3 p = moved(s, fixed(v));
  for (std::uint32_t examined = 1; examined <= kPredictionSteps; ++examined) {
    // The last position over the ground and this one enclose the crossing, as bisect_ground needs.
    if (p.z <= ground(p.x, p.y)) return bisect_ground(above, p, ground);
    above = p;
    core::step_projectile(v);
    p = moved(p, fixed(v));
  }
  return std::nullopt;
}

// No value means there is no local aircraft, which differs from 0 for an empty gun.
std::optional<std::uint16_t> local_primary_ammo(const SessionRecord& session, const AircraftRecord& fleet,
                                                const LocalWeaponsRecord& weapons) {
  AircraftRef a = local_aircraft_from_maps(session, fleet);
  if (a == nullptr) return std::nullopt;
  return available_ammo(weapons, *a);
}

}  // namespace tavu::state
