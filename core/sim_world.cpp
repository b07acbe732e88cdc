/*
 * Creates an empty world and finds its players and aircraft by id, taking the first match in list
 * order. Inactive records are found as well, and an absent id gives null or nullopt. The pointers
 * lead into vectors, so an append can invalidate them, while an index stays usable as long as
 * nothing is erased.
 */
#include "core/sim_world.h"

#include <algorithm>

namespace tavu::core {

SimWorld new_sim_world(std::uint64_t host_tag) {
  SimWorld world;
  world.host_tag = host_tag;
  // One sample and one selector match the default width and height of 1.
  world.terrain.heights = {0};
  world.terrain.diagonal_selectors = {0};
  return world;
}

SimAircraft* find_aircraft(SimWorld& world, std::uint64_t aircraft_id) {
  for (SimAircraft& a : world.aircraft) {
    if (a.aircraft_id == aircraft_id) return &a;
  }
  return nullptr;
}

const SimAircraft* find_aircraft(const SimWorld& world, std::uint64_t aircraft_id) {
  for (const SimAircraft& a : world.aircraft) {
    if (a.aircraft_id == aircraft_id) return &a;
  }
  return nullptr;
}

std::optional<std::size_t> find_aircraft_index(const SimWorld& world, std::uint64_t aircraft_id) {
  for (std::size_t i = 0; i < world.aircraft.size(); ++i) {
    if (world.aircraft[i].aircraft_id == aircraft_id) return i;
  }
  return std::nullopt;
}

SimPlayer* find_player(SimWorld& world, std::uint64_t player_id) {
  for (SimPlayer& p : world.players) {
    if (p.player_id == player_id) return &p;
  }
  return nullptr;
}

void forget_damage_credits(SimWorld& world, std::uint64_t aircraft_id) {
  std::erase_if(world.damage_credits,
                [&](const SimDamageCredit& c) { return c.attacker == aircraft_id || c.victim == aircraft_id; });
}

}  // namespace tavu::core
