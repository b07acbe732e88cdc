/*
 * Defines the JSON readers for airfield snapshots and for the spawn and service slots inside them.
 */
#include "client/protocol/world_runtime_fields.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(WorldRuntimeFieldSnapshot, world_runtime_field_snapshot)
TAVU_DEFINE_READERS(WorldRuntimeSpawnSlotSnapshot, world_runtime_spawn_slot_snapshot)
TAVU_DEFINE_READERS(WorldRuntimeServiceSlotSnapshot, world_runtime_service_slot_snapshot)

}  // namespace tavu::protocol
