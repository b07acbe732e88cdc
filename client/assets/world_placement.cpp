/*
 * Turns the world definition into a flat list of placed structures. Two passes, service slots and
 * then construct children, get mesh, scale and shadow from one shared loader and fill in position,
 * yaw and source themselves. The loader has three outcomes that the passes keep apart: an error
 * ends the whole placement, an empty optional skips one structure, and a value is appended. Output
 * order follows the definition, with skipped structures leaving no gap.
 */
#include "client/assets/world_placement.h"

#include <utility>

#include "client/assets/scale_selector.h"
#include "core/fixed_math.h"
#include "support/try.h"

namespace tavu::client_assets {

const std::string& source_asset_id(const WorldObjectSource& source) {
  // The explicit reference return type keeps the lambda from returning a copy; the result lives
  // only as long as the source passed in.
  return std::visit([](const auto& s) -> const std::string& { return s.asset_id; }, source);
}

// A category that is present decides alone: an unrecognised one gives other and does not fall back
// to the asset id. Only a child without a category is grouped by its id, and the construct's kind
// matters for a single id there.
WorldObjectGroup construct_child_group(const std::optional<std::string>& semantic_category, std::string_view asset_id,
                                       const std::optional<std::string>& construct_kind) {
  if (semantic_category) {
    const std::string& c = *semantic_category;
    if (c == "airfield_hangar") return WorldObjectGroup::airfield_hangar;
    if (c == "vegetation_cluster") return WorldObjectGroup::vegetation_cluster;
    if (c == "field_edge_vegetation") return WorldObjectGroup::field_edge_vegetation;
    if (c == "unverified_structure_candidate") return WorldObjectGroup::unverified_structure_candidate;
    return WorldObjectGroup::other;
  }
  if (asset_id == "world/airfield_structure_a" || asset_id == "world/airfield_structure_b" ||
      asset_id == "world/airfield_structure_c")
    return WorldObjectGroup::airfield_hangar;
  // An absent kind counts as not active, so it gives field_edge_vegetation.
  if (asset_id == "world/tree_line_near_main")
    return construct_kind && *construct_kind == "active_trees" ? WorldObjectGroup::vegetation_cluster
                                                               : WorldObjectGroup::field_edge_vegetation;
  if (asset_id == "world/taxi_strip_straight_main" || asset_id == "world/taxi_strip_turn_main")
    return WorldObjectGroup::unverified_structure_candidate;
  return WorldObjectGroup::other;
}

// The words are compared exactly, so "High" or an empty text reads the same as an absent value:
// unknown.
WorldObjectConfidence construct_child_confidence(const std::optional<std::string>& semantic_confidence) {
  if (!semantic_confidence) return WorldObjectConfidence::unknown;
  if (*semantic_confidence == "high") return WorldObjectConfidence::high;
  if (*semantic_confidence == "medium") return WorldObjectConfidence::medium;
  if (*semantic_confidence == "low") return WorldObjectConfidence::low;
  return WorldObjectConfidence::unknown;
}

ClientAssetResult<std::optional<ScaledMesh>> load_shadow_mesh(const assets::AssetBundleSource& source,
                                                              const AssetIndex& index, MeshCache& cache,
                                                              const ContractEntryTable& table,
                                                              std::string_view asset_id) {
  std::string shadow_id(asset_id);
  shadow_id += "_shadow";
  // Asking the index first separates a structure that has no shadow, which is normal, from a
  // shadow that exists but fails to load, which is an error.
  if (find_indexed_asset(index, shadow_id) == nullptr) return std::optional<ScaledMesh>();
  // The shadow is scaled by a contract entry under its own "_shadow" id; it does not take over the
  // scale of the structure it belongs to.
  auto shadow = load_scaled_aircraft_mesh(source, index, cache, table, shadow_id);
  if (!shadow) return support::forward_error(shadow);
  return std::optional<ScaledMesh>(std::move(*shadow));
}

namespace {

// Mesh, contract entry and shadow of one structure; none when its mesh
// cannot be loaded.
ClientAssetResult<std::optional<WorldObjectPlacement>> load_structure(const assets::AssetBundleSource& source,
                                                                      const AssetIndex& index, MeshCache& cache,
                                                                      const ContractEntryTable& table,
                                                                      std::string_view asset_id) {
  // The mesh comes before the contract entry on purpose of the result: a structure that cannot be
  // loaded is skipped here, before its missing entry could become a fatal error.
  auto mesh = load_obj_mesh(source, index, cache, asset_id);
  if (!mesh) return std::optional<WorldObjectPlacement>();
  auto entry = find_scale_contract_entry(table, asset_id, "world asset");
  if (!entry) return support::forward_error(entry);
  auto shadow = load_shadow_mesh(source, index, cache, table, asset_id);
  if (!shadow) return support::forward_error(shadow);
  WorldObjectPlacement placement;
  // Only mesh and shadow are set here; position, z, yaw and source keep their defaults until the
  // calling pass fills them.
  placement.mesh = ScaledMesh{std::move(*mesh), entry_scale(**entry)};
  placement.shadow = std::move(*shadow);
  return std::optional<WorldObjectPlacement>(std::move(placement));
}

// Sums of bundle numbers in 64 bits, saturated to 32 bits, then a float.
float sum_mm(std::int32_t a, std::int32_t b) { return static_cast<float>(core::clamp_i32(std::int64_t{a} + b)); }

// The angle is not wrapped: 450 degrees give about 7.85 radians, not 1.57.
float yaw_radians(std::int64_t degrees) { return static_cast<float>(core::clamp_i32(degrees)) * kRadiansPerDegree; }

}  // namespace

ClientAssetResult<std::vector<WorldObjectPlacement>> place_world_objects(const assets::AssetBundleSource& source,
                                                                         const AssetIndex& index, MeshCache& cache,
                                                                         const ContractEntryTable& table,
                                                                         const assets::CanonicalWorld& world) {
  std::vector<WorldObjectPlacement> out;
  for (const auto& field : world.definition.fields) {
    for (const auto& slot : field.service_slots) {
      // A slot without an asset id is valid and places nothing.
      if (!slot.asset_id) continue;
      auto placed = load_structure(source, index, cache, table, *slot.asset_id);
      if (!placed) return support::forward_error(placed);
      if (!*placed) continue;
      WorldObjectPlacement& p = **placed;
      p.position = {sum_mm(field.center_mm[0], slot.offset_mm[0]), sum_mm(field.center_mm[1], slot.offset_mm[1])};
      // A service slot's height is its offset alone, as the field centre adds only x and y;
      // construct children below add the anchor's height too.
      p.z = static_cast<float>(slot.offset_mm[2]);
      p.yaw = yaw_radians(slot.yaw_degrees);
      p.source = ServiceSlotSource{field.field_id, slot.slot_id, *slot.asset_id};
      // p refers into the loader's result, so it must not be read after this move.
      out.push_back(std::move(p));
    }
  }
  for (const auto& construct : world.definition.constructs) {
    for (const auto& child : construct.children) {
      auto placed = load_structure(source, index, cache, table, child.asset_id);
      if (!placed) return support::forward_error(placed);
      if (!*placed) continue;
      WorldObjectPlacement& p = **placed;
      p.position = {sum_mm(construct.anchor_mm[0], child.offset_mm[0]),
                    sum_mm(construct.anchor_mm[1], child.offset_mm[1])};
      p.z = sum_mm(construct.anchor_mm[2], child.offset_mm[2]);
      // Widened before the addition, so two extreme yaws cannot overflow; a child at 30 on a
      // construct at 90 faces 120 degrees.
      p.yaw = yaw_radians(std::int64_t{construct.yaw_degrees} + child.yaw_degrees);
      const auto confidence = construct_child_confidence(child.semantic_confidence);
      const auto group = construct_child_group(child.semantic_category, child.asset_id, construct.kind);
      p.source = ConstructSource{construct.construct_id, child.asset_id, construct.kind, confidence, group};
      out.push_back(std::move(p));
    }
  }
  return out;
}

}  // namespace tavu::client_assets
