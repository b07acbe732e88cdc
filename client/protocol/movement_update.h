// The compact per-tick movement payload of the update lane: each aircraft's
// changing state under one- and two-letter keys, value records as bare
// integer arrays and the status flags packed into one byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/authoritative_event.h"
#include "client/protocol/state_values.h"
#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// A value record of three signed 32-bit integers (FixedVec3, AttitudeMdeg,
// AngularVelocityMdegPerSec) or an orientation basis (three such triples)
// travelling as a bare array: [x, y, z] or [[..], [..], [..]]. The keyed form
// is refused. It is the value record itself, so it assigns to one.
template <class V>
struct BareArray : V {
  friend bool operator==(const BareArray&, const BareArray&) = default;
};

namespace detail {

// Compiled once, in movement_update.cpp, for the four value records that
// travel bare (FixedVec3, AircraftOrientationBasis, AttitudeMdeg,
// AngularVelocityMdegPerSec), so the files that include this header do not
// need the reading engine.
template <class V>
json::Result<BareArray<V>> read_bare_direct(json::Reader& r);
template <class V>
json::Result<BareArray<V>> read_bare_buffered(const json::Value& v);

}  // namespace detail

template <class V>
constexpr auto json_descriptor(json::For<BareArray<V>>) {
  return json::custom<BareArray<V>>(&detail::read_bare_direct<V>, &detail::read_bare_buffered<V>);
}

// Control positions under the keys p, r, y, t (in that order: y before t),
// carrying pitch, roll, yaw and throttle of AircraftControlState.
struct CompactAircraftControlState {
  std::int16_t p = 0;
  std::int16_t r = 0;
  std::int16_t y = 0;
  std::uint16_t t = 0;

  friend bool operator==(const CompactAircraftControlState&, const CompactAircraftControlState&) = default;
};

constexpr auto json_descriptor(json::For<CompactAircraftControlState>) {
  using R = CompactAircraftControlState;
  return json::record<R>("CompactAircraftControlState", json::required("p", &R::p), json::required("r", &R::r),
                         json::required("y", &R::y), json::required("t", &R::t));
}

// The AircraftControlState the compact record carries.
AircraftControlState to_aircraft_control_state(const CompactAircraftControlState& c);

// Status byte bits, one per AircraftStatusBits flag; bits 5 to 7 carry nothing.
inline constexpr std::uint8_t kStatusFatal = 1U << 0U;
inline constexpr std::uint8_t kStatusCrashed = 1U << 1U;
inline constexpr std::uint8_t kStatusSmokePresent = 1U << 2U;
inline constexpr std::uint8_t kStatusTriggerActive = 1U << 3U;
inline constexpr std::uint8_t kStatusDamagePresent = 1U << 4U;

AircraftStatusBits status_bits_from_byte(std::uint8_t st);

// One aircraft's changing state: 18 of the 22 AircraftSnapshot members (all
// but pilot_id, aircraft_type, aircraft_profile_id and is_spawned), each
// member named by its key.
struct AircraftMovementSnapshot {
  std::string id;                                        // aircraft_id
  BareArray<FixedVec3> p;                                // position
  std::optional<BareArray<AircraftOrientationBasis>> o;  // orientation
  BareArray<AttitudeMdeg> at;                            // attitude
  BareArray<FixedVec3> lv;                               // linear_velocity
  BareArray<AngularVelocityMdegPerSec> av;               // angular_velocity
  CompactAircraftControlState c;                         // controls
  std::int32_t h = 0;                                    // height_above_ground_mm
  std::uint8_t g = 0;                                    // ground_contact_probe_mask
  std::uint8_t st = 0;                                   // status, packed (kept as read)
  std::uint32_t pf = 0;                                  // primary_fire_count
  std::uint16_t pa = 0;                                  // primary_ammo_remaining
  std::uint32_t sr = 0;                                  // secondary_release_count
  std::int32_t fu = 0;                                   // fuel_remaining_milli
  std::uint8_t bo = 0;                                   // bombs_remaining
  bool ig = false;                                       // ignition_on
  std::int32_t ep = 0;                                   // engine_spool_power_milli
  std::optional<std::uint32_t> iq;                       // applied_input_seq

  friend bool operator==(const AircraftMovementSnapshot&, const AircraftMovementSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<AircraftMovementSnapshot>) {
  using R = AircraftMovementSnapshot;
  return json::record<R>("AircraftMovementSnapshot", json::required("id", &R::id), json::required("p", &R::p),
                         json::defaulted("o", &R::o), json::required("at", &R::at), json::required("lv", &R::lv),
                         json::required("av", &R::av), json::required("c", &R::c), json::required("h", &R::h),
                         json::required("g", &R::g), json::required("st", &R::st), json::required("pf", &R::pf),
                         json::required("pa", &R::pa), json::required("sr", &R::sr), json::required("fu", &R::fu),
                         json::required("bo", &R::bo), json::required("ig", &R::ig), json::required("ep", &R::ep),
                         json::defaulted("iq", &R::iq));
}

// Overwrites the members of `snapshot` that the movement record carries (an
// absent `o` or `iq` makes that member none); the other four are kept.
void apply_movement_members(const AircraftMovementSnapshot& m, AircraftSnapshot& snapshot);

// The movement payload: s session id, t tick, a aircraft, e events.
struct SessionMovementUpdate {
  std::string s;
  std::uint32_t t = 0;
  std::vector<AircraftMovementSnapshot> a;
  std::vector<AuthoritativeEvent> e;

  friend bool operator==(const SessionMovementUpdate&, const SessionMovementUpdate&) = default;
};

constexpr auto json_descriptor(json::For<SessionMovementUpdate>) {
  using R = SessionMovementUpdate;
  return json::record<R>("SessionMovementUpdate", json::required("s", &R::s), json::required("t", &R::t),
                         json::required("a", &R::a), json::defaulted("e", &R::e));
}

TAVU_DECLARE_READERS(SessionMovementUpdate, session_movement_update)
TAVU_DECLARE_READERS(AircraftMovementSnapshot, aircraft_movement_snapshot)
TAVU_DECLARE_READERS(CompactAircraftControlState, compact_aircraft_control_state)

}  // namespace tavu::protocol
