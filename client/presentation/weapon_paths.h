#pragma once
// Where another aircraft's rounds and bombs start: gun muzzles and the bomb
// release point of a presented or authoritative record.
#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/combat_signal.h"

namespace tavu::presentation {

// One batch of start points of one weapon of one aircraft, in firing order.
struct RemoteFireBatch {
  std::string aircraft_id;
  std::vector<protocol::FixedVec3> points;
  std::int32_t pitch_mdeg = 0;
  std::int32_t yaw_mdeg = 0;
  protocol::FixedVec3 velocity;
  std::uint32_t first_count = 0;
  protocol::WeaponSlot weapon = protocol::WeaponSlot::Primary;

  friend bool operator==(const RemoteFireBatch&, const RemoteFireBatch&) = default;
};
using ShotPathRecord = RemoteFireBatch;

// The gun muzzle of the record's aircraft for a shot number; the lowest bit
// of the number picks the side.
protocol::FixedVec3 weapon_mount_point(const protocol::AircraftSnapshot& aircraft, std::uint32_t shot_number);

// 700 mm below the aircraft along its own up axis.
protocol::FixedVec3 bomb_release_point(const protocol::AircraftSnapshot& aircraft);

// Pitch and yaw of the record's nose, milli-degrees.
struct AimAngles {
  std::int32_t pitch_mdeg = 0;
  std::int32_t yaw_mdeg = 0;
};
AimAngles aim_angles_mdeg(const protocol::AircraftSnapshot& aircraft);

// `count` start points (1 to 5) from shot number `first_count` on.
RemoteFireBatch build_aircraft_path_points(const protocol::AircraftSnapshot& aircraft, protocol::WeaponSlot weapon,
                                           std::uint32_t count, std::uint32_t first_count);

}  // namespace tavu::presentation
