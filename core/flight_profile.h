#pragma once
// Flight profiles: the 65 constants of an aircraft type, in the two sets the
// world's flight-tuning byte chooses between.

#include <array>
#include <cstdint>

namespace tavu::core {

using FlightProfile = std::array<std::int32_t, 65>;

// Indexes the simulation reads.
enum FlightProfileIndex : std::size_t {
  kProfThrust = 0,
  kProfSpoolRate = 1,
  kProfEmptyMass = 2,
  kProfBombMass = 3,
  kProfMaxSpeed = 4,
  kProfInitialFuel = 17,
  kProfFuelBurn = 18,
  kProfLowHeight = 19,
  kProfContacts = 20,  // three points of right, up, forward
  kProfGearSpring = 29,
  kProfGearDamping = 30,
  kProfGearMaxForce = 31,
  kProfHardLanding = 32,
  kProfFrictionSlow = 33,
  kProfFrictionFast = 34,
  kProfFrictionSpeed = 35,
  kProfStopSpeed = 36,
  kProfStopSpool = 37,
  kProfGearDrop = 38,
  kProfRightLift = 39,
  kProfRightDrag = 40,
  kProfLeftLift = 41,
  kProfLeftDrag = 42,
  kProfRudder = 43,
  kProfElevator = 44,
  kProfPitchTrim = 45,
  kProfGroundTrim = 46,
  kProfPitchInertia = 47,
  kProfYawInertia = 48,
  kProfRollInertia = 49,
  kProfFadeSpeed = 50,
  kProfLeastAuthority = 51,
  kProfRampSpeed = 52,
  kProfRestAuthority = 53,
  kProfActivityDrag = 54,
  kProfSlowPitchDrag = 55,
  kProfInducedDrag = 57,
  kProfWingDamping = 58,
  kProfParasiteDrag = 60,
  kProfFin = 61,
  kProfTailplane = 62,
  kProfDihedral = 63,
  kProfAileron = 64,
};

// The built-in base profile of a type byte (0, 1, any other) and tuning byte
// (0 "standard", any other the tuned set).
const FlightProfile& base_flight_profile(std::uint8_t aircraft_type, std::uint8_t flight_tuning);

}  // namespace tavu::core
