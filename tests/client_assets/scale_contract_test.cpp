/*
 * Tests the check of a world against its scale contract, from selector lookup to the one-line
 * summary. The helper builtin_like gives a small valid contract that several tests edit; lookup
 * tables are built from it, selectors are resolved to lengths in millimetres, and the resolver
 * turns unit families, meshes and rules into a list of checks. The tests keep two outcomes apart:
 * a measured mismatch is a failed check inside a summary, while a missing entry, layout or
 * selector ends the resolve with an error.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "client/assets/scale_contract.h"
#include "client/assets/scale_selector.h"

namespace tavu::client_assets {
namespace {

// The extents fall by halves, 5840 giving 5840, 2920 and 1460, so a value read from the wrong axis
// shows. The longest side equals x, which is why those two selectors agree.
assets::WorldScaleMeshEntry entry(std::string id, std::int32_t longest, std::optional<std::string> group = {},
                                  std::uint32_t scale_milli = 10000) {
  assets::WorldScaleMeshEntry e;
  e.asset_id = std::move(id);
  e.resolved_scale_milli = scale_milli;
  e.resolved_extents_mm = {longest, longest / 2, longest / 4};
  e.resolved_longest_mm = longest;
  e.composition_group = std::move(group);
  return e;
}

// The built-in contract's shape: two aircraft, a hangar pair, one layout.
assets::WorldScaleContractDefinition builtin_like() {
  assets::WorldScaleContractDefinition c;
  // 584 mesh units at a scale of 10000 / 1000 = 10 make the 5840 mm of the mesh entry below.
  c.unit_families.push_back({"runtime_mesh_units_v1", "aircraft/type_a/mesh_near", 5840, 584, 10000, {}, {}, {}, {}});
  c.mesh_entries = {entry("aircraft/type_a/mesh_near", 5840),
                    entry("world/airfield_structure_a", 12400, "airfield_hangar_pair_ab"),
                    entry("world/airfield_structure_b", 12400, "airfield_hangar_pair_ab")};
  assets::WorldFieldLayoutDefinition layout;
  layout.layout_id = "airfield/clean_service_slot_rows_v1";
  layout.field_pad_size_mm = {600000, 400000};
  layout.runway_size_mm = {900000, 120000};
  // Each row has 4 columns set 120000 apart. Its span is 3 gaps plus one hangar group: 3 * 120000
  // + 24800 = 384800.
  layout.hangar_rows = {{"north", 4, 0, 120000, 0, "airfield_hangar_pair_ab", {}},
                        {"south", 4, 0, 120000, 0, "airfield_hangar_pair_ab", {}}};
  c.layout_families = {layout};
  c.field_layout_assignments = {{"main", "airfield/clean_service_slot_rows_v1", {}, {"field/"}, {}}};
  // Bounds are in thousandths. The hangar pair against the aircraft is 24800 / 5840 = 4.25, above
  // the minimum of 3; the row span against the pad is 384800 / 600000 = 0.64, below the maximum of
  // 1.
  c.relationship_rules = {
      {"hangar_pair_vs_aircraft",
       "ratio",
       "composition_group:airfield_hangar_pair_ab",
       "asset:aircraft/type_a/mesh_near",
       "longest",
       3000,
       {},
       {}},
      {"rows_fit_pad",
       "ratio",
       "layout:airfield/clean_service_slot_rows_v1:hangar_row_span_x",
       "layout:airfield/clean_service_slot_rows_v1:field_pad_width",
       "x",
       {},
       1000,
       {}},
  };
  return c;
}

// Bundles the three tables that a selector needs and makes resolving a plain call. Tests that edit
// the contract build a new Tables for each call, so that no lookup works from an older state. The
// entry table is built from the contract's address, so keep the contract alive while this is in
// use.
struct Tables {
  explicit Tables(const assets::WorldScaleContractDefinition& c)
      : entries(build_contract_entry_table(&c)),
        layouts(build_layout_table(c)),
        groups(build_composition_group_table(c)) {}
  std::optional<float> operator()(std::string_view selector, std::string_view axis) const {
    return resolve_scale_selector(selector, axis, entries, layouts, groups);
  }
  ContractEntryTable entries;
  LayoutTable layouts;
  CompositionGroupTable groups;
};

TEST(ScaleSelectorResolve, Table) {
  const auto contract = builtin_like();
  const Tables resolve(contract);
  const std::string layout = "layout:airfield/clean_service_slot_rows_v1:";
  const struct {
    std::string selector;
    std::string axis;
    std::optional<float> value;
  } cases[] = {
      {"asset:aircraft/type_a/mesh_near", "longest", 5840.0f},
      {"asset:aircraft/type_a/mesh_near", "scalar", 5840.0f},
      {"asset:aircraft/type_a/mesh_near", "x", 5840.0f},
      {"asset:aircraft/type_a/mesh_near", "y", 2920.0f},
      {"asset:aircraft/type_a/mesh_near", "z", 1460.0f},
      {"asset:aircraft/type_a/mesh_near", "X", std::nullopt},
      {"Asset:aircraft/type_a/mesh_near", "longest", std::nullopt},
      {"asset:aircraft/unknown", "longest", std::nullopt},
      {"composition_group:airfield_hangar_pair_ab", "longest", 24800.0f},
      {"composition_group:airfield_hangar_pair_ab", "y", 12400.0f},
      {"composition_group:nothing", "x", std::nullopt},
      {layout + "field_pad_width", "anything", 600000.0f},
      {layout + "field_pad_height", "", 400000.0f},
      {layout + "runway_length", "x", 900000.0f},
      {layout + "runway_width", "x", 120000.0f},
      {layout + "hangar_row_span_x", "x", 384800.0f},
      {layout + "Runway_length", "x", std::nullopt},
      {layout + "runway_length:extra", "x", std::nullopt},
      {"layout:airfield/clean_service_slot_rows_v1", "x", std::nullopt},
      {"layout:unknown:runway_length", "x", std::nullopt},
      {"asse", "x", std::nullopt},
      {"other:thing", "x", std::nullopt},
  };
  // A group is the sum of its members on the asked axis: 12400 + 12400 for longest, 6200 + 6200
  // for y. Kinds, measure names and axes are matched with case, and layout measures ignore the
  // axis, which may even be empty.
  for (const auto& c : cases) EXPECT_EQ(resolve(c.selector, c.axis), c.value) << c.selector << " " << c.axis;
}

TEST(ScaleSelectorResolve, HangarRowSpans) {
  auto contract = builtin_like();
  auto& rows = contract.layout_families[0].hangar_rows;
  const std::string span = "layout:airfield/clean_service_slot_rows_v1:hangar_row_span_x";
  // With one column there are no gaps, so the spacing of 999999 must not count; both rows measure
  // just the group, 12400 + 12400.
  rows = {{"a", 0, 0, 120000, 0, "airfield_hangar_pair_ab", {}}, {"b", 1, 0, 999999, 0, "airfield_hangar_pair_ab", {}}};
  EXPECT_EQ(Tables(contract)(span, "x"), 24800.0f);  // count 0 and 1 add no column spacing
  // A row with an unknown group restarts the maximum; the last row missing gives nothing.
  rows = {{"a", 9, 0, 120000, 0, "airfield_hangar_pair_ab", {}},
          {"b", 1, 0, 0, 0, "gone", {}},
          {"c", 2, 0, 1000, 0, "airfield_hangar_pair_ab", {}}};
  // Row a alone would give 8 * 120000 + 24800 = 984800, but row b discards it, and row c leaves
  // 1000 + 24800.
  EXPECT_EQ(Tables(contract)(span, "x"), 25800.0f);
  rows.push_back({"d", 1, 0, 0, 0, "gone", {}});
  EXPECT_EQ(Tables(contract)(span, "x"), std::nullopt);
  rows.clear();
  EXPECT_EQ(Tables(contract)(span, "x"), std::nullopt);
  // Numbers at the i32 ends saturate instead of wrapping.
  rows = {{"a",
           std::numeric_limits<std::uint32_t>::max(),
           0,
           std::numeric_limits<std::int32_t>::max(),
           0,
           "airfield_hangar_pair_ab",
           {}}};
  // The sum stops at 2147483647, which a float can only hold as 2147483648.
  EXPECT_EQ(Tables(contract)(span, "x"), 2147483648.0f);
  contract.mesh_entries = {entry("x", std::numeric_limits<std::int32_t>::max(), "g"),
                           entry("y", std::numeric_limits<std::int32_t>::max(), "g")};
  // Wrapping the sum of the two maxima would give -2 here.
  EXPECT_EQ(Tables(contract)("composition_group:g", "longest"), 2147483648.0f);
}

TEST(ScaleContractEntries, KeyRuleAndScale) {
  const auto contract = builtin_like();
  const auto table = build_contract_entry_table(&contract);
  for (const char* key : {"aircraft/type_a/mesh_near", "assets/aircraft/type_a/mesh_near"}) {
    auto e = find_scale_contract_entry(table, key, "aircraft asset");
    ASSERT_TRUE(e.has_value()) << key;
    EXPECT_EQ((*e)->resolved_longest_mm, 5840);
  }
  EXPECT_EQ(find_scale_contract_entry(table, "world/airfield_structure_c", "world asset").error().display(),
            "failed to parse asset file <world-scale-contract>: missing scale ledger entry for world asset "
            "world/airfield_structure_c");
  // Only one leading assets/ is taken off, and the message names what is left.
  EXPECT_EQ(find_scale_contract_entry(table, "assets/assets/x", "aircraft asset").error().message,
            "missing scale ledger entry for aircraft asset assets/x");
  EXPECT_EQ(entry_scale(entry("a", 1, {}, 10000)), 10.0f);
  // A stored scale of 0 counts as 1 before the division by 1000, so the result stays above zero.
  EXPECT_EQ(entry_scale(entry("a", 1, {}, 0)), 0.001f);
}

TEST(ScaleContractTolerance, FloatArithmetic) {
  // Both ends belong to the range and must be compared as floats: 0.95f widened to double is about
  // 0.949999988, which would fall below a double 0.95.
  EXPECT_TRUE(within_tolerance(0.95f));
  EXPECT_TRUE(within_tolerance(1.05f));
  EXPECT_TRUE(within_tolerance(1.0f));
  EXPECT_FALSE(within_tolerance(9.0f / 10.0f));
  EXPECT_FALSE(within_tolerance(11.0f / 10.0f));
}

assets::CanonicalWorld world_of(std::uint32_t w, std::uint32_t h, std::int32_t cell,
                                std::vector<std::string> field_ids = {}) {
  // Width and height count grid points, so the spans are one less: 97 and 73 with 1 km cells give
  // 96 by 72 km. Grid and definition are filled alike so that the two cannot disagree.
  assets::CanonicalWorld world;
  world.terrain_grid.width = w;
  world.terrain_grid.height = h;
  world.terrain_grid.cell_size_mm = cell;
  world.definition.terrain.width = w;
  world.definition.terrain.height = h;
  world.definition.terrain.cell_size_mm = cell;
  for (auto& id : field_ids) world.definition.fields.push_back({std::move(id), "", {}, {}, {}, {}, {}, {}, {}});
  return world;
}

WorldObjectPlacement object(std::string asset_id, float extent, float scale) {
  // A placement's size is extent times scale, 1240 * 10 = 12400, which is the longest side in the
  // entry for its asset id.
  WorldObjectPlacement p;
  p.mesh.mesh.extent = extent;
  p.mesh.scale = scale;
  p.source = ConstructSource{"c", std::move(asset_id), {}, WorldObjectConfidence::unknown, WorldObjectGroup::other};
  return p;
}

TEST(ScaleContractResolve, BuiltinShapedSummary) {
  const auto contract = builtin_like();
  const auto world = world_of(97, 73, 1000000, {"field/a", "field/b"});
  const std::vector<WorldObjectPlacement> objects = {object("world/airfield_structure_a", 1240, 10),
                                                     object("world/airfield_structure_b", 1240, 10)};
  ScaledMesh plane{MeshAsset{{}, {}, 584, 0, 0}, 10};
  // The reference holds a pointer to plane, which must stay alive through the resolve. Its size,
  // 584 * 10 = 5840, matches the entry.
  const AircraftMeshRef meshes[] = {{"aircraft/type_a/mesh_near", &plane}};
  auto summary = resolve_world_scale_contract(world, contract, objects, meshes);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  // One unit family, one aircraft mesh, two placed objects and two rules make six; the label
  // checks below also fix that the aircraft comes before the objects.
  EXPECT_EQ(summary->checks.size(), 6u);
  EXPECT_EQ(summary->checks[2].label, "instance:0:world/airfield_structure_a");
  EXPECT_EQ(summary->checks[1].label, "aircraft:aircraft/type_a/mesh_near");
  // The worst ratio is the one farthest from 1 as a factor: 4.25 outweighs 0.64, whose inverse is
  // 1.56.
  EXPECT_EQ(format_scale_summary(*summary),
            "bounds=96.0x72.0km mesh_max=12.4m scale=runtime_mesh_units_v1@10000 "
            "layout=airfield/clean_service_slot_rows_v1 rules=pass worst=4.25x");
}

TEST(ScaleContractResolve, FailuresAndLabels) {
  const auto world = world_of(2, 2, 1000, {"field/a"});
  auto contract = builtin_like();
  // An unmeasured unit family fails but is no error; the scale label carries the status.
  contract.unit_families[0].reference_physical_longest_mm = 0;
  contract.unit_families[0].calibration_status = "draft";
  contract.unit_families.push_back({"second", "aircraft/type_a/mesh_near", 5840, 0, 7, {}, {}, {}, {}});
  auto summary = resolve_world_scale_contract(world, contract, {}, {});
  ASSERT_TRUE(summary.has_value());
  // A status appears in brackets only where it is set, and families are joined by commas in
  // contract order. With no placed objects the largest mesh is 0.
  EXPECT_EQ(format_scale_summary(*summary),
            "bounds=0.0x0.0km mesh_max=0m scale=runtime_mesh_units_v1@10000[draft],second@7 "
            "layout=airfield/clean_service_slot_rows_v1 rules=1fail worst=4.25x "
            "first_fail=unit_family:runtime_mesh_units_v1");

  const struct {
    std::function<void(assets::WorldScaleContractDefinition&, assets::CanonicalWorld&)> change;
    std::string message;
  } cases[] = {
      {[](auto& c, auto&) { c.unit_families[0].reference_asset_id = "nope"; },
       "missing scale ledger entry for unit family reference asset nope"},
      {[](auto& c, auto&) { c.field_layout_assignments.clear(); }, "field field/a is missing a layout assignment"},
      {[](auto& c, auto&) { c.field_layout_assignments[0].layout_id = "gone"; },
       "field field/a is missing a layout assignment"},
      {[](auto& c, auto&) { c.relationship_rules[0].lhs_selector = "asset:none"; },
       "rule hangar_pair_vs_aircraft could not resolve lhs selector asset:none"},
      {[](auto& c, auto&) {
         // Both sides are broken on purpose: the error must name the left selector, not the right
         // one.
         c.relationship_rules[0].lhs_selector = "asset:none";
         c.relationship_rules[0].rhs_selector = "asset:none2";
       },
       "rule hangar_pair_vs_aircraft could not resolve lhs selector asset:none"},
      {[](auto& c, auto&) { c.relationship_rules[1].rhs_selector = "layout:x"; },
       "rule rows_fit_pad could not resolve rhs selector layout:x"},
  };
  for (const auto& c : cases) {
    // Each change works on its own copies, so no case inherits the damage of the one before.
    auto cc = builtin_like();
    auto w = world;
    c.change(cc, w);
    auto r = resolve_world_scale_contract(w, cc, {}, {});
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().path, "<world-scale-contract>");
    EXPECT_EQ(r.error().message, c.message);
  }
  // An aircraft mesh without an entry is fatal.
  ScaledMesh plane{MeshAsset{}, 10};
  const AircraftMeshRef meshes[] = {{"aircraft/none", &plane}};
  EXPECT_EQ(resolve_world_scale_contract(world, builtin_like(), {}, meshes).error().message,
            "missing scale ledger entry for aircraft asset aircraft/none");
}

TEST(ScaleContractResolve, WorstRatioAndBounds) {
  auto contract = builtin_like();
  // The rule half gives 12400 / 24800 = 0.5 and the other three give 2. Both are a factor of 2
  // away from 1, so order decides the tie. Bounds of 2000 on both sides admit exactly 2, while a
  // maximum of 1999 does not.
  contract.relationship_rules = {
      {"half",
       "ratio",
       "asset:world/airfield_structure_a",
       "composition_group:airfield_hangar_pair_ab",
       "longest",
       {},
       {},
       {}},
      {"double",
       "ratio",
       "composition_group:airfield_hangar_pair_ab",
       "asset:world/airfield_structure_a",
       "longest",
       {},
       {},
       {}},
      {"exact_min",
       "ratio",
       "composition_group:airfield_hangar_pair_ab",
       "asset:world/airfield_structure_a",
       "longest",
       2000,
       2000,
       {}},
      {"max_fail",
       "ratio",
       "composition_group:airfield_hangar_pair_ab",
       "asset:world/airfield_structure_a",
       "longest",
       {},
       1999,
       {}},
  };
  // Without unit families the rules come first in the checks, which puts exact_min at index 2.
  contract.unit_families.clear();
  const auto world = world_of(1, 0, 1000);  // no fields: layout n/a; no rows: span 0
  auto summary = resolve_world_scale_contract(world, contract, {}, {});
  ASSERT_TRUE(summary.has_value());
  ASSERT_TRUE(summary->worst_ratio.has_value());
  EXPECT_EQ(*summary->worst_ratio, 0.5f);  // ties keep the earlier check
  EXPECT_TRUE(summary->checks[2].passed);
  EXPECT_EQ(format_scale_summary(*summary),
            "bounds=0.0x0.0km mesh_max=0m scale= layout=n/a rules=1fail worst=0.50x first_fail=max_fail");
}

}  // namespace
}  // namespace tavu::client_assets
