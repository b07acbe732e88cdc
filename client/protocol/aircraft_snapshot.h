#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/state_values.h"

namespace tavu::protocol {

enum class AircraftFamily : std::uint8_t {
  Launch,
  FamilyB,
  FamilyC,
};

// The control positions the server applies to an aircraft.
struct AircraftControlState {
  std::int16_t pitch = 0;
  std::int16_t roll = 0;
  std::int16_t yaw = 0;
  std::uint16_t throttle = 0;

  friend bool operator==(const AircraftControlState&, const AircraftControlState&) = default;
};

struct AircraftStatusBits {
  bool fatal = false;
  bool crashed = false;
  bool smoke_present = false;
  bool trigger_active = false;
  bool damage_present = false;

  friend bool operator==(const AircraftStatusBits&, const AircraftStatusBits&) = default;
};

// The replicated state of one aircraft at one server tick; members in wire
// (positional) order. Defaulted members start at their wire defaults.
struct AircraftSnapshot {
  std::string aircraft_id;
  std::string pilot_id;
  AircraftFamily aircraft_type = AircraftFamily::Launch;
  std::string aircraft_profile_id = "aircraft/type_a";
  bool is_spawned = false;
  FixedVec3 position;
  std::optional<AircraftOrientationBasis> orientation;
  AttitudeMdeg attitude;
  FixedVec3 linear_velocity;
  AngularVelocityMdegPerSec angular_velocity;
  AircraftControlState controls;
  std::int32_t height_above_ground_mm = 0;
  std::uint8_t ground_contact_probe_mask = 0;
  AircraftStatusBits status;
  std::uint32_t primary_fire_count = 0;
  std::uint16_t primary_ammo_remaining = 0;
  std::uint32_t secondary_release_count = 0;
  std::int32_t fuel_remaining_milli = 0;
  std::uint8_t bombs_remaining = 0;
  bool ignition_on = false;
  std::int32_t engine_spool_power_milli = 0;
  std::optional<std::uint32_t> applied_input_seq;

  friend bool operator==(const AircraftSnapshot&, const AircraftSnapshot&) = default;
};

}  // namespace tavu::protocol
