/*
 * Moves one aircraft between the protocol's record form and a simulation world. Placing builds a
 * new world, spawns the aircraft there and overwrites its state with the record's values. Control
 * inputs become command lists for that same aircraft id, and reading back turns its state into a
 * record again. The ground level computed when placing has to travel with the world, because the
 * read-back needs the same value to restore the height.
 */
#include "client/presentation/ownship_sim.h"

#include "client/protocol/orientation_basis.h"
#include "core/fixed_math.h"

namespace tavu::presentation {
namespace {

core::SimVec3 sim_vec(const protocol::FixedVec3& v) { return {v.x, v.y, v.z}; }
protocol::FixedVec3 fixed_vec(const core::SimVec3& v) { return {v.x, v.y, v.z}; }

constexpr std::int32_t kLowFlightHeightMm = 20000;
constexpr std::uint16_t kSmokeLevel = 1000;

}  // namespace

// A z of 1,250,000 with a clearance of 50,000 gives ground 1,200,000, so the aircraft is placed at
// 50,000 above the world's flat ground.
std::int32_t ownship_ground_level(const protocol::AircraftSnapshot& record) {
  if (record.height_above_ground_mm < 0) return 0;
  std::int32_t ground = 0;
  // Ground below 1 (terrain under sea level) is still ground: the aircraft
  // keeps its true clearance. Only an overflow falls back to 0.
  if (__builtin_sub_overflow(record.position.z, record.height_above_ground_mm, &ground)) return 0;
  return ground;
}

PlacedOwnship place_ownship_in_sim(const protocol::AircraftSnapshot& record, bool tuned_flight) {
  PlacedOwnship placed{core::new_sim_world(0), ownship_ground_level(record)};
  core::SimWorld& world = placed.world;
  world.flight_tuning = tuned_flight ? 1 : 0;
  // When the ground level fell back to 0, the record's z goes into the world unchanged.
  const std::int32_t z = core::sat_sub32(record.position.z, placed.ground_mm);

  core::SimPose pose;
  pose.x = record.position.x;
  pose.y = record.position.y;
  pose.z = z;
  pose.pitch = record.attitude.pitch;
  pose.roll = record.attitude.roll;
  pose.heading = record.attitude.yaw;
  pose.vx = record.linear_velocity.x;
  pose.vy = record.linear_velocity.y;
  pose.vz = record.linear_velocity.z;
  // The spawn has to come first, since it creates the entry that the lookup below finds. The pose
  // carries only part of the record; the rest is written into the entry directly.
  core::apply_sim_commands(world, {core::SimSpawnAtPoseTyped{static_cast<std::uint8_t>(record.aircraft_type), pose,
                                                             kOwnshipSimId, kOwnshipSimId}});

  core::SimAircraft* a = core::find_aircraft(world, kOwnshipSimId);
  // Without an entry the world goes back with no ownship in it, and `read_back_ownship` then
  // returns nothing.
  if (a == nullptr) return placed;
  // The record's own orientation is optional, so the basis comes from a helper that receives the
  // whole record.
  const protocol::AircraftOrientationBasis basis = protocol::orientation_basis_from_attitude(record);
  a->active = record.is_spawned ? 1 : 0;
  a->position = {record.position.x, record.position.y, z};
  a->orientation = {sim_vec(basis.right), sim_vec(basis.forward), sim_vec(basis.up)};
  a->attitude = {record.attitude.pitch, record.attitude.roll, record.attitude.yaw};
  a->velocity = sim_vec(record.linear_velocity);
  a->rates = {record.angular_velocity.pitch, record.angular_velocity.roll, record.angular_velocity.yaw};
  a->controls.pitch = record.controls.pitch;
  a->controls.roll = record.controls.roll;
  a->controls.yaw = record.controls.yaw;
  a->controls.throttle = record.controls.throttle;
  // The trigger state is kept in the primary fire control, and the read-back takes
  // `trigger_active` from there.
  a->controls.fire_primary = record.status.trigger_active ? 1 : 0;
  // The record supplies no value for these two, so they start clear; a replayed input sets them
  // through its own commands.
  a->controls.fire_secondary = 0;
  a->controls.toggle_ignition = 0;
  // Seeded from the spool power and not from the throttle control, so the commanded and actual
  // engine power start out equal.
  a->throttle_command = record.engine_spool_power_milli;
  a->engine_spool_power_milli = record.engine_spool_power_milli;
  a->ignition_on = record.ignition_on ? 1 : 0;
  a->height_above_ground_mm = record.height_above_ground_mm;
  a->crashed = record.status.crashed ? 1 : 0;
  // Ground contact takes precedence over height: a single set probe bit means ground state even at
  // 25,000 mm. Without contact, 19,999 mm is low and 20,000 mm is airborne, and a negative
  // clearance counts as low.
  if (record.ground_contact_probe_mask != 0) {
    a->flight_state = core::kFlightGround;
  } else {
    a->flight_state = record.height_above_ground_mm < kLowFlightHeightMm ? core::kFlightLow : core::kFlightAirborne;
  }
  a->ground_contact_probe_mask = record.ground_contact_probe_mask;
  a->damage_word = 0;
  // The record knows only whether there is smoke, so one fixed level stands for it. The read-back
  // needs no more than a nonzero level.
  a->damage_level = record.status.smoke_present ? kSmokeLevel : 0;
  a->fatal = record.status.fatal ? 1 : 0;
  a->primary_fire_count = record.primary_fire_count;
  a->secondary_release_count = record.secondary_release_count;
  a->fuel_remaining_milli = record.fuel_remaining_milli;
  a->primary_ammo_remaining = record.primary_ammo_remaining;
  a->bombs_remaining = record.bombs_remaining;
  return placed;
}

void fill_commands_for_input(const protocol::ControlInputState& c, std::vector<core::SimCommand>& out) {
  // Clearing a vector keeps its capacity, so a list reused across replayed inputs normally
  // allocates no further memory for its elements.
  out.clear();
  core::SimControls controls;
  controls.pitch = c.pitch;
  controls.roll = c.roll;
  controls.yaw = c.yaw;
  controls.throttle = c.throttle;
  controls.fire_primary = c.fire_primary ? 1 : 0;
  controls.fire_secondary = c.fire_secondary ? 1 : 0;
  controls.toggle_ignition = c.toggle_ignition ? 1 : 0;
  out.emplace_back(core::SimSetControls{controls, kOwnshipSimId});
  // Each action is sent as its own command in addition to the flag in the controls above. An input
  // with both fire flags set gives three commands: set controls, fire primary, release bomb.
  if (c.toggle_ignition) out.emplace_back(core::SimToggleIgnition{kOwnshipSimId});
  if (c.fire_primary) out.emplace_back(core::SimFirePrimary{kOwnshipSimId});
  if (c.fire_secondary) out.emplace_back(core::SimReleaseBomb{kOwnshipSimId});
}

std::vector<core::SimCommand> commands_for_input(const protocol::ControlInputState& controls) {
  std::vector<core::SimCommand> out;
  // Four is the maximum: the controls plus three optional actions.
  out.reserve(4);
  fill_commands_for_input(controls, out);
  return out;
}

std::optional<protocol::AircraftSnapshot> read_back_ownship(const core::SimWorld& world,
                                                            const protocol::AircraftSnapshot& identity,
                                                            std::int32_t ground_mm) {
  const core::SimAircraft* a = core::find_aircraft(world, kOwnshipSimId);
  if (a == nullptr) return std::nullopt;
  protocol::AircraftSnapshot out;
  // These fields are copied from `identity` and not from the world. That includes the clearance
  // and the contact probes, which keep the values of the passed record however far the simulated
  // aircraft has moved.
  out.aircraft_id = identity.aircraft_id;
  out.pilot_id = identity.pilot_id;
  out.aircraft_profile_id = identity.aircraft_profile_id;
  out.aircraft_type = identity.aircraft_type;
  out.is_spawned = identity.is_spawned;
  out.status.damage_present = identity.status.damage_present;
  out.ground_contact_probe_mask = identity.ground_contact_probe_mask;
  out.height_above_ground_mm = identity.height_above_ground_mm;
  out.applied_input_seq = identity.applied_input_seq;

  // `ground_mm` must be the value returned with this world. With ground 1,200,000, a simulated z
  // of 48,000 reads back as 1,248,000, and a sum beyond the i32 range saturates.
  out.position = {a->position.x, a->position.y, core::sat_add32(a->position.z, ground_mm)};
  out.orientation = protocol::AircraftOrientationBasis{fixed_vec(a->orientation.right),
                                                       fixed_vec(a->orientation.forward), fixed_vec(a->orientation.up)};
  // The simulation calls the third angle heading and the record calls it yaw; placing makes the
  // same pairing.
  out.attitude = {a->attitude.pitch, a->attitude.roll, a->attitude.heading};
  out.linear_velocity = fixed_vec(a->velocity);
  out.angular_velocity = {a->rates.pitch, a->rates.roll, a->rates.yaw};
  out.controls = {a->controls.pitch, a->controls.roll, a->controls.yaw, a->controls.throttle};
  out.primary_fire_count = a->primary_fire_count;
  out.secondary_release_count = a->secondary_release_count;
  out.fuel_remaining_milli = a->fuel_remaining_milli;
  out.primary_ammo_remaining = a->primary_ammo_remaining;
  out.bombs_remaining = a->bombs_remaining;
  out.ignition_on = a->ignition_on != 0;
  out.engine_spool_power_milli = a->engine_spool_power_milli;
  out.status.fatal = a->fatal != 0;
  out.status.crashed = a->crashed != 0;
  out.status.smoke_present = a->damage_level != 0;
  out.status.trigger_active = a->controls.fire_primary != 0;
  return out;
}

}  // namespace tavu::presentation
