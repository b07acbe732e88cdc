/*
 * Defines the readers for spawn assignments and slot counts, each with a second pair for a value
 * that may be absent.
 */
#include "client/protocol/spawn_records.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(SpawnAssignment, spawn_assignment)
TAVU_DEFINE_READERS(std::optional<SpawnAssignment>, optional_spawn_assignment)
TAVU_DEFINE_READERS(SpawnFieldAvailability, spawn_field_availability)
TAVU_DEFINE_READERS(std::optional<SpawnFieldAvailability>, optional_spawn_field_availability)

}  // namespace tavu::protocol
