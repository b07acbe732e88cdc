#pragma once
// Aircraft against static objects and against each other. Contacts shake and
// damage; they never change velocities.

#include <cstdint>
#include <vector>

#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

struct SimAircraftContact {
  std::uint64_t source = 0;  // the other aircraft
  std::size_t damaged_index = 0;
  std::uint64_t damaged_id = 0;
  std::int32_t severity = 0;  // 0..1000
  std::int32_t intensity = 0;
  SimVec3 point;
  std::uint8_t part = 0;
};

void resolve_static_collisions(std::vector<SimAircraft>& aircraft, const std::vector<SimStaticObject>& objects,
                               std::vector<SimEvent>& events);
bool apply_static_contact(SimAircraft& aircraft, const SimVec3& point, const SimVec3& normal);

void resolve_aircraft_collisions(std::vector<SimAircraft>& aircraft, std::uint8_t friendly_fire,
                                 std::vector<SimEvent>& events);
void probe_aircraft_contacts(const SimAircraft& a, std::size_t a_index, const SimAircraft& b, std::size_t b_index,
                             std::vector<SimAircraftContact>& contacts);

}  // namespace tavu::core
