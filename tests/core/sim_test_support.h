/*
 * Builds poses, aircraft, controls and terrain for the core's tests and picks events out of a
 * step's result. The helpers go through the simulation's own commands where they change a world.
 */
#pragma once
// Small builders shared by the core's tests.

#include <algorithm>
#include <vector>

#include "core/sim.h"

namespace tavu::core::testing {

inline SimPose pose_at(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t pitch = 0, std::int32_t roll = 0,
                       std::int32_t heading = 0, std::int32_t vx = 0, std::int32_t vy = 0, std::int32_t vz = 0) {
  return SimPose{x, y, z, pitch, roll, heading, vx, vy, vz};
}

// Returns the world's own entry, not a copy, so tests can edit it and watch it change across
// steps.
inline SimAircraft& spawn(SimWorld& world, std::uint64_t id, const SimPose& pose, std::uint8_t type = 0) {
  apply_sim_commands(world, {SimSpawnAtPoseTyped{type, pose, id, id}});
  return *find_aircraft(world, id);
}

inline std::vector<std::uint8_t> event_kinds(const std::vector<SimEvent>& events) {
  std::vector<std::uint8_t> kinds;
  for (const SimEvent& e : events) kinds.push_back(sim_event_kind(e));
  return kinds;
}

template <typename T>
std::vector<T> events_of(const std::vector<SimEvent>& events) {
  // Keeps the original order and skips events of other types.
  std::vector<T> out;
  for (const SimEvent& e : events) {
    if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
  }
  return out;
}

inline SimControls throttle(std::uint16_t value, std::int16_t pitch = 0, std::int16_t roll = 0, std::int16_t yaw = 0) {
  SimControls c;
  c.throttle = value;
  c.pitch = pitch;
  c.roll = roll;
  c.yaw = yaw;
  return c;
}

// A flat square terrain of n by n samples at the given height.
inline SimTerrain flat_terrain(std::uint32_t n, std::int32_t cell, std::int32_t height) {
  SimTerrain t;
  t.width = n;
  t.height = n;
  t.cell_size = cell;
  // The size is widened before multiplying, so n * n is not computed in 32 bits.
  t.heights.assign(std::size_t{n} * n, height);
  t.diagonal_selectors.assign(std::size_t{n} * n, 0);
  return t;
}

}  // namespace tavu::core::testing
