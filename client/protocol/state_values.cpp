/*
 * Defines the readers for vectors, angles, orientation bases and structural sections, with extra
 * ones for optional values and for a list of sections. It also names the sections for diagnostics.
 */
#include "client/protocol/state_values.h"

#include "support/json/read.h"

namespace tavu::protocol {

std::string_view structural_section_name(StructuralSection section) {
  // Without a default label, a compiler can warn when a new section has no case.
  switch (section) {
    case StructuralSection::Front: return "Front";
    case StructuralSection::CatastrophicFront: return "CatastrophicFront";
    case StructuralSection::LowerFront: return "LowerFront";
    case StructuralSection::ForwardGuns: return "ForwardGuns";
    case StructuralSection::RightWing: return "RightWing";
    case StructuralSection::LeftWing: return "LeftWing";
    case StructuralSection::Rudder: return "Rudder";
    case StructuralSection::Elevator: return "Elevator";
  }
  // Reached only by a value outside the enumerators, for instance from a cast; it is then named
  // like Front.
  return "Front";
}

TAVU_DEFINE_READERS(FixedVec3, fixed_vec3)
TAVU_DEFINE_READERS(std::optional<FixedVec3>, optional_fixed_vec3)
TAVU_DEFINE_READERS(AttitudeMdeg, attitude_mdeg)
TAVU_DEFINE_READERS(AngularVelocityMdegPerSec, angular_velocity_mdeg_per_sec)
TAVU_DEFINE_READERS(AircraftOrientationBasis, aircraft_orientation_basis)
TAVU_DEFINE_READERS(std::optional<AircraftOrientationBasis>, optional_aircraft_orientation_basis)
TAVU_DEFINE_READERS(StructuralSection, structural_section)
TAVU_DEFINE_READERS(std::vector<StructuralSection>, structural_section_list)

}  // namespace tavu::protocol
