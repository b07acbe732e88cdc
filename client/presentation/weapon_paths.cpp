/*
 * Derives where an aircraft's fire starts and which way its nose points, from a single snapshot.
 * build_aircraft_path_points takes the aim and velocity once for the whole batch, then asks for
 * one start point per round, at the gun mount or the bomb release according to the slot. Nothing
 * here keeps state between calls, so the shot number is what sets one gun round apart from the
 * next.
 */
#include "client/presentation/weapon_paths.h"

#include <cmath>
#include <limits>

#include "client/protocol/orientation_basis.h"
#include "core/fixed_math.h"
#include "core/projectiles.h"

namespace tavu::presentation {
namespace {

core::SimVec3 sim(const protocol::FixedVec3& v) { return {v.x, v.y, v.z}; }
protocol::FixedVec3 fixed(const core::SimVec3& v) { return {v.x, v.y, v.z}; }

// Rounds to the nearest milli-degree, so pi / 2 gives 90000. The range checks come before the cast
// because converting an out-of-range double to an integer is undefined.
std::int32_t angle_mdeg(double radians) {
  const double v = std::round(radians * 57.29577951308232 * 1000.0);
  // NaN compares false with both limits below and would otherwise reach the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

protocol::FixedVec3 weapon_mount_point(const protocol::AircraftSnapshot& aircraft, std::uint32_t shot_number) {
  const auto b = protocol::orientation_basis_from_attitude(aircraft);
  return fixed(
      core::weapon_mount_offset(sim(aircraft.position), {sim(b.right), sim(b.forward), sim(b.up)}, shot_number));
}

protocol::FixedVec3 bomb_release_point(const protocol::AircraftSnapshot& aircraft) {
  const auto up = protocol::orientation_basis_from_attitude(aircraft).up;
  // Takes -700 millionths of an up-axis component: 1,000,000 gives -700. The product is formed in
  // 64 bits before dividing, and the division truncates toward zero, so a component of 1,000 gives
  // 0.
  const auto off = [](std::int32_t u) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u) * -700 / 1'000'000);
  };
  return {core::sat_add32(aircraft.position.x, off(up.x)), core::sat_add32(aircraft.position.y, off(up.y)),
          core::sat_add32(aircraft.position.z, off(up.z))};
}

AimAngles aim_angles_mdeg(const protocol::AircraftSnapshot& aircraft) {
  const auto f = protocol::forward_vector_from_attitude(aircraft);
  // Summed in 128 bits: two squares of 32-bit values can overflow 64.
  const __int128 xx = static_cast<__int128>(f.x) * f.x;
  const __int128 yy = static_cast<__int128>(f.y) * f.y;
  // The horizontal length is never negative, which keeps pitch within -90000 to 90000. A forward
  // vector of (0, 1000, 1000) gives length 1000, pitch 45000 and yaw 90000.
  const double horizontal = std::sqrt(static_cast<double>(xx + yy));
  return {angle_mdeg(std::atan2(static_cast<double>(f.z), horizontal)),
          angle_mdeg(std::atan2(static_cast<double>(f.y), static_cast<double>(f.x)))};
}

RemoteFireBatch build_aircraft_path_points(const protocol::AircraftSnapshot& aircraft, protocol::WeaponSlot weapon,
                                           std::uint32_t count, std::uint32_t first_count) {
  RemoteFireBatch batch;
  batch.aircraft_id = aircraft.aircraft_id;
  const AimAngles aim = aim_angles_mdeg(aircraft);
  batch.pitch_mdeg = aim.pitch_mdeg;
  batch.yaw_mdeg = aim.yaw_mdeg;
  batch.velocity = aircraft.linear_velocity;
  batch.first_count = first_count;
  batch.weapon = weapon;
  batch.points.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (weapon == protocol::WeaponSlot::Secondary) {
      // The release point depends on the snapshot alone, so the bombs of one batch share the same
      // point.
      batch.points.push_back(bomb_release_point(aircraft));
    } else {
      // Numbering continues from first_count, so the low bit alternates the side: first_count 7
      // with count 3 asks for shots 7, 8 and 9.
      batch.points.push_back(weapon_mount_point(aircraft, core::sat_add_u32(first_count, k)));
    }
  }
  return batch;
}

}  // namespace tavu::presentation
