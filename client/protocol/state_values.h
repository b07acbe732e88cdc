// The small value records the larger state records are built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// Three signed components; millimetres for positions, millimetres per second
// for velocities, millionths (1,000,000 = 1.0) inside an orientation basis.
struct FixedVec3 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const FixedVec3&, const FixedVec3&) = default;
};

constexpr auto json_descriptor(json::For<FixedVec3>) {
  using R = FixedVec3;
  return json::record<R>("FixedVec3", json::required("x", &R::x), json::required("y", &R::y),
                         json::required("z", &R::z));
}

// Angles in milli-degrees (360000 per turn), kept as received, never wrapped.
struct AttitudeMdeg {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t yaw = 0;

  friend bool operator==(const AttitudeMdeg&, const AttitudeMdeg&) = default;
};

constexpr auto json_descriptor(json::For<AttitudeMdeg>) {
  using R = AttitudeMdeg;
  return json::record<R>("AttitudeMdeg", json::required("pitch", &R::pitch), json::required("roll", &R::roll),
                         json::required("yaw", &R::yaw));
}

// Rates in milli-degrees per second about the same axes as AttitudeMdeg.
struct AngularVelocityMdegPerSec {
  std::int32_t pitch = 0;
  std::int32_t roll = 0;
  std::int32_t yaw = 0;

  friend bool operator==(const AngularVelocityMdegPerSec&, const AngularVelocityMdegPerSec&) = default;
};

constexpr auto json_descriptor(json::For<AngularVelocityMdegPerSec>) {
  using R = AngularVelocityMdegPerSec;
  return json::record<R>("AngularVelocityMdegPerSec", json::required("pitch", &R::pitch),
                         json::required("roll", &R::roll), json::required("yaw", &R::yaw));
}

// Body axes on the world axes, components in millionths; length and
// orthogonality are the sender's business.
struct AircraftOrientationBasis {
  FixedVec3 right;
  FixedVec3 forward;
  FixedVec3 up;

  friend bool operator==(const AircraftOrientationBasis&, const AircraftOrientationBasis&) = default;
};

constexpr auto json_descriptor(json::For<AircraftOrientationBasis>) {
  using R = AircraftOrientationBasis;
  return json::record<R>("AircraftOrientationBasis", json::required("right", &R::right),
                         json::required("forward", &R::forward), json::required("up", &R::up));
}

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

constexpr auto json_descriptor(json::For<StructuralSection>) {
  using S = StructuralSection;
  return json::unit_enum<S>({{"front", S::Front},
                             {"catastrophic_front", S::CatastrophicFront},
                             {"lower_front", S::LowerFront},
                             {"forward_guns", S::ForwardGuns},
                             {"right_wing", S::RightWing},
                             {"left_wing", S::LeftWing},
                             {"rudder", S::Rudder},
                             {"elevator", S::Elevator}});
}

// The type-level name of a section ("Front", "CatastrophicFront", ...), as
// diagnostics print it.
std::string_view structural_section_name(StructuralSection section);

TAVU_DECLARE_READERS(FixedVec3, fixed_vec3)
TAVU_DECLARE_READERS(std::optional<FixedVec3>, optional_fixed_vec3)
TAVU_DECLARE_READERS(AttitudeMdeg, attitude_mdeg)
TAVU_DECLARE_READERS(AngularVelocityMdegPerSec, angular_velocity_mdeg_per_sec)
TAVU_DECLARE_READERS(AircraftOrientationBasis, aircraft_orientation_basis)
json::Result<std::optional<AircraftOrientationBasis>> read_optional_aircraft_orientation_basis_json(json::Reader& r);
json::Result<std::optional<AircraftOrientationBasis>> read_optional_aircraft_orientation_basis_content(
    const json::Value& v);
TAVU_DECLARE_READERS(StructuralSection, structural_section)
TAVU_DECLARE_READERS(std::vector<StructuralSection>, structural_section_list)

}  // namespace tavu::protocol
