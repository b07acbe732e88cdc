// What the server's reliable replies say about spawning: where the player's
// aircraft was placed, and the slot counts of one airfield.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// Names the aircraft, the field and the slot within it by id. A read assignment has all three;
// only the side may be none.
struct SpawnAssignment {
  std::string aircraft_id;
  std::string field_id;
  std::string slot_id;
  std::optional<std::string> side_id;

  friend bool operator==(const SpawnAssignment&, const SpawnAssignment&) = default;
};

constexpr auto json_descriptor(json::For<SpawnAssignment>) {
  using R = SpawnAssignment;
  // `side_id` comes last and may be left off an array: ["a1", "f1", "s1"] is aircraft a1 on field
  // f1 in slot s1, with no side. A new member placed before it would shift the places of the array
  // form.
  return json::record<R>("SpawnAssignment", json::required("aircraft_id", &R::aircraft_id),
                         json::required("field_id", &R::field_id), json::required("slot_id", &R::slot_id),
                         json::defaulted("side_id", &R::side_id));
}

// The counts are kept as given; no relation among them is checked.
struct SpawnFieldAvailability {
  std::string field_id;
  std::uint32_t spawn_slot_capacity = 0;
  std::uint32_t available_spawn_slot_count = 0;
  std::uint32_t reserved_spawn_slot_count = 0;
  std::uint32_t occupied_spawn_slot_count = 0;

  friend bool operator==(const SpawnFieldAvailability&, const SpawnFieldAvailability&) = default;
};

constexpr auto json_descriptor(json::For<SpawnFieldAvailability>) {
  using R = SpawnFieldAvailability;
  // Every count is required, so the zeros above never stand in for a missing one. The four numbers
  // are told apart in an array only by this order: ["f1", 8, 5, 1, 2] is 8 slots, 5 available, 1
  // reserved and 2 occupied.
  return json::record<R>("SpawnFieldAvailability", json::required("field_id", &R::field_id),
                         json::required("spawn_slot_capacity", &R::spawn_slot_capacity),
                         json::required("available_spawn_slot_count", &R::available_spawn_slot_count),
                         json::required("reserved_spawn_slot_count", &R::reserved_spawn_slot_count),
                         json::required("occupied_spawn_slot_count", &R::occupied_spawn_slot_count));
}

TAVU_DECLARE_READERS(SpawnAssignment, spawn_assignment)
TAVU_DECLARE_READERS(std::optional<SpawnAssignment>, optional_spawn_assignment)
TAVU_DECLARE_READERS(SpawnFieldAvailability, spawn_field_availability)
json::Result<std::optional<SpawnFieldAvailability>> read_optional_spawn_field_availability_json(json::Reader& r);
// Declared by hand, while the definition comes from TAVU_DEFINE_READERS; the name stem given there
// must match.
json::Result<std::optional<SpawnFieldAvailability>> read_optional_spawn_field_availability_content(
    const json::Value& v);

}  // namespace tavu::protocol
