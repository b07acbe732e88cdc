#pragma once
// Terrain sampling, ground contact and crashes.

#include <array>
#include <cstdint>
#include <vector>

#include "core/flight_profile.h"
#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

// A point on the airframe that wrecks it when it touches something.
struct BodyProbe {
  std::int32_t right;
  std::int32_t up;
  std::int32_t forward;
  std::uint8_t part;
};
inline constexpr BodyProbe kBodyProbes[4] = {
    {4200, 1200, 100, 4}, {-4200, 1200, 100, 5}, {0, 0, 1600, 2}, {0, 1000, -2000, 7}};

float sample_terrain_surface(const SimTerrain& terrain, float x, float y);
std::int32_t terrain_height_mm(const SimTerrain& terrain, std::int32_t x, std::int32_t y);

// Offset of a local point (right, up, forward) in world axes, and its world
// position.
SimVec3 local_point_offset(const SimBasis& basis, std::int32_t right, std::int32_t up, std::int32_t forward);
SimVec3 local_point_world(const SimVec3& position, const SimBasis& basis, std::int32_t right, std::int32_t up,
                          std::int32_t forward);

// The three gear contact points (right main, left main, tail wheel) as local
// right, up, forward, with the main gear lowered when the gear part is full.
struct GearContact {
  std::int32_t right;
  std::int32_t up;
  std::int32_t forward;
};
std::array<GearContact, 3> gear_contacts(const FlightProfile& profile, std::uint32_t damage_word);

// How far the lowest contact point lies below the centre, and which contacts
// touch flat ground when the aircraft rests at that depth.
struct SeatedContacts {
  std::int32_t depth = 0;
  std::uint8_t mask = 0;
};
SeatedContacts seated_contacts(const SimBasis& basis, const std::array<GearContact, 3>& contacts);

SimAircraftSnapshot fill_aircraft_snapshot(const SimAircraft& aircraft, const SimTerrain& terrain);
std::vector<std::uint8_t> collect_strike_sections(const SimAircraft& aircraft, const SimTerrain& terrain);

// Brings a wrecked aircraft to rest on the ground; `snapshot` (kind 0 or 3)
// is emitted first. Does nothing for an aircraft that has already crashed.
void settle_crashed_aircraft(SimAircraft& aircraft, const SimTerrain& terrain, const FlightProfile& profile,
                             SimEvent snapshot, std::vector<SimEvent>& events);

// Step 14 of the flight step: probes, gear, hard landing, crash, rest.
void ground_contact(SimAircraft& aircraft, const SimTerrain& terrain, const FlightProfile& profile, std::uint64_t tick,
                    std::vector<SimEvent>& events);

}  // namespace tavu::core
