/*
 * Builds the scene of one frame from the session, fleet, ownship, presentation, weapons and
 * effects records, changing none of them. The aircraft list comes first, because the viewed
 * aircraft is looked up in it, and the bomb prediction in turn starts from the viewed aircraft.
 * Weapon and smoke visuals are handed over last and depend on none of these steps.
 */
#include "client/state/view_scene.h"

#include "client/state/client_state.h"
#include "client/state/local_weapons.h"
#include "client/state/session_queries.h"

namespace tavu::state {

namespace {

// The rule of the nameplates: no plate over the local member's own aircraft,
// over an aircraft whose pilot is no member, or in a session without members.
std::optional<std::string_view> pilot_callsign(const SessionRecord& session, const SessionMemberSnapshot* local,
                                               const AircraftSnapshot& shown) {
  if (session.members.empty()) return std::nullopt;
  if (local != nullptr && local->aircraft_id == shown.aircraft_id) return std::nullopt;
  const auto pilot = session.members.find(shown.pilot_id);
  if (pilot == session.members.end()) return std::nullopt;
  // The view points into the member's own callsign, so it lasts only as long as that member's
  // entry stays unchanged.
  return std::string_view(pilot->second.callsign);
}

}  // namespace

scene::ViewScene build_view_scene(const ClientState& state, const assets::CanonicalWorld* loaded_world,
                                  bool bomb_sight) {
  const SessionRecord& session = state.session;
  const AircraftRecord& fleet = state.fleet;
  scene::ViewScene out;
  out.tick = session.tick;
  out.local_aircraft_id = local_aircraft_id(session);
  if (session.focus_aircraft_id) out.focus_aircraft_id = *session.focus_aircraft_id;
  out.world = &session.world;
  out.authoritative_world = session.session_id.has_value();

  const SessionMemberSnapshot* local = local_member(session);
  out.aircraft.reserve(fleet.aircraft.size());
  // Each entry keeps two snapshots: `record` is the fleet's own, `shown` the one aircraft_for_view
  // picks for drawing. Side, trail and callsign are looked up by the ids in `shown`, the local
  // flag by the fleet's key.
  for (const auto& [id, record] : fleet.aircraft) {
    const AircraftSnapshot& shown = aircraft_for_view(session, state.ownship, state.presentation, record);
    scene::SceneAircraft& a = out.aircraft.emplace_back();
    a.id = id;
    a.record = &record;
    a.shown = &shown;
    if (const auto* trail = trail_points_for_aircraft(fleet, state.presentation, shown.aircraft_id)) a.trail = *trail;
    a.side_id = side_id_for_aircraft(session, shown.aircraft_id);
    a.pilot_callsign = pilot_callsign(session, local, shown);
    a.local = out.local_aircraft_id && id == *out.local_aircraft_id;
  }

  out.own = local_aircraft_for_view(session, fleet, state.ownship);
  out.own_record = local_aircraft_from_maps(session, fleet);
  // `viewed` takes the snapshot pointer and not the address of the list entry, so it doesn't
  // depend on where the scene's list is stored.
  if (out.focus_aircraft_id) {
    if (const scene::SceneAircraft* focused = scene::find_scene_aircraft(out, *out.focus_aircraft_id)) {
      out.viewed = focused->shown;
    }
  }
  // With no focus, or a focus on an aircraft the fleet doesn't hold, the view falls back to the
  // own aircraft, which may itself be null.
  if (out.viewed == nullptr) out.viewed = out.own;
  // scene_world receives the scene as built so far, so its world fields must be filled before this
  // call. An aircraft with no bombs left gets no impact point.
  if (bomb_sight && out.viewed != nullptr && out.viewed->bombs_remaining != 0) {
    out.bomb_impact_point = predict_bomb_impact_point(*out.viewed, scene::scene_world(out, loaded_world));
  }
  out.local_primary_ammo = local_primary_ammo(session, fleet, state.weapons);
  out.ignition_on_since_tick = fleet.ignition_on_since_tick;
  out.ignition_off_since_tick = fleet.ignition_off_since_tick;

  const LocalWeaponsRecord& weapons = state.weapons;
  out.local_shot_visuals = weapons.local_shot_visuals;
  out.bomb_impact_markers = weapons.bomb_impact_markers;
  out.smoke_puffs = state.effects.smoke_puffs;
  out.kill_marker_tick = weapons.kill_marker_tick;
  out.damage_in_indicator = weapons.damage_in_indicator;
  out.hit_out_indicator = weapons.hit_out_indicator;
  out.hit_flash_countdown = weapons.hit_flash_countdown;
  return out;
}

}  // namespace tavu::state
