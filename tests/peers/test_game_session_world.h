#pragma once
// The game session's world: the built-in bundle's terrain (with the airfield
// flattening) as the simulation core takes it, and the airfields with their
// spawn slots as the session hands them out.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::peers {

struct SessionSpawnSlot {
  std::string slot_id;
  std::int32_t offset_x_mm = 0;  // from the field centre
  std::int32_t offset_y_mm = 0;
  std::int32_t offset_z_mm = 0;
  std::int32_t yaw_degrees = 0;
};

struct SessionField {
  std::string field_id;
  std::string display_name;
  std::optional<std::string> side_id;
  std::int32_t center_x_mm = 0;
  std::int32_t center_y_mm = 0;
  std::vector<SessionSpawnSlot> slots;
};

struct SessionSide {
  std::string side_id;
  std::string display_name;
};

struct SessionWorld {
  std::string world_id;
  core::SimTerrain terrain;
  std::int32_t min_height_mm = 0;
  std::int32_t max_height_mm = 0;
  std::optional<std::string> default_field_id;
  std::vector<SessionSide> sides;
  std::vector<SessionField> fields;

  const SessionField* field(std::string_view id) const;
  const SessionSide* side(std::string_view id) const;
};

// The built-in world, loaded from the embedded bundle.
std::expected<SessionWorld, std::string> load_builtin_session_world();

// Where an aircraft stands at a slot: on the field's ground at the slot's
// offset, facing the slot's heading, at rest.
core::SimPose spawn_slot_pose(const core::SimTerrain& terrain, const SessionField& field, const SessionSpawnSlot& slot);

}  // namespace tavu::peers
