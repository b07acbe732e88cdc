/*
 * Turns rises in other aircraft's fire counters into shot visuals and bomb sounds.
 * detect_remote_weapon_fire compares each non-local aircraft with the counter pair stored for it
 * in the fleet record and has path points built for the rise. Without a presentation delay the
 * batches go straight to spawn_remote_weapon_visuals; with one they are queued as deferred events
 * instead.
 */
#include "client/state/remote_fire.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/state/session_queries.h"
#include "client/state/state_math.h"
#include "core/fixed_math.h"

namespace tavu::state {

void detect_remote_weapon_fire(AircraftRecord& fleet, EffectsRecord& effects, LocalWeaponsRecord& weapons,
                               const SessionRecord& session, const PresentationRecord& presented,
                               StateServices& services) {
  std::optional<std::string> local_id;
  if (auto id = local_aircraft_id(session)) local_id = std::string(*id);
  presentation::TextKeySet seen;
  std::vector<RemoteFireBatch> batches;
  for (const auto& [id, a] : fleet.aircraft) {
    if (local_id && *local_id == id) continue;
    // Marked before any early continue, so the erase after the loop drops only pairs of aircraft
    // that left the fleet, or of the local one.
    seen.insert(id);
    auto it = fleet.remote_weapon_counts.find(id);
    // A first sighting only stores the counters. An aircraft that appears with 120 shots already
    // fired draws none of them.
    if (it == fleet.remote_weapon_counts.end()) {
      fleet.remote_weapon_counts.emplace(id, std::pair{a.primary_fire_count, a.secondary_release_count});
      continue;
    }
    // The old pair is copied out before it is overwritten. The new pair is stored even when a
    // counter fell, so after a drop from 40 to 0 a rise to 2 shows two shots.
    const auto [old_primary, old_secondary] = it->second;
    it->second = {a.primary_fire_count, a.secondary_release_count};
    if (a.primary_fire_count > old_primary) {
      // A rise from 10 to 18 shows 5 shots; the other 3 are not made up later, because the stored
      // count is already 18.
      const std::uint32_t n = std::min(kRemoteShotsPerUpdate, a.primary_fire_count - old_primary);
      batches.push_back(presentation::build_aircraft_path_points(a, protocol::WeaponSlot::Primary, n, old_primary));
    }
    if (a.secondary_release_count > old_secondary) {
      const std::uint32_t n = std::min(kRemoteShotsPerUpdate, a.secondary_release_count - old_secondary);
      batches.push_back(presentation::build_aircraft_path_points(a, protocol::WeaponSlot::Secondary, n, old_secondary));
    }
  }
  std::erase_if(fleet.remote_weapon_counts, [&](const auto& e) { return !seen.contains(e.first); });
  if (!presented.delay) {
    spawn_remote_weapon_visuals(weapons, session, fleet, services, std::move(batches));
    return;
  }
  for (RemoteFireBatch& b : batches) {
    // Deferred events keep the number of points and the session tick, not the points themselves.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(b.points.size(), UINT32_MAX));
    effects.deferred_weapon_events.push_back(
        DeferredWeaponEvent{std::move(b.aircraft_id), session.tick, count, b.first_count, b.weapon});
  }
}

void spawn_remote_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                                 StateServices& services, std::vector<RemoteFireBatch> batches) {
  constexpr double kRadiansPerMdeg = std::numbers::pi / 180.0;
  for (RemoteFireBatch& b : batches) {
    const bool bomb = b.weapon == protocol::WeaponSlot::Secondary;
    // A bomb gets no muzzle speed and starts with the aircraft's velocity alone.
    const double speed = bomb ? 0.0 : kMuzzleSpeedMmps;
    const double pitch = b.pitch_mdeg / 1000.0 * kRadiansPerMdeg;
    const double yaw = b.yaw_mdeg / 1000.0 * kRadiansPerMdeg;
    // With yaw and pitch 0 the whole muzzle speed goes to x; yaw 90000 turns it to y, and positive
    // pitch moves part of it to z.
    const FixedVec3 velocity{core::sat_add32(b.velocity.x, round_to_i32((std::cos(yaw) * speed) * std::cos(pitch))),
                             core::sat_add32(b.velocity.y, round_to_i32((std::sin(yaw) * speed) * std::cos(pitch))),
                             core::sat_add32(b.velocity.z, round_to_i32(std::sin(pitch) * speed))};
    for (const FixedVec3& point : b.points) {
      // One cue for each bomb, not for each batch.
      if (bomb) services.audio_cues.push_back({kCueOtherBombRelease, distance_from_local(session, fleet, point)});
      LocalShotVisual v;
      v.owner_aircraft_id = b.aircraft_id;
      v.origin = v.previous = v.current = point;
      v.velocity = velocity;
      v.weapon = b.weapon;
      weapons.local_shot_visuals.push_back(std::move(v));
    }
  }
}

}  // namespace tavu::state
