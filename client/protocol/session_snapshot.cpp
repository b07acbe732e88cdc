/*
 * Defines the readers for the two session payloads and tests whether a world record carries
 * anything.
 */
#include "client/protocol/session_snapshot.h"

#include "support/json/read.h"

namespace tavu::protocol {

bool world_runtime_carries_state(const WorldRuntimeSnapshot& world) {
  // Each test looks for a departure from the default-constructed record, which a missing `world`
  // reads as.
  return world.world_id.has_value() || world.default_spawn_field_id.has_value() ||
         world.flight_tuning_mode != FlightTuningMode::Standard || !world.sides.empty() || !world.fields.empty();
}

TAVU_DEFINE_READERS(SessionSnapshot, session_snapshot)
TAVU_DEFINE_READERS(SessionReplicatedUpdate, session_replicated_update)

}  // namespace tavu::protocol
