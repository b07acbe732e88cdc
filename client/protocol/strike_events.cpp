/*
 * Defines the JSON readers for the strike records and turns a strike target kind into its display
 * name.
 */
#include "client/protocol/strike_events.h"

#include "support/json/read.h"

namespace tavu::protocol {

std::string_view strike_target_kind_name(StrikeTargetKind kind) {
  switch (kind) {
    case StrikeTargetKind::Terrain: return "Terrain";
    case StrikeTargetKind::StaticObject: return "StaticObject";
    case StrikeTargetKind::Aircraft: return "Aircraft";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Terrain";
}

TAVU_DEFINE_READERS(StructuralStrikeEvent, structural_strike_event)
TAVU_DEFINE_READERS(StaticTargetHitSignal, static_target_hit_signal)
TAVU_DEFINE_READERS(StrikeTargetKind, strike_target_kind)

}  // namespace tavu::protocol
