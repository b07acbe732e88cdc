#pragma once
// Flight profiles: the 65 constants of an aircraft type, in the two sets the
// world's flight-tuning byte chooses between ("standard" and tuned).
//
// Units as the simulation uses them (core/sim_units.h): mm, mm/s, milli-degrees,
// spool and fuel 0..100000; "per million" factors scale 1,000,000 to one.
// Forces are the flight model's force units and masses its mass units (see
// core/flight_model.cpp for how they become accelerations); aerodynamic
// coefficients multiply airflow units (17.678 mm/s each).

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavu::core {

inline constexpr std::size_t kFlightProfileSize = 65;
using FlightProfile = std::array<std::int32_t, kFlightProfileSize>;

// One slot of a flight profile. Slots marked "spare" are carried with the
// profile (peers keep the full table) and read by no step of the core.
enum FlightProfileIndex : std::size_t {
  // Engine, mass and speed.
  kProfThrust = 0,        // thrust per spool unit: forward force = spool * this / 1000
  kProfSpoolRate = 1,     // most the spool moves toward its target in one tick (spool units)
  kProfEmptyMass = 2,     // empty mass (mass units of 1000 fuel units; at least 1 is used)
  kProfBombMass = 3,      // mass added per bomb carried (mass units)
  kProfMaxSpeed = 4,      // speed cap on the velocity's length (mm/s)
  kProfSpare5 = 5,        // spare
  kProfSpare6 = 6,        // spare
  kProfSpare7 = 7,        // spare
  kProfSpare8 = 8,        // spare
  kProfSpare9 = 9,        // spare
  kProfSpare10 = 10,      // spare
  kProfSpare11 = 11,      // spare
  kProfSpare12 = 12,      // spare
  kProfSpare13 = 13,      // spare
  kProfSpare14 = 14,      // spare
  kProfSpare15 = 15,      // spare
  kProfSpare16 = 16,      // spare
  kProfInitialFuel = 17,  // fuel at spawn (fuel units, 100000 full); read from the undamaged profile
  kProfFuelBurn = 18,     // fuel burnt per tick at full throttle, thousandths of a unit; undamaged profile

  // Ground handling.
  kProfLowHeight = 19,         // below this height above ground the aircraft is low and gear contact runs (mm)
  kProfContacts = 20,          // first of three contact points, each right, up, forward (mm, body frame)
  kProfRightGearRight = 20,    // right main gear: right offset (mm)
  kProfRightGearUp = 21,       // right main gear: up offset (mm)
  kProfRightGearForward = 22,  // right main gear: forward offset (mm)
  kProfLeftGearRight = 23,     // left main gear: right offset (mm)
  kProfLeftGearUp = 24,        // left main gear: up offset (mm)
  kProfLeftGearForward = 25,   // left main gear: forward offset (mm)
  kProfTailWheelRight = 26,    // tail wheel: right offset (mm)
  kProfTailWheelUp = 27,       // tail wheel: up offset (mm)
  kProfTailWheelForward = 28,  // tail wheel: forward offset (mm)
  kProfGearSpring = 29,        // gear spring: force per mm of compression (stiffer past 20, 60 and 120 mm)
  kProfGearDamping = 30,       // gear damping rate: force per mm/s of sink speed
  kProfGearMaxForce = 31,      // most force one gear contact pushes with
  kProfHardLanding = 32,       // a new contact at or above this force is a hard landing
  kProfFrictionSlow = 33,      // ground friction force on each horizontal axis below the friction speed
  kProfFrictionFast = 34,      // ground friction force at or above the friction speed (50 times with broken gear)
  kProfFrictionSpeed = 35,     // |vx| + |vy| where friction changes from slow to fast (mm/s)
  kProfStopSpeed = 36,         // on the ground with the engine at rest, |vx| + |vy| + |vz| below this stops it (mm/s)
  kProfStopSpool = 37,         // spool below which the engine counts as at rest for that stop
  kProfGearDrop = 38,          // how far a main gear sinks once the gear is broken (gear part 3; mm)

  // Wings and control surfaces.
  kProfRightLift = 39,     // right wing lift per airflow unit of flow and angle
  kProfRightDrag = 40,     // right wing profile drag per airflow unit squared
  kProfLeftLift = 41,      // left wing lift per airflow unit of flow and angle
  kProfLeftDrag = 42,      // left wing profile drag per airflow unit squared
  kProfRudder = 43,        // rudder authority: side force per unit of tail flow and yaw command
  kProfElevator = 44,      // elevator authority: tail angle (airflow units) per unit of pitch command
  kProfPitchTrim = 45,     // trim: tail angle (airflow units) added to the elevator's
  kProfGroundTrim = 46,    // trim added on the ground under power, times min(throttle, 255) / 255
  kProfPitchInertia = 47,  // pitch inertia: pitch moment per rad/s^2 of pitch acceleration
  kProfYawInertia = 48,    // yaw inertia: yaw moment per rad/s^2 of yaw acceleration
  kProfRollInertia = 49,   // roll inertia: roll moment per rad/s^2 of roll acceleration

  // Control authority and drag of the tuned sets (0 in "standard": full authority, no extra drag).
  kProfFadeSpeed = 50,       // above this forward speed authority fades as fade speed / speed (mm/s; 0 off)
  kProfLeastAuthority = 51,  // floor of the faded authority (per million; at most 1,000,000)
  kProfRampSpeed = 52,       // authority ramps up from rest to full by this forward speed (mm/s; 0 off)
  kProfRestAuthority = 53,   // authority at rest, the start of the ramp (per million)
  kProfActivityDrag = 54,    // drag per airflow unit squared from stick activity and rotation
  kProfSlowPitchDrag = 55,   // drag and sink from pitch control below the ramp speed
  kProfSpare56 = 56,         // spare (holds the wing lift again)
  kProfInducedDrag = 57,     // wing drag per unit of |angle| times flow
  kProfWingDamping = 58,     // wing force against vertical flow, per its square
  kProfSpare59 = 59,         // spare (holds the wing drag again)
  kProfParasiteDrag = 60,    // body drag per airflow unit squared; each bomb adds a tenth
  kProfFin = 61,             // fin force against sideslip, per its square
  kProfTailplane = 62,       // tailplane force against vertical tail flow, per its square
  kProfDihedral = 63,        // roll lift per airflow unit of sideslip (per million)
  kProfAileron = 64,         // aileron authority: wing angle (airflow units) per 1e12 of roll command
};
static_assert(kProfAileron + 1 == kFlightProfileSize, "every slot of the profile has a name");

// The built-in base profile of a type byte (0, 1, any other) and tuning byte
// (0 "standard", any other the tuned set).
const FlightProfile& base_flight_profile(std::uint8_t aircraft_type, std::uint8_t flight_tuning);

}  // namespace tavu::core
