/*
 * Applies a batch of commands to the world in list order and returns the events they caused. One
 * CommandApplier, holding references to the world and the shared event list, is visited with each
 * command. The four spawn commands all end in spawn_sim_aircraft, while leaving and despawning
 * both end in retire_aircraft. A command whose aircraft is missing or in the wrong state is
 * dropped without an event. Spawning and joining can append to the world's vectors, so a pointer
 * to a player or aircraft must not be kept from one command to the next.
 */
#include "core/sim_command.h"

#include <algorithm>

#include "core/damage_model.h"
#include "core/flight_profile.h"
#include "core/projectiles.h"
#include "core/terrain_contact.h"

namespace tavu::core {

namespace {

// Grid coordinate factor of an id: id - 1 (0 counts as 1), -1 when it does not
// fit in 32 bits.
std::int32_t grid_slot(std::uint64_t id) {
  const std::uint64_t k = id == 0 ? 0 : id - 1;
  // Ids 0 and 1 share slot 0, id 2 gets slot 1, and 2147483648 is the last id that fits.
  return k > static_cast<std::uint64_t>(kI32Max) ? -1 : static_cast<std::int32_t>(k);
}

// Clears every matching player rather than the first, so that after a spawn only the new player is
// bound to the aircraft.
void unbind_players_of(SimWorld& world, std::uint64_t aircraft_id) {
  for (SimPlayer& p : world.players) {
    if (p.bound_aircraft == aircraft_id) p.bound_aircraft.reset();
  }
}

// Takes an active aircraft out of the world.
void retire_aircraft(SimWorld& world, SimAircraft& a, std::vector<SimEvent>& events) {
  // The record stays in the list with its id, so find_aircraft still returns it; callers have to
  // test active themselves.
  a.active = 0;
  unbind_players_of(world, a.aircraft_id);
  forget_damage_credits(world, a.aircraft_id);
  events.emplace_back(SimDespawnedEvent{a.player_id, a.aircraft_id});
}

struct CommandApplier {
  SimWorld& world;
  std::vector<SimEvent>& events;

  void operator()(const SimJoin& c) {
    SimPlayer* p = find_player(world, c.player_id);
    // The new element's address holds only until the next append to players, and nothing is
    // appended before the flags are set.
    if (p == nullptr) p = &world.players.emplace_back(SimPlayer{std::nullopt, c.player_id, 0, 0});
    p->flag_a = 1;
    p->flag_b = 1;
  }
  void operator()(const SimSpawnAtGrid& c) {
    spawn_sim_aircraft(world, c.player_id, c.aircraft_id, grid_spawn_pose(world, c.player_id, c.aircraft_id), 0,
                       events);
  }
  void operator()(const SimSpawnAtGridTyped& c) {
    spawn_sim_aircraft(world, c.player_id, c.aircraft_id, grid_spawn_pose(world, c.player_id, c.aircraft_id),
                       c.aircraft_type, events);
  }
  void operator()(const SimSpawnAtPose& c) { spawn_sim_aircraft(world, c.player_id, c.aircraft_id, c.pose, 0, events); }
  void operator()(const SimSpawnAtPoseTyped& c) {
    spawn_sim_aircraft(world, c.player_id, c.aircraft_id, c.pose, c.aircraft_type, events);
  }
  void operator()(const SimSetTeam& c) {
    // Works on inactive aircraft too, but a spawn sets the team back to the player id, so a team
    // has to be set after the spawn.
    if (SimAircraft* a = find_aircraft(world, c.aircraft_id)) a->team = c.team;
  }
  void operator()(const SimSetControls& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    if (a == nullptr || a->active == 0) return;
    a->controls = c.controls;
    // Maps 0..255 onto 0..100000, truncating: 128 gives 50196. Larger inputs count as 255, which
    // also keeps the product within 32 bits, while a->controls keeps the raw value.
    a->throttle_command = std::min<std::int32_t>(c.controls.throttle, 255) * 100000 / 255;
  }
  void operator()(const SimFirePrimary& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    if (a == nullptr || !is_live(*a) || damage_part(a->damage_word, kPartGuns) == 3 || a->primary_ammo_remaining == 0) {
      return;
    }
    --a->primary_ammo_remaining;
    ++a->primary_fire_count;
    events.emplace_back(SimWeaponFiredEvent{a->aircraft_id, 0});
  }
  void operator()(const SimReleaseBomb& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    if (a == nullptr || !is_live(*a) || a->bombs_remaining == 0) return;
    --a->bombs_remaining;
    ++a->secondary_release_count;
    // Ids start at 1, as the counter starts at 0 and is raised before use. At the maximum it stays
    // put instead of wrapping to 0.
    if (world.last_bomb_id != UINT64_MAX) ++world.last_bomb_id;
    world.bombs.push_back(SimBomb{world.last_bomb_id, a->aircraft_id, 0, a->position, a->velocity});
    events.emplace_back(SimWeaponFiredEvent{a->aircraft_id, 1});
  }
  void operator()(const SimRearm& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    if (a == nullptr || !is_live(*a) || a->flight_state != kFlightGround || a->ground_contact_probe_mask == 0) return;
    // Rearming needs the aircraft on its gear and moving at no more than 8940 mm/s.
    if (isqrt(length_sq(a->velocity)) > 8940) return;
    // One bomb per command up to 4. A spawn leaves none, so a full load takes four commands.
    a->bombs_remaining = static_cast<std::uint8_t>(std::min(a->bombs_remaining + 1, 4));
  }
  void operator()(const SimToggleIgnition& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    if (a == nullptr || !is_live(*a)) return;
    // Switching off needs only a live aircraft; switching on also needs fuel and an engine part
    // below 15.
    if (a->ignition_on != 0) {
      a->ignition_on = 0;
    } else if (a->fuel_remaining_milli > 0 && damage_part(a->damage_word, kPartEngine) != 15) {
      a->ignition_on = 1;
    }
  }
  void operator()(const SimScheduleHit& c) {
    // The source needs only a record, so a hit still counts after its shooter was retired.
    if (find_aircraft(world, c.source) == nullptr) return;
    const SimAircraft* target = find_aircraft(world, c.target);
    if (target == nullptr || target->active == 0 || target->crashed != 0) return;
    // At tick 100 an immediate of 1 gives due tick 101, which the same step applies at its end; 0
    // gives 102, one step later.
    world.delayed_hits.push_back(SimDelayedHit{c.source, c.target, world.tick + 2 - c.immediate, c.part, c.immediate});
  }
  void operator()(const SimApplyHit& c) {
    if (find_aircraft(world, c.source) == nullptr) return;
    if (const std::optional<std::size_t> index = find_aircraft_index(world, c.target)) {
      apply_sim_hit(world, c.source, *index, c.part, events);
    }
  }
  void operator()(const SimPlayerLeaves& c) {
    SimPlayer* p = find_player(world, c.player_id);
    if (p == nullptr) return;
    // Copied before the reset below clears it. A second leave finds no binding and stops there.
    const std::optional<std::uint64_t> bound = p->bound_aircraft;
    p->flag_a = 0;
    p->flag_b = 0;
    p->bound_aircraft.reset();
    if (!bound) return;
    SimAircraft* a = find_aircraft(world, *bound);
    if (a != nullptr && a->active != 0) retire_aircraft(world, *a, events);
  }
  void operator()(const SimDespawnAircraft& c) {
    SimAircraft* a = find_aircraft(world, c.aircraft_id);
    // The active test keeps a repeated despawn from emitting a second event.
    if (a != nullptr && a->active != 0) retire_aircraft(world, *a, events);
  }
};

}  // namespace

SimPose grid_spawn_pose(const SimWorld& world, std::uint64_t player_id, std::uint64_t aircraft_id) {
  SimPose pose;
  // Players spread along x and aircraft ids along y: player 2 with aircraft 3 gets x 40000 and y
  // 40000 mm.
  pose.x = mul32(grid_slot(player_id), 40000);
  pose.y = mul32(grid_slot(aircraft_id), 20000);
  // 2500 mm of clearance is above the 501 mm limit in spawn_sim_aircraft, so a grid spawn starts
  // in the air.
  pose.z = sat_add32(terrain_height_mm(world.terrain, pose.x, pose.y), 2500);
  pose.pitch = 16131;
  return pose;
}

void spawn_sim_aircraft(SimWorld& world, std::uint64_t player_id, std::uint64_t aircraft_id, const SimPose& pose,
                        std::uint8_t aircraft_type, std::vector<SimEvent>& events) {
  // Credits from an earlier life of this id must not decide who is credited for a crash of the new
  // one.
  forget_damage_credits(world, aircraft_id);

  if (find_player(world, player_id) == nullptr) { world.players.push_back(SimPlayer{std::nullopt, player_id, 1, 0}); }
  // Has to come before the binding below, which it would otherwise clear again.
  unbind_players_of(world, aircraft_id);
  // Looked up after the possible push_back, since growth of the vector would leave an earlier
  // reference dangling.
  SimPlayer& player = *find_player(world, player_id);
  player.flag_a = 1;
  player.flag_b = 1;
  player.bound_aircraft = aircraft_id;

  SimAircraft* found = find_aircraft(world, aircraft_id);
  if (found == nullptr) {
    SimAircraft fresh;
    fresh.team = player_id;
    fresh.aircraft_id = aircraft_id;
    fresh.orientation = basis_from_attitude(0, 0, 0);
    found = &world.aircraft.emplace_back(fresh);
  }
  SimAircraft& a = *found;

  const std::int32_t ground = terrain_height_mm(world.terrain, pose.x, pose.y);
  a.aircraft_type = aircraft_type;
  const FlightProfile& profile = base_flight_profile(aircraft_type, world.flight_tuning);
  a.orientation = basis_from_attitude(pose.pitch, pose.roll, pose.heading);

  const SeatedContacts seat = seated_contacts(a.orientation, gear_contacts(profile, 0));
  std::int32_t z = pose.z;
  // A gap under 501 mm, negative ones included, seats the aircraft on its gear. With ground at
  // 1000 and a seat depth of 1500, z becomes 2500 whatever the pose asked for.
  if (sub32(pose.z, ground) < 501) {
    z = sat_add32(ground, seat.depth);
    a.height_above_ground_mm = seat.depth;
    a.flight_state = kFlightGround;
    a.ground_contact_probe_mask = seat.mask;
  } else {
    a.height_above_ground_mm = sub32(pose.z, ground);
    a.ground_contact_probe_mask = 0;
    a.flight_state = a.height_above_ground_mm < profile[kProfLowHeight] ? kFlightLow : kFlightAirborne;
  }

  // A reused record still holds its former life, so state that must not carry over is reset here;
  // a new field of that kind needs a line too.
  a.team = player_id;
  a.aircraft_id = aircraft_id;
  a.player_id = player_id;
  a.active = 1;
  a.position = {pose.x, pose.y, z};
  a.attitude = {pose.pitch, pose.roll, pose.heading};
  a.velocity = {pose.vx, pose.vy, pose.vz};
  a.rates = {};
  a.throttle_command = 0;
  a.engine_spool_power_milli = 0;
  a.ignition_on = 0;
  a.controls = {};
  a.hard_landing.reset();
  a.crashed = 0;
  a.damage_word = 0;
  a.damage_level = 0;
  a.fatal = 0;
  a.primary_fire_count = 0;
  a.secondary_release_count = 0;
  a.buffet = {};
  a.primary_ammo_remaining = 650;
  a.fuel_remaining_milli = profile[kProfInitialFuel];
  a.fuel_burn_remainder = 0;
  a.bombs_remaining = 0;
  events.emplace_back(SimSpawnedEvent{player_id, aircraft_id});
}

std::vector<SimEvent> apply_sim_commands(SimWorld& world, const std::vector<SimCommand>& commands) {
  std::vector<SimEvent> events;
  CommandApplier applier{world, events};
  for (const SimCommand& c : commands) std::visit(applier, c);
  return events;
}

}  // namespace tavu::core
