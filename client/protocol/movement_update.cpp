#include "client/protocol/movement_update.h"

#include "client/protocol/record_readers.h"

namespace tavu::protocol {

AircraftControlState to_aircraft_control_state(const CompactAircraftControlState& c) { return {c.p, c.r, c.y, c.t}; }

AircraftStatusBits status_bits_from_byte(std::uint8_t st) {
  return {(st & kStatusFatal) != 0, (st & kStatusCrashed) != 0, (st & kStatusSmokePresent) != 0,
          (st & kStatusTriggerActive) != 0, (st & kStatusDamagePresent) != 0};
}

void apply_movement_members(const AircraftMovementSnapshot& m, AircraftSnapshot& snapshot) {
  snapshot.aircraft_id = m.id;
  snapshot.position = m.p;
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
