/*
 * Defines the readers for the signal state of a snapshot, the signals of an update, and the
 * per-aircraft lifecycle and combat records.
 */
#include "client/protocol/session_signals.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(SessionSignalSnapshot, session_signal_snapshot)
TAVU_DEFINE_READERS(SessionSignalUpdate, session_signal_update)
TAVU_DEFINE_READERS(AircraftLifecycleSnapshot, aircraft_lifecycle_snapshot)
TAVU_DEFINE_READERS(AircraftCombatSnapshot, aircraft_combat_snapshot)

}  // namespace tavu::protocol
