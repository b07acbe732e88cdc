// The server's description of the world a session runs: flight tuning, world
// and terrain extent, default spawn field, sides and fields. Every member has
// a default; a default-constructed record is what an empty object reads as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/protocol/world_runtime_fields.h"

namespace tavu::protocol {

// Standard is both the zero value and the snapshot's default, so a server that sends no
// flight_tuning_mode is read as running it.
enum class FlightTuningMode : std::uint8_t {
  Standard,
  TavuTunedV1,
};

constexpr auto json_descriptor(json::For<FlightTuningMode>) {
  using M = FlightTuningMode;
  // The second name is spelt with hyphens, unlike the underscored member keys.
  return json::unit_enum<M>({{"standard", M::Standard}, {"tavu-tuned-v1", M::TavuTunedV1}});
}

struct WorldRuntimeSideSnapshot {
  std::string side_id;
  std::string display_name;
  // The counts are independent figures: nothing here holds the ready count to at most the
  // connected one.
  std::uint32_t connected_member_count = 0;
  std::uint32_t ready_member_count = 0;
  std::uint32_t spawned_aircraft_count = 0;
  std::uint32_t session_kill_count = 0;

  friend bool operator==(const WorldRuntimeSideSnapshot&, const WorldRuntimeSideSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<WorldRuntimeSideSnapshot>) {
  using R = WorldRuntimeSideSnapshot;
  // A side must carry its id and display name, even though the snapshot around it requires
  // nothing. Counts that are absent read as 0.
  return json::record<R>("WorldRuntimeSideSnapshot", json::required("side_id", &R::side_id),
                         json::required("display_name", &R::display_name),
                         json::defaulted("connected_member_count", &R::connected_member_count),
                         json::defaulted("ready_member_count", &R::ready_member_count),
                         json::defaulted("spawned_aircraft_count", &R::spawned_aircraft_count),
                         json::defaulted("session_kill_count", &R::session_kill_count));
}

struct WorldRuntimeSnapshot {
  FlightTuningMode flight_tuning_mode = FlightTuningMode::Standard;
  std::optional<std::string> world_id;
  // Does not govern the terrain members below: they may hold values while this is false, or stay
  // zero while it is true.
  bool terrain_enabled = false;
  std::int32_t terrain_cell_size_mm = 0;
  std::int32_t terrain_min_height_mm = 0;
  std::int32_t terrain_max_height_mm = 0;
  // Two corners, unlike a field's rectangle, which is a corner and a size. The extent is max minus
  // min; subtract in 64 bits, since -1,500,000,000 to 1,500,000,000 spans 3,000,000,000, more than
  // 32 signed bits hold.
  GroundPairMm terrain_bounds_min_mm{};
  GroundPairMm terrain_bounds_max_mm{};
  // An id, not an index, and not checked against `fields`: it may be unset or match no entry, so a
  // lookup has to handle finding nothing.
  std::optional<std::string> default_spawn_field_id;
  std::vector<WorldRuntimeSideSnapshot> sides;
  std::vector<WorldRuntimeFieldSnapshot> fields;

  friend bool operator==(const WorldRuntimeSnapshot&, const WorldRuntimeSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<WorldRuntimeSnapshot>) {
  using R = WorldRuntimeSnapshot;
  // With every key defaulted, a missing key cannot be told from one sent with its default value:
  // terrain_enabled reads as false either way. Entries inside sides and fields still have required
  // keys of their own.
  return json::record<R>("WorldRuntimeSnapshot", json::defaulted("flight_tuning_mode", &R::flight_tuning_mode),
                         json::defaulted("world_id", &R::world_id),
                         json::defaulted("terrain_enabled", &R::terrain_enabled),
                         json::defaulted("terrain_cell_size_mm", &R::terrain_cell_size_mm),
                         json::defaulted("terrain_min_height_mm", &R::terrain_min_height_mm),
                         json::defaulted("terrain_max_height_mm", &R::terrain_max_height_mm),
                         json::defaulted("terrain_bounds_min_mm", &R::terrain_bounds_min_mm),
                         json::defaulted("terrain_bounds_max_mm", &R::terrain_bounds_max_mm),
                         json::defaulted("default_spawn_field_id", &R::default_spawn_field_id),
                         json::defaulted("sides", &R::sides), json::defaulted("fields", &R::fields));
}

TAVU_DECLARE_READERS(WorldRuntimeSnapshot, world_runtime_snapshot)
TAVU_DECLARE_READERS(WorldRuntimeSideSnapshot, world_runtime_side_snapshot)
TAVU_DECLARE_READERS(FlightTuningMode, flight_tuning_mode)

}  // namespace tavu::protocol
