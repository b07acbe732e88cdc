// Every part of the client takes an aircraft's axes from here, so that the
// session state, prediction and the 3D view agree to the unit.
#pragma once

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/state_values.h"

namespace tavu::protocol {

// The stored basis when the record carries one, else the basis computed from
// its attitude (components scaled by 1,000,000).
AircraftOrientationBasis orientation_basis_from_attitude(const AircraftSnapshot& aircraft);
// The forward vector of that basis.
FixedVec3 forward_vector_from_attitude(const AircraftSnapshot& aircraft);

}  // namespace tavu::protocol
