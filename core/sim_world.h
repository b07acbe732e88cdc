#pragma once
// The simulation world: a plain value owned by its caller. Lists keep
// insertion order and are scanned linearly by id; players and aircraft are
// never removed, only marked inactive, so a respawn reuses the record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fixed_math.h"

namespace tavu::core {

struct SimControls {
  std::int16_t pitch = 0;
  std::int16_t roll = 0;
  std::int16_t yaw = 0;
  std::uint16_t throttle = 0;
  std::uint8_t fire_primary = 0;
  std::uint8_t fire_secondary = 0;
  std::uint8_t toggle_ignition = 0;
  friend bool operator==(const SimControls&, const SimControls&) = default;
};

struct SimAngularRates {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t yaw = 0;
  friend bool operator==(const SimAngularRates&, const SimAngularRates&) = default;
};

// A shake queued by a blast or contact; the next flight step applies it.
struct SimBuffetImpulse {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t d = 0;
  std::uint8_t pending = 0;
  friend bool operator==(const SimBuffetImpulse&, const SimBuffetImpulse&) = default;
};

struct SimPlayer {
  std::optional<std::uint64_t> bound_aircraft;
  std::uint64_t player_id = 0;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  friend bool operator==(const SimPlayer&, const SimPlayer&) = default;
};

enum : std::uint8_t { kFlightAirborne = 0, kFlightLow = 1, kFlightGround = 2 };

struct SimAircraft {
  std::optional<std::uint64_t> team;
  std::optional<std::uint64_t> hard_landing;
  std::int32_t height_above_ground_mm = 0;
  std::uint8_t crashed = 0;
  std::uint8_t flight_state = kFlightAirborne;
  std::uint8_t ground_contact_probe_mask = 0;
  std::uint32_t damage_word = 0;
  std::uint16_t damage_level = 0;
  std::uint8_t fatal = 0;
  std::uint64_t aircraft_id = 0;
  std::uint64_t player_id = 0;
  std::int32_t throttle_command = 0;
  std::int32_t engine_spool_power_milli = 0;
  std::uint8_t ignition_on = 0;
  SimControls controls;
  SimBuffetImpulse buffet;
  SimVec3 position;
  SimBasis orientation;
  SimAttitude attitude;
  SimVec3 velocity;
  SimAngularRates rates;
  std::uint32_t primary_fire_count = 0;
  std::uint32_t secondary_release_count = 0;
  std::int32_t fuel_remaining_milli = 0;
  std::int32_t fuel_burn_remainder = 0;
  std::uint16_t primary_ammo_remaining = 0;
  std::uint8_t active = 0;
  std::uint8_t aircraft_type = 0;
  std::uint8_t bombs_remaining = 0;
  friend bool operator==(const SimAircraft&, const SimAircraft&) = default;
};

// Active, not fatal and not crashed.
inline bool is_live(const SimAircraft& a) { return a.active != 0 && a.fatal == 0 && a.crashed == 0; }

// True when both have a team and it is the same one.
inline bool same_team(const SimAircraft& a, const SimAircraft& b) {
  return a.team.has_value() && b.team.has_value() && *a.team == *b.team;
}

struct SimFlattenZone {
  std::int32_t reference_x = 0;
  std::int32_t reference_y = 0;
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
  std::int32_t half_extent_x = 0;
  std::int32_t half_extent_y = 0;
  std::int32_t blend_distance = 0;
  friend bool operator==(const SimFlattenZone&, const SimFlattenZone&) = default;
};

struct SimStaticObject {
  SimVec3 centre;
  SimVec3 axis0;
  SimVec3 axis1;
  SimVec3 axis2;
  std::int32_t half_extent0 = 0;
  std::int32_t half_extent1 = 0;
  std::int32_t half_extent2 = 0;
  friend bool operator==(const SimStaticObject&, const SimStaticObject&) = default;
};

struct SimTerrain {
  std::vector<std::int32_t> heights;             // row-major: row * width + column
  std::vector<std::uint8_t> diagonal_selectors;  // one per sample; non-zero flips the cell split
  std::vector<SimFlattenZone> flattening_zones;
  std::vector<SimStaticObject> static_objects;
  std::optional<std::string> label;  // carried for the host, never read here
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::int32_t cell_size = 1;
  std::int32_t x_bias = 0;
  std::int32_t y_bias = 0;
  std::int32_t extra0 = 0;  // carried for the host, never read here
  std::int32_t extra1 = 0;
  friend bool operator==(const SimTerrain&, const SimTerrain&) = default;
};

struct SimDamageCredit {
  std::uint64_t attacker = 0;
  std::uint64_t victim = 0;
  std::uint64_t tick = 0;
  friend bool operator==(const SimDamageCredit&, const SimDamageCredit&) = default;
};

struct SimDelayedHit {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t due_tick = 0;
  std::uint8_t part = 0;
  std::uint8_t immediate = 0;
  friend bool operator==(const SimDelayedHit&, const SimDelayedHit&) = default;
};

struct SimBomb {
  std::uint64_t bomb_id = 0;
  std::uint64_t owner = 0;
  std::uint64_t age = 0;
  SimVec3 position;
  SimVec3 velocity;
  friend bool operator==(const SimBomb&, const SimBomb&) = default;
};

struct SimWorld {
  std::vector<SimPlayer> players;
  std::vector<SimAircraft> aircraft;
  std::vector<SimDelayedHit> delayed_hits;
  std::vector<SimBomb> bombs;
  std::uint64_t last_bomb_id = 0;
  SimTerrain terrain;
  std::vector<SimDamageCredit> damage_credits;
  std::vector<std::uint64_t> fatal_at_tick_start;
  std::uint64_t tick = 0;
  std::uint64_t host_tag = 0;
  std::uint8_t friendly_fire = 1;
  std::uint8_t team_kill_penalty = 0;
  std::uint8_t flight_tuning = 0;  // 0 "standard", 1 "tavu-tuned-v1"
  friend bool operator==(const SimWorld&, const SimWorld&) = default;
};

SimWorld new_sim_world(std::uint64_t host_tag);

// First aircraft with the id, or null.
SimAircraft* find_aircraft(SimWorld& world, std::uint64_t aircraft_id);
const SimAircraft* find_aircraft(const SimWorld& world, std::uint64_t aircraft_id);
std::optional<std::size_t> find_aircraft_index(const SimWorld& world, std::uint64_t aircraft_id);
SimPlayer* find_player(SimWorld& world, std::uint64_t player_id);

// Removes every credit naming the aircraft as attacker or victim.
void forget_damage_credits(SimWorld& world, std::uint64_t aircraft_id);

}  // namespace tavu::core
