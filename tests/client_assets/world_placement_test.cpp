/*
 * Builds small worlds by hand, runs them through place_world_objects against a bundle made for the
 * test, and checks the order, position, scale, shadow and source of each placement, or the error
 * that ends the run. SetUp prepares the inputs in the order they depend on each other: source,
 * manifest, index, contract entries, table. Service slots come out ahead of construct children,
 * and the tests index the results by that order. The last test needs no bundle and checks the
 * grouping and confidence functions alone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "client/assets/world_placement.h"
#include "tests/client_assets/fixture_bundle.h"
#include "tests/common/temp_folder.h"

namespace tavu::client_assets {
namespace {

using testing::FixtureBundle;
using testing::Json;

// A float cannot hold 2147483647, so kMax converts to 2147483648.0f, which is why the expected
// floats below look one too high. kMin is a power of two and converts exactly.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Leaving out category and confidence gives a child with neither, so its group has to come from
// the asset id.
assets::WorldConstructChildDefinition child(std::string asset, assets::Int32Triple offset, std::int32_t yaw,
                                            std::optional<std::string> category = {},
                                            std::optional<std::string> confidence = {}) {
  return {"c", std::move(asset), offset, yaw, 1000, std::move(category), std::move(confidence)};
}

class WorldPlacementLoad : public testing_files::TempFolder {
 protected:
  // Meshes world/a (with a shadow), world/b, and world/x whose shadow lacks an entry.
  void SetUp() override {
    // The base runs first because root_ is used below to make the source.
    TempFolder::SetUp();
    bundle.add_mesh("world/a");
    // Two vertices and nothing joining them: the first load test tells this shadow by its edge
    // count of zero.
    bundle.add_mesh("world/a_shadow", "v 0 0 0\nv 1 0 0\n");
    bundle.add_mesh("world/b");
    bundle.add_mesh("world/x");
    bundle.add_mesh("world/x_shadow");
    bundle.add_mesh("world/no_entry");
    source = bundle.source(root_);
    manifest = assets::load_bundle_manifest(source).value();
    index = build_asset_index(manifest);
    // Scales are in thousandths, so 2000 places as 2.0. world/x_shadow and world/no_entry must
    // stay out of this list, since FatalContractAndShadowErrors expects their lookups to fail.
    contract.mesh_entries = {entry("world/a", 2000), entry("world/a_shadow", 0), entry("world/b", 0),
                             entry("world/x", 10)};
    // The entries are filled before the table is built from them. contract is also declared before
    // table, so it is destroyed after it.
    table = build_contract_entry_table(&contract);
  }
  static assets::WorldScaleMeshEntry entry(std::string id, std::uint32_t scale) {
    assets::WorldScaleMeshEntry e;
    e.asset_id = std::move(id);
    e.resolved_scale_milli = scale;
    return e;
  }
  ClientAssetResult<std::vector<WorldObjectPlacement>> place(const assets::CanonicalWorld& world) {
    return place_world_objects(source, index, cache, table, world);
  }

  FixtureBundle bundle;
  assets::AssetBundleSource source;
  assets::AssetBundleManifest manifest;
  AssetIndex index;
  MeshCache cache;
  assets::WorldScaleContractDefinition contract;
  ContractEntryTable table;
};

TEST_F(WorldPlacementLoad, SlotsThenConstructChildren) {
  assets::CanonicalWorld world;
  assets::WorldFieldDefinition field;
  field.field_id = "field/one";
  field.center_mm = {100, 200};
  // The first slot has no asset and is skipped. The second adds its offset to the field centre:
  // 100 + 10 and 200 + 20 give {110, 220}, while z is the offset's 30 alone because the centre has
  // no height.
  field.service_slots = {{"empty", {}, {}, {}, {}, {}, {}, std::nullopt, {1, 1, 1}, 0, {}},
                         {"hangar", {}, {}, {}, {}, {}, {}, "world/b", {10, 20, 30}, 90, {}}};
  world.definition.fields = {field};
  assets::WorldConstructParentDefinition construct;
  construct.construct_id = "row";
  construct.anchor_mm = {1000, 2000, 300};
  construct.yaw_degrees = 90;
  construct.kind = "active_trees";
  // Two of these ids are not in the bundle, and such children are dropped without an error, unlike
  // a mesh that exists but has no contract entry. The last id carries an "assets/" prefix and
  // still finds the mesh world/b.
  construct.children = {child("world/a", {10, 20, 5}, 90), child("world/missing", {0, 0, 0}, 0),
                        child("world/tree_line_near_main", {0, 0, 0}, 0),
                        child("assets/world/b", {0, 0, 0}, 0, "airfield_hangar", "High")};
  world.definition.constructs = {construct};
  auto placed = place(world);
  ASSERT_TRUE(placed.has_value()) << placed.error().display();
  ASSERT_EQ(placed->size(), 3u);  // the empty slot and the two missing meshes place nothing

  const auto& slot = (*placed)[0];
  EXPECT_EQ(std::get<ServiceSlotSource>(slot.source), (ServiceSlotSource{"field/one", "hangar", "world/b"}));
  EXPECT_EQ(slot.position, (WorldPosition{110, 220}));
  EXPECT_EQ(slot.z, 30.0f);
  EXPECT_EQ(slot.yaw, 90.0f * kRadiansPerDegree);
  EXPECT_EQ(slot.mesh.scale, 0.001f);  // scale 0 is read as 1
  EXPECT_FALSE(slot.shadow.has_value());

  const auto& a = (*placed)[1];
  // The offset is added to the anchor without being turned by the construct's yaw: 1000 + 10 and
  // 2000 + 20. Turning it by 90 degrees would have given {980, 2010}.
  EXPECT_EQ(a.position, (WorldPosition{1010, 2020}));
  EXPECT_EQ(a.z, 305.0f);
  // The yaws of parent and child add up, 90 + 90 = 180 degrees, which is pi in radians.
  EXPECT_FLOAT_EQ(a.yaw, 3.14159265f);
  EXPECT_EQ(a.mesh.scale, 2.0f);
  ASSERT_TRUE(a.shadow.has_value());
  EXPECT_EQ(a.shadow->mesh.edges.size(), 0u);
  EXPECT_EQ(std::get<ConstructSource>(a.source).group, WorldObjectGroup::other);  // no category, an unlisted id
  EXPECT_EQ(std::get<ConstructSource>(a.source).kind, std::optional<std::string>("active_trees"));

  const auto& b = std::get<ConstructSource>((*placed)[2].source);
  // The source keeps the id as the world wrote it, prefix included, though the mesh was found
  // without it.
  EXPECT_EQ(b.asset_id, "assets/world/b");
  EXPECT_EQ(b.group, WorldObjectGroup::airfield_hangar);
  EXPECT_EQ(b.confidence, WorldObjectConfidence::unknown);  // "High" is not "high"
}

TEST_F(WorldPlacementLoad, SumsSaturateAtTheI32Ends) {
  assets::CanonicalWorld world;
  assets::WorldConstructParentDefinition construct;
  construct.anchor_mm = {kMax, kMin, kMax};
  construct.yaw_degrees = kMax;
  // Each sum leaves the i32 range and must stop at its end: x is kMax + kMax, y is kMin - 10, z is
  // kMax + 1 and the yaw is kMax + kMax.
  construct.children = {child("world/b", {kMax, -10, 1}, kMax)};
  world.definition.constructs = {construct};
  assets::WorldFieldDefinition field;
  field.center_mm = {kMin, kMax};
  field.service_slots = {{"s", {}, {}, {}, {}, {}, {}, "world/b", {kMin, 5, 0}, kMin, {}}};
  world.definition.fields = {field};
  auto placed = place(world);
  ASSERT_TRUE(placed.has_value());
  // The slot is first although the construct was added to the world first. Its x, kMin + kMin,
  // stays at kMin and its y, kMax + 5, stays at kMax.
  EXPECT_EQ((*placed)[0].position, (WorldPosition{-2147483648.0f, 2147483648.0f}));
  EXPECT_EQ((*placed)[1].position, (WorldPosition{2147483648.0f, -2147483648.0f}));
  EXPECT_EQ((*placed)[1].z, 2147483648.0f);
  EXPECT_EQ((*placed)[1].yaw, 2147483648.0f * kRadiansPerDegree);
}

TEST_F(WorldPlacementLoad, FatalContractAndShadowErrors) {
  const struct {
    const char* asset;
    std::string message;
  } cases[] = {
      {"world/no_entry", "missing scale ledger entry for world asset world/no_entry"},
      {"world/x", "missing scale ledger entry for aircraft asset world/x_shadow"},
  };
  for (const auto& c : cases) {
    assets::CanonicalWorld world;
    assets::WorldConstructParentDefinition construct;
    construct.children = {child(c.asset, {0, 0, 0}, 0)};
    world.definition.constructs = {construct};
    auto placed = place(world);
    ASSERT_FALSE(placed.has_value()) << c.asset;
    EXPECT_EQ(placed.error().display(), "failed to parse asset file <world-scale-contract>: " + c.message);
  }
}

// A category that is present decides the group, even against an asset id that points elsewhere, as
// in the first row. Names match by exact case, so "Airfield_hangar" ends as other. The construct's
// kind matters for the tree line id: "active_trees" makes it a vegetation cluster, and another
// kind or none makes it field edge vegetation.
TEST(WorldPlacementGroups, CategoryThenAssetId) {
  const std::optional<std::string> none;
  const struct {
    std::optional<std::string> category;
    const char* asset;
    std::optional<std::string> kind;
    WorldObjectGroup group;
  } cases[] = {
      {"airfield_hangar", "world/tree_line_near_main", "active_trees", WorldObjectGroup::airfield_hangar},
      {"vegetation_cluster", "x", none, WorldObjectGroup::vegetation_cluster},
      {"field_edge_vegetation", "x", none, WorldObjectGroup::field_edge_vegetation},
      {"unverified_structure_candidate", "x", none, WorldObjectGroup::unverified_structure_candidate},
      {"Airfield_hangar", "world/airfield_structure_a", none, WorldObjectGroup::other},
      {none, "world/airfield_structure_c", none, WorldObjectGroup::airfield_hangar},
      {none, "world/tree_line_near_main", "active_trees", WorldObjectGroup::vegetation_cluster},
      {none, "world/tree_line_near_main", "hedge", WorldObjectGroup::field_edge_vegetation},
      {none, "world/tree_line_near_main", none, WorldObjectGroup::field_edge_vegetation},
      {none, "world/taxi_strip_turn_main", none, WorldObjectGroup::unverified_structure_candidate},
      {none, "world/other", none, WorldObjectGroup::other},
  };
  for (const auto& c : cases) EXPECT_EQ(construct_child_group(c.category, c.asset, c.kind), c.group) << c.asset;
  EXPECT_EQ(construct_child_confidence("high"), WorldObjectConfidence::high);
  EXPECT_EQ(construct_child_confidence("medium"), WorldObjectConfidence::medium);
  EXPECT_EQ(construct_child_confidence("low"), WorldObjectConfidence::low);
  EXPECT_EQ(construct_child_confidence("Low"), WorldObjectConfidence::unknown);
  EXPECT_EQ(construct_child_confidence(none), WorldObjectConfidence::unknown);
}

}  // namespace
}  // namespace tavu::client_assets
