/*
 * Defines the JSON readers for the world snapshot, its sides and the flight tuning mode.
 */
#include "client/protocol/world_runtime_snapshot.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(WorldRuntimeSnapshot, world_runtime_snapshot)
TAVU_DEFINE_READERS(WorldRuntimeSideSnapshot, world_runtime_side_snapshot)
TAVU_DEFINE_READERS(FlightTuningMode, flight_tuning_mode)

}  // namespace tavu::protocol
