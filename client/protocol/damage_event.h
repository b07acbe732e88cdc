// Damage applied to one aircraft, dealt by another aircraft or by the world.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// The struct variant DamageSource::Aircraft. Its payload has the object form
// only: an array there is refused.
struct DamageSourceAircraft {
  std::string aircraft_id;

  friend bool operator==(const DamageSourceAircraft&, const DamageSourceAircraft&) = default;
};

json::Result<DamageSourceAircraft> read_damage_source_aircraft_json(json::Reader& r);
json::Result<DamageSourceAircraft> read_damage_source_aircraft_content(const json::Value& v);

// Sends both input forms to the hand-written readers instead of listing members; that detour is
// what keeps arrays out.
constexpr auto json_descriptor(json::For<DamageSourceAircraft>) {
  return json::custom<DamageSourceAircraft>(&read_damage_source_aircraft_json, &read_damage_source_aircraft_content);
}

// The unit variant DamageSource::World.
struct DamageSourceWorld {
  // There are no members to compare, so two world sources are always equal.
  friend bool operator==(const DamageSourceWorld&, const DamageSourceWorld&) = default;
};

// The order of the alternatives matters. A default-constructed source holds the first one, an
// aircraft with an empty id, and not the world.
struct DamageSource : std::variant<DamageSourceAircraft, DamageSourceWorld> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<DamageSource>) {
  // Names are listed in the order of the variant's alternatives: aircraft, then world. Keep both
  // lists in step when adding a source. World carries no payload, hence the unit form.
  return json::tagged_enum<DamageSource>("DamageSource", json::variant("aircraft"), json::unit_variant("world"));
}

// The source's aircraft id, or "world".
std::string damage_source_label(const DamageSource& source);

// One hit on one aircraft. The source may be the world, so check which alternative it holds before
// looking for an attacking aircraft.
struct DamageAppliedEvent {
  DamageSource source;
  std::optional<std::uint64_t> source_account_id;
  std::string target_aircraft_id;
  std::optional<std::uint64_t> target_account_id;
  // Unsigned, so a negative amount cannot be represented. The key is required, which makes this
  // zero only a starting value.
  std::uint32_t amount = 0;

  friend bool operator==(const DamageAppliedEvent&, const DamageAppliedEvent&) = default;
};

constexpr auto json_descriptor(json::For<DamageAppliedEvent>) {
  using R = DamageAppliedEvent;
  return json::record<R>("DamageAppliedEvent", json::required("source", &R::source),
                         json::defaulted("source_account_id", &R::source_account_id),
                         json::required("target_aircraft_id", &R::target_aircraft_id),
                         json::defaulted("target_account_id", &R::target_account_id),
                         json::required("amount", &R::amount));
}

TAVU_DECLARE_READERS(DamageAppliedEvent, damage_applied_event)
TAVU_DECLARE_READERS(DamageSource, damage_source)

}  // namespace tavu::protocol
