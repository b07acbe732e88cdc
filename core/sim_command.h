/*
 * Defines the messages between a host and the simulation: commands going in, events coming out,
 * and the pose and aircraft snapshot some of them carry. apply_sim_commands takes a list of
 * commands in order and returns the events they produced, while simulation steps such as the bomb
 * step append to an event list passed to them. Each variant's order of alternatives is part of the
 * protocol: a command's index is its kind number, and an event's index is looked up in a table
 * because event kinds have gaps.
 */
#pragma once
// Commands are the only way a host changes the world; events are how it learns
// what happened. Both are tagged variants whose kind numbers are shared with
// the game server.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/sim_world.h"

namespace tavu::core {

// Position in mm, angles in milli-degrees, velocity in mm/s. All nine fields share one type, so a
// brace list in the wrong order compiles without complaint; note that roll comes before heading.
struct SimPose {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t heading = 0;
  std::int32_t vx = 0;
  std::int32_t vy = 0;
  std::int32_t vz = 0;
  friend bool operator==(const SimPose&, const SimPose&) = default;
};

// The variant index is the command kind number (0..14).
// clang-format off
struct SimJoin { std::uint64_t player_id = 0; };                                           // 0
// Carries no pose; grid_spawn_pose works one out from the world and the two ids.
struct SimSpawnAtGrid { std::uint64_t player_id = 0; std::uint64_t aircraft_id = 0; };     // 1
// The type byte comes first here and in kind 4, ahead of the ids, which matters when filling the
// struct with a brace list.
struct SimSpawnAtGridTyped {                                                               // 2
  std::uint8_t aircraft_type = 0; std::uint64_t player_id = 0; std::uint64_t aircraft_id = 0;
};
struct SimSpawnAtPose { SimPose pose; std::uint64_t player_id = 0; std::uint64_t aircraft_id = 0; };  // 3
struct SimSpawnAtPoseTyped {                                                                         // 4
  std::uint8_t aircraft_type = 0; SimPose pose; std::uint64_t player_id = 0; std::uint64_t aircraft_id = 0;
};
// An empty team is distinct from team 0, so leaving a team does not need a reserved number.
struct SimSetTeam { std::uint64_t aircraft_id = 0; std::optional<std::uint64_t> team; };  // 5
// Holds a complete set of controls, not a change to one of them, so the sender has to fill in the
// unchanged ones as well.
struct SimSetControls { SimControls controls; std::uint64_t aircraft_id = 0; };            // 6
struct SimFirePrimary { std::uint64_t aircraft_id = 0; };                                  // 7
struct SimReleaseBomb { std::uint64_t aircraft_id = 0; };                                  // 8
struct SimRearm { std::uint64_t aircraft_id = 0; };                                        // 9
struct SimToggleIgnition { std::uint64_t aircraft_id = 0; };                               // 10
// Differs from kind 12 by the immediate byte, which sits between part and source; the two structs
// cannot share a brace list.
struct SimScheduleHit {                                                                    // 11
  std::uint8_t part = 0; std::uint8_t immediate = 0; std::uint64_t source = 0; std::uint64_t target = 0;
};
struct SimApplyHit { std::uint8_t part = 0; std::uint64_t source = 0; std::uint64_t target = 0; };  // 12
// Addressed by player, whereas the despawn command below names one aircraft.
struct SimPlayerLeaves { std::uint64_t player_id = 0; };                                             // 13
struct SimDespawnAircraft { std::uint64_t aircraft_id = 0; };                                        // 14
// clang-format on

using SimCommand = std::variant<SimJoin, SimSpawnAtGrid, SimSpawnAtGridTyped, SimSpawnAtPose, SimSpawnAtPoseTyped,
                                SimSetTeam, SimSetControls, SimFirePrimary, SimReleaseBomb, SimRearm, SimToggleIgnition,
                                SimScheduleHit, SimApplyHit, SimPlayerLeaves, SimDespawnAircraft>;

// Inserting or reordering alternatives in SimCommand would renumber the kinds; a new command
// belongs at the end.
inline std::uint8_t sim_command_kind(const SimCommand& c) { return static_cast<std::uint8_t>(c.index()); }

// A self-contained copy of one aircraft's state, held by value so an event stays valid after the
// world moves on. Equality compares every field, including ones that follow from others, such as
// speed from velocity.
struct SimAircraftSnapshot {
  std::uint64_t aircraft_id = 0;
  std::int32_t throttle_command = 0;
  // Runs from 0 to 100,000, as does the fuel below, where 100,000 is full.
  std::int32_t engine_spool_power_milli = 0;
  std::uint8_t ignition_on = 0;
  SimControls controls;
  SimVec3 position;
  std::int32_t terrain_height_mm = 0;
  std::int32_t height_above_terrain_mm = 0;  // may be negative
  SimVec3 velocity;
  SimVec3 body_velocity;  // right, forward, up
  std::int32_t speed = 0;
  SimAngularRates rates;
  SimAttitude attitude;
  SimBasis orientation;
  std::int32_t fuel_remaining_milli = 0;
  std::uint32_t primary_fire_count = 0;
  std::uint16_t damage_level = 0;
  std::uint16_t integrity = 0;
  std::uint16_t primary_ammo_remaining = 0;
  std::uint8_t fatal = 0;
  std::uint8_t flight_state = 0;
  std::uint8_t ground_contact_probe_mask = 0;
  friend bool operator==(const SimAircraftSnapshot&, const SimAircraftSnapshot&) = default;
};

// Unscoped with a byte as its base, so the values go straight into the outcome fields. Zero is a
// real outcome, an aircraft hit, so a default-constructed event or impact already claims one;
// whoever builds it must set the outcome.
enum : std::uint8_t { kBombOnAircraft = 0, kBombOnTerrain = 1, kBombOnStaticObject = 2 };

struct SimStrikeSnapshotEvent {  // kind 0
  std::vector<std::uint8_t> sections;
  // Empty when there is no point to report, which keeps that case apart from a strike at the world
  // origin.
  std::optional<SimVec3> impact_point;
  SimAircraftSnapshot snapshot;
  friend bool operator==(const SimStrikeSnapshotEvent&, const SimStrikeSnapshotEvent&) = default;
};
struct SimCrashSnapshotEvent {  // kind 3
  SimAircraftSnapshot snapshot;
  friend bool operator==(const SimCrashSnapshotEvent&, const SimCrashSnapshotEvent&) = default;
};
struct SimSpawnedEvent {  // kind 4
  std::uint64_t player_id = 0;
  std::uint64_t aircraft_id = 0;
  friend bool operator==(const SimSpawnedEvent&, const SimSpawnedEvent&) = default;
};
struct SimDespawnedEvent {  // kind 5
  std::uint64_t player_id = 0;
  std::uint64_t aircraft_id = 0;
  friend bool operator==(const SimDespawnedEvent&, const SimDespawnedEvent&) = default;
};
struct SimDamageEvent {      // kind 6
  std::uint64_t source = 0;  // 0: terrain or a static object
  std::uint64_t target = 0;
  // For a bomb blast this holds the damage level after the hit, not the amount added by it, so
  // summing these events would overcount.
  std::uint32_t amount = 0;
  friend bool operator==(const SimDamageEvent&, const SimDamageEvent&) = default;
};
struct SimBombResolvedEvent {  // kind 7
  std::uint8_t outcome = 0;
  // For bombs this is filled in when the outcome is an aircraft; with the other outcomes it stays
  // 0, so read the outcome first.
  std::uint64_t target = 0;
  std::uint64_t bomb_id = 0;
  std::uint64_t owner = 0;
  // On a static object this is the entry point along the bomb's path; otherwise it is the bomb's
  // position at the end of the tick, which can lie below the terrain surface.
  SimVec3 impact_point;
  friend bool operator==(const SimBombResolvedEvent&, const SimBombResolvedEvent&) = default;
};
struct SimStructuralStrikeEvent {  // kind 8
  std::uint8_t target_kind = 0;    // 0: terrain
  std::vector<std::uint8_t> sections;
  std::optional<SimVec3> impact_point;
  std::uint64_t aircraft_id = 0;
  // Defaults to 1, unlike the zero defaults around it, so a strike that is not fatal has to clear
  // it explicitly.
  std::uint8_t fatal = 1;
  friend bool operator==(const SimStructuralStrikeEvent&, const SimStructuralStrikeEvent&) = default;
};
struct SimKillEvent {  // kind 9
  // Empty for a loss without a killer; an id of 0 would read as a player or aircraft number.
  std::optional<std::uint64_t> killer;
  std::uint64_t victim = 0;
  friend bool operator==(const SimKillEvent&, const SimKillEvent&) = default;
};
// Names a single assistant, so several assistants to one kill take several events.
struct SimAssistEvent {  // kind 10
  std::uint64_t assistant = 0;
  std::uint64_t victim = 0;
  friend bool operator==(const SimAssistEvent&, const SimAssistEvent&) = default;
};
// Tells just which aircraft crashed; the event of kind 3 carries the full state.
struct SimCrashedEvent {  // kind 12
  std::uint64_t aircraft_id = 0;
  friend bool operator==(const SimCrashedEvent&, const SimCrashedEvent&) = default;
};
struct SimWeaponFiredEvent {  // kind 13
  std::uint64_t aircraft_id = 0;
  std::uint8_t weapon = 0;  // 0 primary, 1 secondary
  friend bool operator==(const SimWeaponFiredEvent&, const SimWeaponFiredEvent&) = default;
};

using SimEvent = std::variant<SimStrikeSnapshotEvent, SimCrashSnapshotEvent, SimSpawnedEvent, SimDespawnedEvent,
                              SimDamageEvent, SimBombResolvedEvent, SimStructuralStrikeEvent, SimKillEvent,
                              SimAssistEvent, SimCrashedEvent, SimWeaponFiredEvent>;

// The wire kind number of an event (1, 2 and 11 are never produced here).
inline std::uint8_t sim_event_kind(const SimEvent& e) {
  // Needs one entry per alternative of SimEvent, in the same order. SimCrashedEvent, for example,
  // has index 9 and maps to 12. Adding an event means extending both lists together.
  constexpr std::uint8_t kinds[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13};
  return kinds[e.index()];
}

// Applies the commands in order; returns the events they produced.
std::vector<SimEvent> apply_sim_commands(SimWorld& world, const std::vector<SimCommand>& commands);

// Places (or re-places) an aircraft; see command kinds 1 to 4.
void spawn_sim_aircraft(SimWorld& world, std::uint64_t player_id, std::uint64_t aircraft_id, const SimPose& pose,
                        std::uint8_t aircraft_type, std::vector<SimEvent>& events);

// The pose of a spawn at the grid point of kinds 1 and 2.
SimPose grid_spawn_pose(const SimWorld& world, std::uint64_t player_id, std::uint64_t aircraft_id);

}  // namespace tavu::core
