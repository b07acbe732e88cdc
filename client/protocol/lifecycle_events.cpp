/*
 * Instantiates the JSON readers for the four lifecycle records: spawn, despawn, crash and
 * fatality.
 */
#include "client/protocol/lifecycle_events.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(AircraftSpawnedEvent, aircraft_spawned_event)
TAVU_DEFINE_READERS(AircraftDespawnedEvent, aircraft_despawned_event)
TAVU_DEFINE_READERS(AircraftCrashedEvent, aircraft_crashed_event)
TAVU_DEFINE_READERS(FatalityRecordedEvent, fatality_recorded_event)

}  // namespace tavu::protocol
