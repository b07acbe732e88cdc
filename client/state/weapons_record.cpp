/*
 * Keeps the local weapon state in step with the server: clears indicators, bounds the bomb markers
 * and settles the ammunition ledger. The ledger carries the last server counts from one call to
 * the next, and their change tells how many pending shots the server has taken in.
 */
#include "client/state/weapons_record.h"

#include <algorithm>

#include "client/state/aircraft_record.h"
#include "client/state/session_queries.h"
#include "client/state/session_record.h"

namespace tavu::state {

void clear_damage_indicators(LocalWeaponsRecord& weapons) {
  weapons.damage_in_indicator.reset();
  weapons.hit_out_indicator.reset();
  weapons.kill_marker_tick.reset();
}

void push_bomb_impact_marker(LocalWeaponsRecord& weapons, FixedVec3 point) {
  weapons.bomb_impact_markers.push_back(BombImpactMarker{point, 0});
  if (weapons.bomb_impact_markers.size() > kBombImpactMarkerLimit) {
    // Markers are appended at the back, so the front holds the oldest; a 33rd marker pushes out
    // the first.
    weapons.bomb_impact_markers.erase(
        weapons.bomb_impact_markers.begin(),
        weapons.bomb_impact_markers.end() - static_cast<std::ptrdiff_t>(kBombImpactMarkerLimit));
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
      // Both differences describe the same shots, so the larger counts, not their sum. With 100
      // rounds and 40 fired before, 98 and 41 now give 2 and 1: two of three pending shots go, and
      // 98 - 1 = 97 is shown.
      const std::uint32_t by_count = std::min<std::uint32_t>(65535, fired - ledger.last_primary_fire_count);
      std::uint32_t consumed = std::max(by_ammo, by_count);
      // The set is ordered, so the lowest shot ids go first.
      while (consumed > 0 && !ledger.pending_shot_ids.empty()) {
        ledger.pending_shot_ids.erase(ledger.pending_shot_ids.begin());
        --consumed;
      }
      const std::size_t left = ledger.pending_shot_ids.size();
      // More pending shots than rounds shows 0; the subtraction would otherwise wrap.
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

}  // namespace tavu::state
