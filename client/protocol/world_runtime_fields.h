// The airfields ("fields") of a session as the server reports them while it
// runs, with their spawn and service slots. No member is checked against
// another: counts need not match list lengths, ids need not be unique.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// A ground-plane point or size in millimetres: x, then y (a bare array).
using GroundPairMm = std::array<std::int32_t, 2>;

struct WorldRuntimeSpawnSlotSnapshot {
  std::string slot_id;
  // Added to the centre to get a world position: centre x 1,000,000 and offset x 5,000 give
  // 1,005,000 mm. center_mm has only x and y, so the third component has no counterpart there.
  std::array<std::int32_t, 3> offset_mm{};  // from the field's center_mm
  std::int32_t yaw_degrees = 0;             // whole degrees, not reduced

  friend bool operator==(const WorldRuntimeSpawnSlotSnapshot&, const WorldRuntimeSpawnSlotSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<WorldRuntimeSpawnSlotSnapshot>) {
  using R = WorldRuntimeSpawnSlotSnapshot;
  // All three keys are required, so a slot sent without its offset is not taken for one at the
  // field's centre.
  return json::record<R>("WorldRuntimeSpawnSlotSnapshot", json::required("slot_id", &R::slot_id),
                         json::required("offset_mm", &R::offset_mm), json::required("yaw_degrees", &R::yaw_degrees));
}

struct WorldRuntimeServiceSlotSnapshot {
  std::string slot_id;
  // Optional so that index 0 stays distinct from no index.
  std::optional<std::uint16_t> slot_index;
  std::uint16_t current = 0;
  bool disabled = false;

  friend bool operator==(const WorldRuntimeServiceSlotSnapshot&, const WorldRuntimeServiceSlotSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<WorldRuntimeServiceSlotSnapshot>) {
  using R = WorldRuntimeServiceSlotSnapshot;
  // Only slot_id is required: {"slot_id":"s1"} reads as a slot with no index, current 0 and not
  // disabled.
  return json::record<R>("WorldRuntimeServiceSlotSnapshot", json::required("slot_id", &R::slot_id),
                         json::defaulted("slot_index", &R::slot_index), json::defaulted("current", &R::current),
                         json::defaulted("disabled", &R::disabled));
}

struct WorldRuntimeFieldSnapshot {
  std::string field_id;
  std::string display_name;
  std::optional<std::string> side_id;
  // The one member here whose initial value is not zero or empty: a field counts as operational
  // unless the server says otherwise.
  bool is_operational = true;
  GroundPairMm center_mm{};
  // A corner and a size, not two corners: min x -200,000 with size x 400,000 ends at x 200,000.
  // Each is optional by itself, so check both before working out the far corner.
  std::optional<GroundPairMm> rectangle_min_mm;
  std::optional<GroundPairMm> rectangle_size_mm;
  // This and the counts below read as 0 when their key is absent, so 0 can mean either none or not
  // reported.
  std::uint32_t spawn_slot_capacity = 0;
  std::uint32_t available_spawn_slot_count = 0;
  std::uint32_t reserved_spawn_slot_count = 0;
  std::uint32_t occupied_spawn_slot_count = 0;
  std::uint32_t active_aircraft_count = 0;
  std::uint32_t service_slot_capacity = 0;
  std::uint32_t available_service_slot_count = 0;
  std::uint32_t damaged_service_slot_count = 0;
  std::uint32_t disabled_service_slot_count = 0;
  std::vector<WorldRuntimeServiceSlotSnapshot> service_slots;
  std::vector<WorldRuntimeSpawnSlotSnapshot> spawn_slots;

  // Covers the nested slot lists too, element by element: the same slots in another order make two
  // snapshots unequal.
  friend bool operator==(const WorldRuntimeFieldSnapshot&, const WorldRuntimeFieldSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<WorldRuntimeFieldSnapshot>) {
  using R = WorldRuntimeFieldSnapshot;
  // A field must carry its id, display name and centre; the rest may be absent. The fallback for
  // is_operational is passed explicitly and has to stay equal to the member's initialiser, or a
  // field read without the key would differ from one built in code.
  return json::record<R>(
      "WorldRuntimeFieldSnapshot", json::required("field_id", &R::field_id),
      json::required("display_name", &R::display_name), json::defaulted("side_id", &R::side_id),
      json::defaulted("is_operational", &R::is_operational, true), json::required("center_mm", &R::center_mm),
      json::defaulted("rectangle_min_mm", &R::rectangle_min_mm),
      json::defaulted("rectangle_size_mm", &R::rectangle_size_mm),
      json::defaulted("spawn_slot_capacity", &R::spawn_slot_capacity),
      json::defaulted("available_spawn_slot_count", &R::available_spawn_slot_count),
      json::defaulted("reserved_spawn_slot_count", &R::reserved_spawn_slot_count),
      json::defaulted("occupied_spawn_slot_count", &R::occupied_spawn_slot_count),
      json::defaulted("active_aircraft_count", &R::active_aircraft_count),
      json::defaulted("service_slot_capacity", &R::service_slot_capacity),
      json::defaulted("available_service_slot_count", &R::available_service_slot_count),
      json::defaulted("damaged_service_slot_count", &R::damaged_service_slot_count),
      json::defaulted("disabled_service_slot_count", &R::disabled_service_slot_count),
      json::defaulted("service_slots", &R::service_slots), json::defaulted("spawn_slots", &R::spawn_slots));
}

// Each line pairs with a TAVU_DEFINE_READERS line in the .cpp that has the same two arguments; a
// new record needs both.
TAVU_DECLARE_READERS(WorldRuntimeFieldSnapshot, world_runtime_field_snapshot)
TAVU_DECLARE_READERS(WorldRuntimeSpawnSlotSnapshot, world_runtime_spawn_slot_snapshot)
TAVU_DECLARE_READERS(WorldRuntimeServiceSlotSnapshot, world_runtime_service_slot_snapshot)

}  // namespace tavu::protocol
