/*
 * Declares the step from counter rises to visuals, and a second entry for batches that are already
 * built. Detection updates the stored counters on each call, so one rise is handled once.
 */
#pragma once
// Other pilots' fire: the server only sends running shot and release
// counters, so rises of those counters become tracers and falling bombs.
#include <vector>

#include "client/presentation/weapon_paths.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

using presentation::RemoteFireBatch;
using presentation::ShotPathRecord;

// Limit for one weapon of one aircraft in one detection call; primary and secondary are capped
// separately.
inline constexpr std::uint32_t kRemoteShotsPerUpdate = 5;
// Millimetres per second, so 500 metres per second, added to the aircraft's own velocity.
inline constexpr std::int32_t kMuzzleSpeedMmps = 500'000;

void detect_remote_weapon_fire(AircraftRecord& fleet, EffectsRecord& effects, LocalWeaponsRecord& weapons,
                               const SessionRecord& session, const PresentationRecord& presented,
                               StateServices& services);
void spawn_remote_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                                 StateServices& services, std::vector<RemoteFireBatch> batches);
// Skips both the counter comparison and the delay check: these batches become visuals at once.
inline void consume_queued_report_batches(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                          const AircraftRecord& fleet, StateServices& services,
                                          std::vector<RemoteFireBatch> batches) {
  spawn_remote_weapon_visuals(weapons, session, fleet, services, std::move(batches));
}

}  // namespace tavu::state
