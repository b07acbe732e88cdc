/*
 * Defines the snapshot types' JSON readers here, where support/json/read.h is included, to match
 * the declarations in the header.
 */
#include "client/protocol/aircraft_snapshot.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(AircraftSnapshot, aircraft_snapshot)
TAVU_DEFINE_READERS(AircraftControlState, aircraft_control_state)
TAVU_DEFINE_READERS(AircraftStatusBits, aircraft_status_bits)
TAVU_DEFINE_READERS(AircraftFamily, aircraft_family)

}  // namespace tavu::protocol
