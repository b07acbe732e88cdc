// An aircraft met something: a structural strike (terrain, a static object or
// another aircraft) or a hit on a static target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/protocol/state_values.h"

namespace tavu::protocol {

// Terrain comes first, so it is the zero value as well as the initial kind of a
// StructuralStrikeEvent.
enum class StrikeTargetKind : std::uint8_t {
  Terrain,
  StaticObject,
  Aircraft,
};

constexpr auto json_descriptor(json::For<StrikeTargetKind>) {
  using K = StrikeTargetKind;
  // Wire names differ from the display names: "static_object" is StaticObject here, while
  // strike_target_kind_name returns "StaticObject". A new enumerator needs an entry in this table
  // and a case in that switch.
  return json::unit_enum<K>({{"terrain", K::Terrain}, {"static_object", K::StaticObject}, {"aircraft", K::Aircraft}});
}

// The type-level name shown in status lines: "Terrain", "StaticObject", "Aircraft".
std::string_view strike_target_kind_name(StrikeTargetKind kind);

// Nothing ties `kind` to the optional ids below: a record of kind Aircraft may still have no
// other_aircraft_id, so test the id itself before using it.
struct StructuralStrikeEvent {
  std::string aircraft_id;
  StrikeTargetKind kind = StrikeTargetKind::Terrain;
  std::vector<StructuralSection> sections;
  bool fatal = false;
  std::optional<std::string> other_aircraft_id;
  std::optional<std::string> object_id;
  std::optional<FixedVec3> impact_point;

  // Compares member by member, so the order of `sections` counts, and an unset id differs from one
  // set to an empty string.
  friend bool operator==(const StructuralStrikeEvent&, const StructuralStrikeEvent&) = default;
};

constexpr auto json_descriptor(json::For<StructuralStrikeEvent>) {
  using R = StructuralStrikeEvent;
  // The first four keys are required, so a strike that lists no sections still has to carry the
  // key. The last three may be absent and then stay unset.
  return json::record<R>(
      "StructuralStrikeEvent", json::required("aircraft_id", &R::aircraft_id), json::required("kind", &R::kind),
      json::required("sections", &R::sections), json::required("fatal", &R::fatal),
      json::defaulted("other_aircraft_id", &R::other_aircraft_id), json::defaulted("object_id", &R::object_id),
      json::defaulted("impact_point", &R::impact_point));
}

// `target_kind` is free text, not a StrikeTargetKind.
struct StaticTargetHitSignal {
  std::string aircraft_id;
  std::string target_id;
  std::string target_kind;
  std::optional<std::string> field_id;
  std::optional<std::string> service_slot_id;
  // Index 0 is a value of its own, distinct from no index: test for presence, not for non-zero.
  std::optional<std::uint16_t> service_slot_index;
  std::optional<std::uint16_t> packed_target_key;
  FixedVec3 impact_point;

  friend bool operator==(const StaticTargetHitSignal&, const StaticTargetHitSignal&) = default;
};

constexpr auto json_descriptor(json::For<StaticTargetHitSignal>) {
  using R = StaticTargetHitSignal;
  // Here impact_point is required, where StructuralStrikeEvent leaves it optional. The field and
  // service slot members and the packed key may each be absent independently of the others.
  return json::record<R>(
      "StaticTargetHitSignal", json::required("aircraft_id", &R::aircraft_id),
      json::required("target_id", &R::target_id), json::required("target_kind", &R::target_kind),
      json::defaulted("field_id", &R::field_id), json::defaulted("service_slot_id", &R::service_slot_id),
      json::defaulted("service_slot_index", &R::service_slot_index),
      json::defaulted("packed_target_key", &R::packed_target_key), json::required("impact_point", &R::impact_point));
}

TAVU_DECLARE_READERS(StructuralStrikeEvent, structural_strike_event)
TAVU_DECLARE_READERS(StaticTargetHitSignal, static_target_hit_signal)
TAVU_DECLARE_READERS(StrikeTargetKind, strike_target_kind)

}  // namespace tavu::protocol
