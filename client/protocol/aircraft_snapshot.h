// The complete replicated state of one aircraft at one server tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/state_values.h"
#include "client/protocol/wire_rules.h"

namespace tavu::protocol {

// The wire text comes from the descriptor below, not from the enumerator names: "family_b" stands
// for FamilyB. A new family needs an entry in both places.
enum class AircraftFamily : std::uint8_t {
  Launch,
  FamilyB,
  FamilyC,
};

constexpr auto json_descriptor(json::For<AircraftFamily>) {
  using F = AircraftFamily;
  return json::unit_enum<F>({{"launch", F::Launch}, {"family_b", F::FamilyB}, {"family_c", F::FamilyC}});
}

// The control positions the server applies to an aircraft.
struct AircraftControlState {
  // The three axes are signed so they can deflect either way from zero; the throttle is unsigned
  // and cannot go below it.
  std::int16_t pitch = 0;
  std::int16_t roll = 0;
  std::int16_t yaw = 0;
  std::uint16_t throttle = 0;

  friend bool operator==(const AircraftControlState&, const AircraftControlState&) = default;
};

constexpr auto json_descriptor(json::For<AircraftControlState>) {
  using R = AircraftControlState;
  return json::record<R>("AircraftControlState", json::required("pitch", &R::pitch), json::required("roll", &R::roll),
                         json::required("yaw", &R::yaw), json::required("throttle", &R::throttle));
}

// The same five flags, in the same order, as the status byte of a movement record.
struct AircraftStatusBits {
  bool fatal = false;
  bool crashed = false;
  bool smoke_present = false;
  bool trigger_active = false;
  bool damage_present = false;

  friend bool operator==(const AircraftStatusBits&, const AircraftStatusBits&) = default;
};

constexpr auto json_descriptor(json::For<AircraftStatusBits>) {
  using R = AircraftStatusBits;
  // The first four flags must be in the document, while a status without damage_present is
  // accepted and reads as undamaged.
  return json::record<R>("AircraftStatusBits", json::required("fatal", &R::fatal),
                         json::required("crashed", &R::crashed), json::required("smoke_present", &R::smoke_present),
                         json::required("trigger_active", &R::trigger_active),
                         json::defaulted("damage_present", &R::damage_present));
}

// Ground-contact probe bits of `ground_contact_probe_mask`.
inline constexpr std::uint8_t kProbeForwardRight = 1;
inline constexpr std::uint8_t kProbeForwardLeft = 2;
// Each probe has its own bit, so contacts combine: forward right and aft give 1 + 4 = 5, and all
// three give 7. Test a probe with a bitwise and, not by comparing the whole mask.
inline constexpr std::uint8_t kProbeAft = 4;

// The replicated state of one aircraft at one server tick; members in wire
// (positional) order. Defaulted members start at their wire defaults.
struct AircraftSnapshot {
  std::string aircraft_id;
  std::string pilot_id;
  AircraftFamily aircraft_type = AircraftFamily::Launch;
  // A snapshot built in code starts with this constant, while the descriptor supplies
  // default_aircraft_profile_id for a missing member. The two have to agree, or a built snapshot
  // and a read one would differ.
  std::string aircraft_profile_id{kDefaultAircraftProfileId};
  bool is_spawned = false;
  FixedVec3 position;
  // Being empty is a normal state: a snapshot read without this member, or one carried forward by
  // extrapolate_sample, has only its attitude to go by. Check before dereferencing.
  std::optional<AircraftOrientationBasis> orientation;
  AttitudeMdeg attitude;
  FixedVec3 linear_velocity;
  AngularVelocityMdegPerSec angular_velocity;
  AircraftControlState controls;
  std::int32_t height_above_ground_mm = 0;
  std::uint8_t ground_contact_probe_mask = 0;
  AircraftStatusBits status;
  std::uint32_t primary_fire_count = 0;
  // Defaulted on the wire, so 0 can mean that the member was left out as well as that no rounds
  // remain. The same holds for the fuel and bomb figures below.
  std::uint16_t primary_ammo_remaining = 0;
  std::uint32_t secondary_release_count = 0;
  std::int32_t fuel_remaining_milli = 0;
  std::uint8_t bombs_remaining = 0;
  bool ignition_on = false;
  std::int32_t engine_spool_power_milli = 0;
  // Empty means that no sequence number was given, which is not the same as sequence 0.
  std::optional<std::uint32_t> applied_input_seq;

  // Compares each member, optionals included: two snapshots with the same attitude are unequal if
  // just one of them carries an orientation basis.
  friend bool operator==(const AircraftSnapshot&, const AircraftSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<AircraftSnapshot>) {
  using R = AircraftSnapshot;
  // The entries follow the member order of the struct because the wire form is positional. A
  // member added in the middle of one list must go to the same place in the other, and it shifts
  // the position of those after it.
  return json::record<R>(
      "AircraftSnapshot", json::required("aircraft_id", &R::aircraft_id), json::required("pilot_id", &R::pilot_id),
      json::required("aircraft_type", &R::aircraft_type),
      json::defaulted("aircraft_profile_id", &R::aircraft_profile_id, &default_aircraft_profile_id),
      json::required("is_spawned", &R::is_spawned), json::required("position", &R::position),
      json::defaulted("orientation", &R::orientation), json::required("attitude", &R::attitude),
      json::required("linear_velocity", &R::linear_velocity), json::required("angular_velocity", &R::angular_velocity),
      json::required("controls", &R::controls), json::required("height_above_ground_mm", &R::height_above_ground_mm),
      json::defaulted("ground_contact_probe_mask", &R::ground_contact_probe_mask), json::required("status", &R::status),
      json::required("primary_fire_count", &R::primary_fire_count),
      json::defaulted("primary_ammo_remaining", &R::primary_ammo_remaining),
      json::required("secondary_release_count", &R::secondary_release_count),
      json::defaulted("fuel_remaining_milli", &R::fuel_remaining_milli),
      json::defaulted("bombs_remaining", &R::bombs_remaining), json::defaulted("ignition_on", &R::ignition_on),
      json::defaulted("engine_spool_power_milli", &R::engine_spool_power_milli),
      json::defaulted("applied_input_seq", &R::applied_input_seq));
}

// Each declaration here is paired with a definition in aircraft_snapshot.cpp; a new type with a
// reader needs both lines.
TAVU_DECLARE_READERS(AircraftSnapshot, aircraft_snapshot)
TAVU_DECLARE_READERS(AircraftControlState, aircraft_control_state)
TAVU_DECLARE_READERS(AircraftStatusBits, aircraft_status_bits)
TAVU_DECLARE_READERS(AircraftFamily, aircraft_family)

}  // namespace tavu::protocol
