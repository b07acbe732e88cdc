/*
 * Checks how an aircraft snapshot yields its right, forward and up axes. Without a stored
 * orientation they are computed from pitch, roll and yaw in thousandths of a degree; with one, the
 * stored axes are returned as they are. The forward-only function must agree with the full basis
 * in both cases.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client/protocol/orientation_basis.h"

namespace {

using namespace tavu::protocol;

AircraftSnapshot with_attitude(std::int32_t pitch, std::int32_t roll, std::int32_t yaw) {
  AircraftSnapshot a;
  a.attitude = {pitch, roll, yaw};
  return a;
}

TEST(MessagesOrientationBasis, ComputedFromAttitude) {
  struct Case {
    AttitudeMdeg attitude;
    AircraftOrientationBasis basis;  // right, forward, up
  };
  // 90000 is 90 degrees and 1000000 is 1.0. In the last row forward is (cos 45 * cos 60, cos 45 *
  // sin 60, sin 45), or 0.353553, 0.612372, 0.707107. The comparison is exact, so a change in
  // rounding that moves a last digit fails.
  const std::vector<Case> cases = {
      {{0, 0, 0}, {{0, -1000000, 0}, {1000000, 0, 0}, {0, 0, 1000000}}},
      {{90000, 0, 0}, {{0, -1000000, 0}, {0, 0, 1000000}, {-1000000, 0, 0}}},
      {{0, 90000, 0}, {{0, 0, -1000000}, {1000000, 0, 0}, {0, -1000000, 0}}},
      {{0, 0, 90000}, {{1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}}},
      {{0, 0, -90000}, {{-1000000, 0, 0}, {0, -1000000, 0}, {0, 0, 1000000}}},
      {{45000, 30000, 60000}, {{926776, -126826, -353552}, {353553, 612372, 707107}, {126826, -780330, 612372}}},
  };
  for (const auto& c : cases) {
    const AircraftSnapshot a = with_attitude(c.attitude.pitch, c.attitude.roll, c.attitude.yaw);
    EXPECT_EQ(orientation_basis_from_attitude(a), c.basis)
        << c.attitude.pitch << " " << c.attitude.roll << " " << c.attitude.yaw;
    EXPECT_EQ(forward_vector_from_attitude(a), c.basis.forward);
  }
}

TEST(MessagesOrientationBasis, StoredBasisWinsWhateverItHolds) {
  AircraftSnapshot a = with_attitude(45000, 30000, 60000);
  // These axes are neither unit length nor perpendicular, so any normalizing or recomputing would
  // show. The minimum is written as a subtraction because 2147483648 does not fit an int.
  const AircraftOrientationBasis stored{{1, 2, 3}, {-2147483647 - 1, 2147483647, 0}, {7, 0, -7}};
  a.orientation = stored;
  EXPECT_EQ(orientation_basis_from_attitude(a), stored);
  EXPECT_EQ(forward_vector_from_attitude(a), stored.forward);
}

TEST(MessagesOrientationBasis, ExtremeAnglesStayUnitLength) {
  // Angles far beyond a turn wrap through the trigonometry; no overflow.
  for (std::int32_t v : {2147483647, -2147483647 - 1, 360000, -720000}) {
    const auto b = orientation_basis_from_attitude(with_attitude(v, v, v));
    for (const FixedVec3& axis : {b.right, b.forward, b.up}) {
      // The products reach 1e12, beyond 32 bits, so they are formed as doubles.
      const double len2 = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
      // A unit axis has squared length 1e12; the tolerance of 1e7 allows a length error of about 5
      // in 1000000.
      EXPECT_NEAR(len2, 1e12, 1e7) << v;
    }
  }
}

}  // namespace
