// The pose functions of the ownship smoother: the soft lead cap, angles
// between bases, bases and attitudes, rotation by rates and extrapolation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/presentation/attitude_math.h"
#include "client/presentation/ownship_pose_math.h"
#include "client/protocol/orientation_basis.h"

namespace tavu::presentation {
namespace {

using protocol::AircraftOrientationBasis;
using protocol::AircraftSnapshot;
using protocol::FixedVec3;

// Axes in the order right, forward, up, in millionths: the nose points along +x, the right wing
// along -y and up along +z.
constexpr AircraftOrientationBasis kIdentity{{0, -1'000'000, 0}, {1'000'000, 0, 0}, {0, 0, 1'000'000}};

// Up to 33 ms a lead passes unchanged. Beyond that the expected values follow 33 + 17 * (1 -
// e^(-(lead - 33) / 17)) ms: for 40 ms the exponent is -0.412, the bracket 0.3375 and the result
// 38.738 ms. Even an hour stays one nanosecond short of 50 ms.
TEST(PoseMath, SoftCapLeadPassesShortLeadsAndBendsLongOnesBelowFiftyMilliseconds) {
  struct Case {
    std::int64_t lead_ns;
    std::int64_t capped_ns;
  };
  for (const Case c : {Case{0, 0}, Case{16'666'666, 16'666'666}, Case{33'000'000, 33'000'000},
                       Case{40'000'000, 38'737'838}, Case{66'000'000, 47'559'905}, Case{100'000'000, 49'669'769},
                       Case{1'000'000'000, 49'999'999}, Case{3'600'000'000'000, 49'999'999}}) {
    EXPECT_EQ(soft_cap_lead(Duration{c.lead_ns}).count(), c.capped_ns) << c.lead_ns;
  }
}

// The angle is taken for each axis pair and the largest one counts, so a turn about one axis is
// seen through the other two.
TEST(PoseMath, AttitudeDifferenceIsTheLargestAxisAngle) {
  EXPECT_EQ(attitude_difference_mdeg(kIdentity, kIdentity), 0u);
  // Rolled 90 degrees: right and up turn by 90, forward stays.
  const AircraftOrientationBasis rolled{{0, 0, -1'000'000}, {1'000'000, 0, 0}, {0, -1'000'000, 0}};
  EXPECT_EQ(attitude_difference_mdeg(kIdentity, rolled), 90'000u);
  // Half a turn about the up axis: right and forward each differ by 180 degrees, up by none.
  const AircraftOrientationBasis reversed{{0, 1'000'000, 0}, {-1'000'000, 0, 0}, {0, 0, 1'000'000}};
  EXPECT_EQ(attitude_difference_mdeg(kIdentity, reversed), 180'000u);
  // A zero-length axis counts 0.
  const AircraftOrientationBasis no_right{{0, 0, 0}, {1'000'000, 0, 0}, {0, 0, 1'000'000}};
  EXPECT_EQ(attitude_difference_mdeg(kIdentity, no_right), 0u);
}

// The record basis is stored in whole millionths, so the way back is not exact and gets a
// tolerance of 2 millidegrees. The attitudes mix signs and include roll and yaw beyond 90 degrees,
// where an inverse that ignores the quadrant would fail.
TEST(PoseMath, AttitudeFromBasisInvertsTheRecordBasis) {
  EXPECT_EQ(attitude_from_basis(kIdentity), (protocol::AttitudeMdeg{0, 0, 0}));
  for (const protocol::AttitudeMdeg at :
       {protocol::AttitudeMdeg{10'000, 20'000, 30'000}, protocol::AttitudeMdeg{-45'000, 120'000, -170'000},
        protocol::AttitudeMdeg{5'000, -60'000, 90'000}}) {
    AircraftSnapshot record;
    record.attitude = at;
    // The basis function takes a whole snapshot; only its attitude is set here.
    const auto back = attitude_from_basis(protocol::orientation_basis_from_attitude(record));
    EXPECT_NEAR(back.pitch, at.pitch, 2) << at.pitch << " " << at.roll << " " << at.yaw;
    EXPECT_NEAR(back.roll, at.roll, 2);
    EXPECT_NEAR(back.yaw, at.yaw, 2);
  }
}

// Forward is kept and scaled to length one, up loses its part along forward, and right is rebuilt
// from the two, which is why the zero right vectors in the input do no harm.
TEST(PoseMath, OrthonormalizeFallsBackToFixedAxes) {
  struct Case {
    const char* name;
    RealBasis in;
    RealBasis out;
  };
  const RealBasis identity{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  // When up has nothing left beside forward, z takes its place. With forward itself along z that
  // would fail again, so y is used, and right becomes forward cross up, (-1, 0, 0). In the last
  // case (1, 0, 1) minus its x part leaves (0, 0, 1).
  const Case cases[] = {
      {"all zero", {}, identity},
      {"up along forward", {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}}, identity},
      {"forward straight up, up along it", {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {"skewed up is made orthogonal", {{0, -1, 0}, {1, 0, 0}, {1, 0, 1}}, identity},
  };
  for (const Case& c : cases) {
    const RealBasis b = orthonormalize_basis(c.in);
    for (const auto& [got, want] :
         {std::pair{b.right, c.out.right}, std::pair{b.forward, c.out.forward}, std::pair{b.up, c.out.up}}) {
      EXPECT_NEAR(got.x, want.x, 1e-12) << c.name;
      EXPECT_NEAR(got.y, want.y, 1e-12) << c.name;
      EXPECT_NEAR(got.z, want.z, 1e-12) << c.name;
    }
  }
  // A zero axis rotates about x.
  const RealBasis turned = rotate_vectors_about_axis({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {}, std::acos(-1.0) / 2);
  // A quarter turn about x carries +y to +z.
  EXPECT_NEAR(turned.up.z, 1.0, 1e-12);
}

TEST(PoseMath, AdvanceBasisTakesOneStepBelowATickAndMillisecondStepsAbove) {
  const protocol::AngularVelocityMdegPerSec yaw{0, 0, 90'000};
  // Starts at a value no call below produces, so a count of 0 shows that the function wrote it.
  std::uint32_t steps = 99;
  // With no time or no rates the basis is returned as given, with no step and so no rounding.
  EXPECT_EQ(advance_basis_by_rates(kIdentity, yaw, 0, &steps), kIdentity);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(advance_basis_by_rates(kIdentity, {}, 16'666'666, &steps), kIdentity);
  EXPECT_EQ(steps, 0u);
  advance_basis_by_rates(kIdentity, yaw, 16'666'666, &steps);
  EXPECT_EQ(steps, 1u);
  // One nanosecond more than the single-step limit switches to millisecond steps.
  advance_basis_by_rates(kIdentity, yaw, 16'666'667, &steps);
  EXPECT_EQ(steps, 17u);  // 16 of 1 ms and the 0.666667 ms rest
  advance_basis_by_rates(kIdentity, yaw, 16'000'000 + 17'000'000, &steps);
  EXPECT_EQ(steps, 33u);  // no rest step

  // 90 degrees per second of yaw for one second turns the nose to +y.
  const auto turned = advance_basis_by_rates(kIdentity, yaw, 1'000'000'000, &steps);
  EXPECT_EQ(steps, 1000u);
  const auto at = attitude_from_basis(turned);
  // A thousand steps of 0.09 degrees each add up small errors, hence the 5 millidegrees of slack.
  EXPECT_NEAR(at.yaw, 90'000, 5);
  EXPECT_NEAR(at.pitch, 0, 5);
  EXPECT_NEAR(at.roll, 0, 5);
}

TEST(PoseMath, ExtrapolateSnapshotMovesByWholeMicrosecondsAndSaturates) {
  AircraftSnapshot r;
  r.position = {1000, -2000, 3000};
  r.linear_velocity = {1000, -4000, 0};
  r.attitude = {0, 179'000, 0};
  r.angular_velocity = {0, 2000, -3};
  r.orientation = kIdentity;

  EXPECT_EQ(extrapolate_snapshot(r, Duration{0}), r);
  // 999 ns hold no whole microsecond, so the record must come back equal in every field.
  EXPECT_EQ(extrapolate_snapshot(r, Duration{999}), r);  // below a microsecond

  // The last 999 ns are dropped, leaving exactly 1.5 s: x goes from 1000 to 1000 + 1.5 * 1000 =
  // 2500 and y from -2000 to -2000 - 1.5 * 4000 = -8000.
  const AircraftSnapshot moved = extrapolate_snapshot(r, Duration{1'500'000'999});
  EXPECT_EQ(moved.position, (FixedVec3{2500, -8000, 3000}));
  EXPECT_EQ(moved.attitude, (protocol::AttitudeMdeg{0, 182'000, -4}));  // not wrapped; -4.5 truncates to -4
  // The basis is carried over unturned even though the attitude angles have moved.
  EXPECT_EQ(moved.orientation, r.orientation);

  AircraftSnapshot edge = r;
  edge.position = {std::numeric_limits<std::int32_t>::max() - 10, std::numeric_limits<std::int32_t>::min() + 10, 0};
  edge.linear_velocity = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 0};
  edge.attitude = {std::numeric_limits<std::int32_t>::max(), 0, 0};
  edge.angular_velocity = {1, 0, 0};
  // An hour is 3'600'000'000 microseconds; times the largest velocity that is about 7.7e18, which
  // still fits a signed 64-bit integer, while the resulting position is far outside 32 bits and
  // must stop at the limit instead of wrapping.
  const AircraftSnapshot far = extrapolate_snapshot(edge, Duration{3'600'000'000'000});
  EXPECT_EQ(far.position.x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(far.position.y, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(far.attitude.pitch, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace tavu::presentation
