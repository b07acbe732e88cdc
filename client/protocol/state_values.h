#pragma once

#include <cstdint>

namespace tavu::protocol {

// Three signed components; millimetres for positions, millimetres per second
// for velocities, millionths (1,000,000 = 1.0) inside an orientation basis.
struct FixedVec3 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const FixedVec3&, const FixedVec3&) = default;
};

// Angles in milli-degrees (360000 per turn), kept as received, never wrapped.
struct AttitudeMdeg {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t yaw = 0;

  friend bool operator==(const AttitudeMdeg&, const AttitudeMdeg&) = default;
};

// Rates in milli-degrees per second about the same axes as AttitudeMdeg.
struct AngularVelocityMdegPerSec {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t yaw = 0;

  friend bool operator==(const AngularVelocityMdegPerSec&, const AngularVelocityMdegPerSec&) = default;
};

// Body axes on the world axes, components in millionths.
struct AircraftOrientationBasis {
  FixedVec3 right;
  FixedVec3 forward;
  FixedVec3 up;

  friend bool operator==(const AircraftOrientationBasis&, const AircraftOrientationBasis&) = default;
};

// One structural part of an aircraft that a strike affected, in wire order.
enum class StructuralSection : std::uint8_t {
  Front,
  CatastrophicFront,
  LowerFront,
  ForwardGuns,
  RightWing,
  LeftWing,
  Rudder,
  Elevator,
};

}  // namespace tavu::protocol
