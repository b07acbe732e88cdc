#pragma once
// Angles between orientation bases, shared by the ownship samples and the
// prediction.
#include <cstdint>

#include "client/protocol/state_values.h"

namespace tavu::presentation {

// The largest of the three angles between corresponding axis vectors of the
// two bases, in milli-degrees, rounded half away from zero and limited to
// 2147483647. An axis whose vectors are (near) zero length counts 0.
std::uint32_t attitude_difference_mdeg(const protocol::AircraftOrientationBasis& a,
                                       const protocol::AircraftOrientationBasis& b);

}  // namespace tavu::presentation
