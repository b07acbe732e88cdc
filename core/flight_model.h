#pragma once
// The flight model: engine, aerodynamic forces and moments, gravity, speed
// cap and rotation of one aircraft per tick.

#include <cstdint>
#include <vector>

#include "core/flight_profile.h"
#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

struct FlightForces {
  std::int64_t side = 0;
  std::int64_t forward = 0;
  std::int64_t up = 0;
  std::int64_t pitch_moment = 0;
  std::int64_t yaw_moment = 0;
  std::int64_t roll_moment = 0;
  friend bool operator==(const FlightForces&, const FlightForces&) = default;
};

// body_velocity: right, forward, up components (mm/s).
FlightForces flight_forces_step(const SimVec3& body_velocity, const SimAngularRates& rates, std::int32_t spool,
                                const SimControls& controls, std::uint8_t bombs, std::uint8_t probe_mask,
                                const FlightProfile& profile);

// Engine thrust added to the forward force: `spool_raw` is the new spool
// before its clamp, `spool` after it, `z` the aircraft's height.
std::int64_t engine_thrust(const FlightProfile& profile, std::int64_t spool_raw, std::int32_t spool, std::int32_t z);

// Mass used to turn forces into velocity changes.
std::int64_t aircraft_mass(const FlightProfile& profile, const SimAircraft& aircraft);

// Velocity change per tick from a force (already divided by 1e6) on mass m.
std::int32_t force_to_velocity_step(std::int64_t force, std::int64_t mass);

// Scales the velocity down to the profile's maximum speed.
void apply_speed_cap(SimVec3& velocity, std::int32_t max_speed);

// One flight step of an active, not crashed aircraft, ground contact
// included. `tick` is the world's tick at the start of the step.
void flight_step(SimAircraft& aircraft, const SimTerrain& terrain, std::uint8_t flight_tuning, std::uint64_t tick,
                 std::vector<SimEvent>& events);

}  // namespace tavu::core
