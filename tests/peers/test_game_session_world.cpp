/*
 * Builds the session's world from the embedded bundle and places aircraft on it. Loading rebuilds
 * the flatten zones first, then copies the terrain into the core's form, then takes the height
 * range, sides and fields from the result. The pose function later reads the ground height from
 * that same terrain, so slots and simulation agree on where the ground is.
 */
#include "tests/peers/test_game_session_world.h"

#include <algorithm>

#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/world_loader.h"
#include "core/fixed_math.h"
#include "core/terrain_contact.h"

namespace tavu::peers {
namespace {

// The nose-up attitude of an aircraft resting on its gear, as the core's own
// grid spawn seats it.
constexpr std::int32_t kRestingPitchMdeg = 16131;

// Copies the flatten zones as they stand, so they must have been rebuilt before this call.
core::SimTerrain sim_terrain_of(const assets::CanonicalWorld& world) {
  const assets::TerrainGrid& grid = world.terrain_grid;
  core::SimTerrain t;
  t.width = grid.width;
  t.height = grid.height;
  t.cell_size = grid.cell_size_mm;
  t.x_bias = grid.world_x_bias_mm;
  t.y_bias = grid.world_y_bias_mm;
  t.heights = grid.height_samples;
  // Gives each height a selector, 0 where the grid has none, and ignores any surplus. With 9
  // heights and 4 selectors, entries 4 to 8 stay 0.
  t.diagonal_selectors.assign(t.heights.size(), 0);
  for (std::size_t i = 0; i < grid.diagonal_selector.size() && i < t.diagonal_selectors.size(); ++i)
    t.diagonal_selectors[i] = grid.diagonal_selector[i];
  for (const assets::FlattenZone& z : world.flatten_zones) {
    t.flattening_zones.push_back(core::SimFlattenZone{z.reference_x_mm, z.reference_y_mm, z.center_x_mm, z.center_y_mm,
                                                      z.half_extent_x_mm, z.half_extent_y_mm, z.blend_mm});
  }
  t.label = world.definition.world_id;
  return t;
}

}  // namespace

// Returns null for an unknown id and the first match for a repeated one. The pointer leads into
// the fields vector, so it holds only while the world lives and that vector is unchanged.
const SessionField* SessionWorld::field(std::string_view id) const {
  for (const auto& f : fields)
    if (f.field_id == id) return &f;
  return nullptr;
}

// Same rules as field(), with the pointer leading into sides.
const SessionSide* SessionWorld::side(std::string_view id) const {
  for (const auto& s : sides)
    if (s.side_id == id) return &s;
  return nullptr;
}

std::expected<SessionWorld, std::string> load_builtin_session_world() {
  const assets::AssetBundleSource source = assets::embedded_release_bundle_source();
  auto contract = assets::load_world_scale_contract(source);
  if (!contract) return std::unexpected(contract.error().display());
  auto loaded = assets::load_canonical_world(source);
  if (!loaded) return std::unexpected(loaded.error().display());
  // Loading can succeed and still find no world, which is a separate case from the error above.
  if (!*loaded) return std::unexpected("the built-in bundle has no world");
  assets::CanonicalWorld& canonical = **loaded;
  // The contract may be absent too, and is then passed as null.
  assets::rebuild_flatten_zones(canonical, *contract ? &**contract : nullptr);

  SessionWorld world;
  world.world_id = canonical.definition.world_id;
  world.terrain = sim_terrain_of(canonical);
  // An empty range has no smallest element to read, so both limits then stay 0. They come from the
  // raw samples, before any flattening.
  if (!world.terrain.heights.empty()) {
    const auto [lo, hi] = std::minmax_element(world.terrain.heights.begin(), world.terrain.heights.end());
    world.min_height_mm = *lo;
    world.max_height_mm = *hi;
  }
  world.default_field_id = canonical.definition.default_spawn_field_id;
  for (const auto& s : canonical.definition.sides) world.sides.push_back({s.side_id, s.display_name});
  for (const auto& f : canonical.definition.fields) {
    SessionField field{f.field_id, f.display_name, f.side_id, f.center_mm[0], f.center_mm[1], {}};
    for (const auto& s : f.spawn_slots) {
      field.slots.push_back({s.slot_id, s.offset_mm[0], s.offset_mm[1], s.offset_mm[2], s.yaw_degrees});
    }
    world.fields.push_back(std::move(field));
  }
  return world;
}

core::SimPose spawn_slot_pose(const core::SimTerrain& terrain, const SessionField& field,
                              const SessionSpawnSlot& slot) {
  core::SimPose pose;
  // The position must be complete before the height below is looked up at it.
  pose.x = core::sat_add32(field.center_x_mm, slot.offset_x_mm);
  pose.y = core::sat_add32(field.center_y_mm, slot.offset_y_mm);
  // At the ground: the core seats the gear on it.
  pose.z = core::terrain_height_mm(terrain, pose.x, pose.y);
  pose.pitch = kRestingPitchMdeg;
  // Brings any yaw into 0 to 359 degrees, then into thousandths: -90 becomes 270 and so 270000,
  // and 450 becomes 90000. The added 360 is needed because % keeps the sign of a negative yaw.
  pose.heading = (slot.yaw_degrees % 360 + 360) % 360 * 1000;
  return pose;
}

}  // namespace tavu::peers
