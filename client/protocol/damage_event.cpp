/*
 * Reads damage records, with a hand-written pair of readers for the aircraft payload. Both refuse
 * an array first, then let the generic record reader fill a local AircraftFields, whose id is
 * moved into the public type. One takes text, the other a buffered value, so a rule changed in one
 * has to be changed in the other.
 */
#include "client/protocol/damage_event.h"

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol {
namespace {

constexpr std::string_view kAircraftVariant = "struct variant DamageSource::Aircraft";

// The members of the aircraft payload; the object-only rule sits in front of it.
struct AircraftFields {
  std::string aircraft_id;
};

constexpr auto json_descriptor(json::For<AircraftFields>) {
  using R = AircraftFields;
  return json::record<R>("DamageSource::Aircraft", json::required("aircraft_id", &R::aircraft_id)).struct_variant();
}

}  // namespace

json::Result<DamageSourceAircraft> read_damage_source_aircraft_json(json::Reader& r) {
  // Tested before the record reader gets the input, because the AircraftFields descriptor does not
  // carry the object-only rule.
  if (r.peek() == '[') return std::unexpected(r.invalid_type_here(json::Expect{kAircraftVariant}));
  auto fields = json::read_json<AircraftFields>(r);
  if (!fields) return support::forward_error(fields);
  return DamageSourceAircraft{std::move(fields->aircraft_id)};
}

json::Result<DamageSourceAircraft> read_damage_source_aircraft_content(const json::Value& v) {
  if (v.kind() == json::Value::Kind::Array)
    return std::unexpected(json::invalid_type(v.unexpected(), kAircraftVariant));
  auto fields = json::read_content<AircraftFields>(v);
  if (!fields) return support::forward_error(fields);
  return DamageSourceAircraft{std::move(fields->aircraft_id)};
}

std::string damage_source_label(const DamageSource& source) {
  // get_if gives null when the source is the world, which then falls through to the fixed label.
  if (const auto* a = std::get_if<DamageSourceAircraft>(&source)) return a->aircraft_id;
  return "world";
}

TAVU_DEFINE_READERS(DamageAppliedEvent, damage_applied_event)
TAVU_DEFINE_READERS(DamageSource, damage_source)

}  // namespace tavu::protocol
