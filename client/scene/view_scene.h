#pragma once
// What the 3D view draws of one frame: the aircraft as presented, the own and
// viewed aircraft, the local weapon visuals, smoke, damage notices, the
// session's world and the clock tick. The state builds it
// (`state::build_view_scene`) and hands it to the view, which never sees the
// session itself. It borrows the state's storage: it is valid until the state
// next changes, so it lives for one frame.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/world_runtime_snapshot.h"
#include "client/scene/scene_effects.h"
#include "client/scene/scene_weapons.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::scene {

// One aircraft of the session.
struct SceneAircraft {
  std::string_view id;                                 // its key in the session
  const protocol::AircraftSnapshot* record = nullptr;  // the server's latest record
  const protocol::AircraftSnapshot* shown = nullptr;   // as drawn: predicted, presented or the record
  std::span<const FixedVec3> trail;                    // the trail drawn behind it; under two points: none
  std::optional<std::string_view> side_id;             // its member's side; none: no member or no side
  // Its pilot's callsign as sent (the view trims it); none for the own
  // aircraft, an unknown pilot or a session without members.
  std::optional<std::string_view> pilot_callsign;
  bool local = false;  // the local player's aircraft
};

struct ViewScene {
  std::uint32_t tick = 0;
  std::vector<SceneAircraft> aircraft;  // in key order
  std::optional<std::string_view> local_aircraft_id;
  // The aircraft a replay follows (the cockpit camera rides it); none in live play.
  std::optional<std::string_view> focus_aircraft_id;
  // The own aircraft: the prediction, else the local record, else its grace copy.
  const protocol::AircraftSnapshot* own = nullptr;
  // The local record alone (no prediction, no grace copy).
  const protocol::AircraftSnapshot* own_record = nullptr;
  // The aircraft the cameras and the cockpit follow: the focused one as
  // drawn, else the own one.
  const protocol::AircraftSnapshot* viewed = nullptr;
  // Where a bomb released now by the viewed aircraft would land on the
  // frame's world; none without bombs or without a landing in range.
  std::optional<FixedVec3> bomb_impact_point;
  // The ammunition the own aircraft shows; none: its record's count applies.
  std::optional<std::uint16_t> local_primary_ammo;
  // The ignition watch of the instrument panel.
  std::optional<std::uint32_t> ignition_on_since_tick;
  std::optional<std::uint32_t> ignition_off_since_tick;

  std::span<const LocalShotVisual> local_shot_visuals;
  std::span<const BombImpactMarker> bomb_impact_markers;
  std::span<const SmokePuff> smoke_puffs;
  std::optional<std::uint32_t> kill_marker_tick;
  std::optional<DamageIndicator> damage_in_indicator;
  std::optional<DamageIndicator> hit_out_indicator;
  std::uint32_t hit_flash_countdown = 0;

  // The session's world (id, terrain switch, fields); none: no world named.
  const protocol::WorldRuntimeSnapshot* world = nullptr;
  // A snapshot has named the session, so its world is the server's.
  bool authoritative_world = false;
};

// The loaded world when the scene's world names it and has terrain on; else none.
const assets::CanonicalWorld* scene_world(const ViewScene& scene, const assets::CanonicalWorld* loaded);

// The aircraft keyed `id`, or none.
const SceneAircraft* find_scene_aircraft(const ViewScene& scene, std::string_view id);

}  // namespace tavu::scene
