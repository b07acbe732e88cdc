/*
 * Builds the world record as one JSON object from a loaded world and the per-side counts. Terrain
 * heights and bounds are derived from the grid, the counts are joined to the world's sides by id,
 * and the world's fields go through field_json one by one. The functions keep no state between
 * calls, so the result depends on the arguments alone. The ordered JSON type keeps keys in
 * insertion order, so the order of the statements here is the order of the keys in the output.
 */
#include "client/replay/demo/demo_world.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tavu::replay::demo {

namespace {

using ojson = nlohmann::ordered_json;

// A missing value becomes an explicit null, so the key stays in the record whether or not the
// world defines it.
template <typename T>
ojson optional_json(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

ojson pair_json(std::int64_t x, std::int64_t y) { return ojson::array({x, y}); }

// Static data such as ids, offsets and rectangles comes from the definition; the live values are
// constants for a field nobody is using.
ojson field_json(const assets::WorldFieldDefinition& f) {
  ojson service = ojson::array();
  for (const assets::WorldFieldServiceSlot& s : f.service_slots) {
    service.push_back(ojson{
        {"slot_id", s.slot_id}, {"slot_index", optional_json(s.slot_index)}, {"current", 0}, {"disabled", false}});
  }
  ojson spawn = ojson::array();
  for (const assets::WorldSpawnSlotDefinition& s : f.spawn_slots) {
    spawn.push_back(ojson{{"slot_id", s.slot_id},
                          {"offset_mm", ojson::array({s.offset_mm[0], s.offset_mm[1], s.offset_mm[2]})},
                          {"yaw_degrees", s.yaw_degrees}});
  }
  // The counts come from the definition's lists, not from the JSON arrays, which are moved into
  // the record further down.
  const auto spawn_slots = static_cast<std::uint32_t>(f.spawn_slots.size());
  const auto service_slots = static_cast<std::uint32_t>(f.service_slots.size());
  ojson out{{"field_id", f.field_id},
            {"display_name", f.display_name},
            {"side_id", optional_json(f.side_id)},
            {"is_operational", true},
            {"center_mm", pair_json(f.center_mm[0], f.center_mm[1])}};
  // The rectangle is optional: without one the key is written as null. Minimum and size are tested
  // separately, so one can be null while the other is set.
  out["rectangle_min_mm"] =
      f.rectangle_min_mm ? pair_json((*f.rectangle_min_mm)[0], (*f.rectangle_min_mm)[1]) : nullptr;
  out["rectangle_size_mm"] =
      f.rectangle_size_mm ? pair_json((*f.rectangle_size_mm)[0], (*f.rectangle_size_mm)[1]) : nullptr;
  // Capacity and availability share one number because nothing is reserved or occupied. A field
  // with 6 spawn slots reports 6, 6, 0 and 0.
  out["spawn_slot_capacity"] = spawn_slots;
  out["available_spawn_slot_count"] = spawn_slots;
  out["reserved_spawn_slot_count"] = 0;
  out["occupied_spawn_slot_count"] = 0;
  out["active_aircraft_count"] = 0;
  out["service_slot_capacity"] = service_slots;
  out["available_service_slot_count"] = service_slots;
  out["damaged_service_slot_count"] = 0;
  out["disabled_service_slot_count"] = 0;
  out["service_slots"] = std::move(service);
  out["spawn_slots"] = std::move(spawn);
  return out;
}

}  // namespace

ojson world_runtime_json(const assets::CanonicalWorld& world, const DemoSideCountMap& counts) {
  const assets::TerrainGrid& grid = world.terrain_grid;
  // Both heights stay 0 for a grid without samples; minmax_element would then return the end
  // iterator, which must not be dereferenced.
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  if (!grid.height_samples.empty()) {
    const auto [lo, hi] = std::minmax_element(grid.height_samples.begin(), grid.height_samples.end());
    lowest = *lo;
    highest = *hi;
  }
  // Column 0 lies at x = -bias; the last sample closes the extent.
  const std::int64_t span_x = std::int64_t{grid.width > 0 ? grid.width - 1 : 0} * grid.cell_size_mm;
  // Samples sit on cell corners, so n samples span n - 1 cells: a height of 5 with 1000 mm cells
  // gives 4000, and a bias of 2000 puts the bounds at -2000 and 2000. The test for 0 keeps an
  // empty grid from going below zero, and the widening comes before the multiplication so that
  // large grids don't overflow 32 bits.
  const std::int64_t span_y = std::int64_t{grid.height > 0 ? grid.height - 1 : 0} * grid.cell_size_mm;
  ojson sides = ojson::array();
  for (const assets::WorldSideDefinition& s : world.definition.sides) {
    // The loop runs over the world's sides, so their order is the world's, and an entry in the
    // counts for a side the world doesn't define is left out.
    const auto it = counts.find(s.side_id);
    const DemoSideCounts c = it != counts.end() ? it->second : DemoSideCounts{};
    // Connected and ready take the same number: each member of a side counts as ready.
    sides.push_back(ojson{{"side_id", s.side_id},
                          {"display_name", s.display_name},
                          {"connected_member_count", c.members},
                          {"ready_member_count", c.members},
                          {"spawned_aircraft_count", c.spawned},
                          {"session_kill_count", 0}});
  }
  ojson fields = ojson::array();
  for (const assets::WorldFieldDefinition& f : world.definition.fields) fields.push_back(field_json(f));
  return ojson{
      {"flight_tuning_mode", "standard"},
      {"world_id", world.definition.world_id},
      {"terrain_enabled", true},
      {"terrain_cell_size_mm", grid.cell_size_mm},
      {"terrain_min_height_mm", lowest},
      {"terrain_max_height_mm", highest},
      {"terrain_bounds_min_mm", pair_json(-std::int64_t{grid.world_x_bias_mm}, -std::int64_t{grid.world_y_bias_mm})},
      {"terrain_bounds_max_mm", pair_json(span_x - grid.world_x_bias_mm, span_y - grid.world_y_bias_mm)},
      {"default_spawn_field_id", optional_json(world.definition.default_spawn_field_id)},
      {"sides", std::move(sides)},
      {"fields", std::move(fields)}};
}

}  // namespace tavu::replay::demo
