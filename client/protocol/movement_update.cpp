/*
 * Turns the compact movement payload back into the client's full records. Value records that
 * travel as bare arrays are read into plain std::array shapes first and then copied member by
 * member. Once a movement record is read, apply_movement_members lays it over an existing
 * snapshot, unpacking the status byte and the short control keys on the way.
 */
#include "client/protocol/movement_update.h"

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol {

namespace detail {
namespace {

// Only the orientation basis reads as three rows of three; any other V falls back to a single
// triple, so a value record of another shape would need its own case here.
template <class V>
using BareShape = std::conditional_t<std::is_same_v<V, AircraftOrientationBasis>,
                                     std::array<std::array<std::int32_t, 3>, 3>, std::array<std::int32_t, 3>>;

FixedVec3 vec_of(const std::array<std::int32_t, 3>& a) { return {a[0], a[1], a[2]}; }

template <class V>
BareArray<V> make_bare(const BareShape<V>& a) {
  if constexpr (std::is_same_v<V, AircraftOrientationBasis>) {
    return {{vec_of(a[0]), vec_of(a[1]), vec_of(a[2])}};
  } else {
    // The outer braces fill BareArray, the inner ones its V base. Values land in V's declaration
    // order, so [1, 2, 3] puts 1 in the first member.
    return {{a[0], a[1], a[2]}};
  }
}

}  // namespace

template <class V>
json::Result<BareArray<V>> read_bare_direct(json::Reader& r) {
  auto a = json::read_json<BareShape<V>>(r);
  if (!a) return support::forward_error(a);
  return make_bare<V>(*a);
}

template <class V>
json::Result<BareArray<V>> read_bare_buffered(const json::Value& v) {
  auto a = json::read_content<BareShape<V>>(v);
  if (!a) return support::forward_error(a);
  return make_bare<V>(*a);
}

// The template bodies are visible only in this file, so a value record that travels bare needs
// both instantiations here or its users fail to link.
template json::Result<BareArray<FixedVec3>> read_bare_direct<FixedVec3>(json::Reader&);
template json::Result<BareArray<FixedVec3>> read_bare_buffered<FixedVec3>(const json::Value&);
template json::Result<BareArray<AircraftOrientationBasis>> read_bare_direct<AircraftOrientationBasis>(json::Reader&);
template json::Result<BareArray<AircraftOrientationBasis>> read_bare_buffered<AircraftOrientationBasis>(
    const json::Value&);
template json::Result<BareArray<AttitudeMdeg>> read_bare_direct<AttitudeMdeg>(json::Reader&);
template json::Result<BareArray<AttitudeMdeg>> read_bare_buffered<AttitudeMdeg>(const json::Value&);
template json::Result<BareArray<AngularVelocityMdegPerSec>> read_bare_direct<AngularVelocityMdegPerSec>(json::Reader&);
template json::Result<BareArray<AngularVelocityMdegPerSec>> read_bare_buffered<AngularVelocityMdegPerSec>(
    const json::Value&);

}  // namespace detail

AircraftControlState to_aircraft_control_state(const CompactAircraftControlState& c) { return {c.p, c.r, c.y, c.t}; }

// The flags are filled by position, so this order must follow the members of AircraftStatusBits.
// For example, st = 18 (16 + 2) sets the crashed and damage flags only.
AircraftStatusBits status_bits_from_byte(std::uint8_t st) {
  return {(st & kStatusFatal) != 0, (st & kStatusCrashed) != 0, (st & kStatusSmokePresent) != 0,
          (st & kStatusTriggerActive) != 0, (st & kStatusDamagePresent) != 0};
}

void apply_movement_members(const AircraftMovementSnapshot& m, AircraftSnapshot& snapshot) {
  snapshot.aircraft_id = m.id;
  snapshot.position = m.p;
  // An old basis must not survive here: orientation_basis_from_attitude prefers a stored
  // orientation, so a leftover one would override the attitude assigned below.
  if (m.o)
    snapshot.orientation = *m.o;
  else
    snapshot.orientation.reset();
  snapshot.attitude = m.at;
  snapshot.linear_velocity = m.lv;
  snapshot.angular_velocity = m.av;
  snapshot.controls = to_aircraft_control_state(m.c);
  snapshot.height_above_ground_mm = m.h;
  snapshot.ground_contact_probe_mask = m.g;
  snapshot.status = status_bits_from_byte(m.st);
  snapshot.primary_fire_count = m.pf;
  snapshot.primary_ammo_remaining = m.pa;
  snapshot.secondary_release_count = m.sr;
  snapshot.fuel_remaining_milli = m.fu;
  snapshot.bombs_remaining = m.bo;
  snapshot.ignition_on = m.ig;
  snapshot.engine_spool_power_milli = m.ep;
  snapshot.applied_input_seq = m.iq;
}

TAVU_DEFINE_READERS(SessionMovementUpdate, session_movement_update)
TAVU_DEFINE_READERS(AircraftMovementSnapshot, aircraft_movement_snapshot)
TAVU_DEFINE_READERS(CompactAircraftControlState, compact_aircraft_control_state)

}  // namespace tavu::protocol
