#pragma once
// Pure pose functions of the ownship smoother: the soft cap on how far a pose
// is carried ahead, orientation bases in doubles, rotation by angular rates
// and straight-line extrapolation of a record. Integer units in and out
// (mm, mdeg, basis vectors scaled by 1,000,000); doubles inside. Nothing here
// allocates or keeps state.
#include <cstdint>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/state_values.h"

namespace tavu::presentation {

// Lengths at or below this count as zero.
inline constexpr double kPoseEpsilon = 2.220446049250313e-16;

struct RealVec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend bool operator==(const RealVec3&, const RealVec3&) = default;
};

struct RealBasis {
  RealVec3 right;
  RealVec3 forward;
  RealVec3 up;

  friend bool operator==(const RealBasis&, const RealBasis&) = default;
};

// Leads up to 33 ms pass unchanged; longer ones bend smoothly towards 50 ms
// without reaching it (at most 49,999,999 ns).
Duration soft_cap_lead(Duration lead);

// Forward first, then up made orthogonal to it, then right = forward x up;
// each degenerate vector falls back to a fixed axis.
RealBasis orthonormalize_basis(const RealBasis& basis);

// Pitch, roll and yaw of the basis, in milli-degrees.
protocol::AttitudeMdeg attitude_from_basis(const protocol::AircraftOrientationBasis& basis);

// Rodrigues' rotation (right-handed) of three vectors about the axis; a
// zero-length axis counts as x.
RealBasis rotate_vectors_about_axis(const RealBasis& vectors, const RealVec3& axis, double angle_radians);

// One rotation by the rates over dt seconds: pitch about right, then yaw about
// up, then roll about forward (all three axes as they were before the step).
protocol::AircraftOrientationBasis rotate_basis_step(const protocol::AircraftOrientationBasis& basis,
                                                     const protocol::AngularVelocityMdegPerSec& rates, double dt);

// Rotates by the rates over `lead_ns`: one step below a tick, otherwise 1 ms
// steps and a final step for the rest, so a long lead follows the turning
// axes. `steps_taken`, when given, receives the number of steps.
protocol::AircraftOrientationBasis advance_basis_by_rates(const protocol::AircraftOrientationBasis& basis,
                                                          const protocol::AngularVelocityMdegPerSec& rates,
                                                          std::uint32_t lead_ns, std::uint32_t* steps_taken = nullptr);

// Position and attitude carried forward by dt (whole microseconds) with the
// record's velocities; 128-bit products, truncating division, saturating
// sums, angles not wrapped. Everything else, the basis included, is copied.
protocol::AircraftSnapshot extrapolate_snapshot(const protocol::AircraftSnapshot& record, Duration dt);

}  // namespace tavu::presentation
