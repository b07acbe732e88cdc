/*
 * Writes small bundles to a temp folder, loads them with load_client_assets() and checks the
 * summary line, the lookups, the glyph contract lines and the error texts. Tests of a complete
 * world start from full_bundle(), change the bundle in memory and only then call load(), which
 * writes it out. Tests that load more than once give each load its own folder, because writing a
 * bundle doesn't remove the files an earlier one left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/assets/client_asset_set.h"
#include "tests/client_assets/fixture_bundle.h"
#include "tests/common/temp_folder.h"

namespace tavu::client_assets {
namespace {

using testing::FixtureBundle;
using testing::Json;

class ClientAssetSetLoad : public testing_files::TempFolder {
 protected:
  // Clears lines first, so that afterwards they hold only what this load reported. Each text is
  // copied, since the string_view need not stay valid after the callback returns.
  ClientAssetResult<ClientAssetSet> load(const FixtureBundle& b, const std::string& folder = "bundle") {
    lines.clear();
    return load_client_assets(b.source(root_ / folder), [&](std::string_view line) { lines.emplace_back(line); });
  }
  std::string glyph_manifest_path(const std::string& folder = "bundle") const {
    return (root_ / folder / "assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json").string();
  }
  // Glyph sheets "kill_skull" (with the given glyphs) and "cockpit_icons".
  static void add_glyphs(FixtureBundle& b, const std::string& skull_glyphs) {
    // Both images of both sheets are needed: a single missing image fails the loading of the
    // sheets as a whole.
    for (const char* key : {"kill_skull", "cockpit_icons"}) {
      b.files[std::string("assets/ui/cockpit_glyphs/") + key + "_core.png"] = testing::solid_png(2, 2);
      b.files[std::string("assets/ui/cockpit_glyphs/") + key + "_glow.png"] = testing::solid_png(2, 2);
    }
    // kill_skull is written as an object and the icons sheet as an array of id, core path and glow
    // path, so both forms are read. skull_glyphs is pasted in as it stands and must be a complete
    // JSON object.
    b.files[std::string(kCockpitGlyphManifestPath)] =
        R"({"sheets":{"kill_skull":{"sheet_id":"kill_skull","core_path":"assets/ui/cockpit_glyphs/kill_skull_core.png",)"
        R"("glow_path":"assets/ui/cockpit_glyphs/kill_skull_glow.png","glyphs":)" +
        skull_glyphs +
        R"(}},)"
        R"("icons":["cockpit_icons","assets/ui/cockpit_glyphs/cockpit_icons_core.png",)"
        R"("assets/ui/cockpit_glyphs/cockpit_icons_glow.png"]})";
  }
  // A world with one airfield, one hangar construct, rivers, a contract and
  // two aircraft profiles.
  static FixtureBundle full_bundle() {
    FixtureBundle b;
    // At the contract's scale of 10 mm per unit this mesh is 5840 mm long, just what its entry
    // says. The type_b mesh below comes to 10000 mm against the same 5840, so it breaks a scale
    // rule on purpose.
    b.add_mesh("aircraft/type_a/mesh", "v 0 0 0\nv 0 0 584\nf 1 2\n");  // 584 model units long
    b.add_mesh("aircraft/type_b/mesh", "v 0 0 0\nv 0 0 1000\n");
    b.add_mesh("world/airfield_structure_a", "v 0 0 0\nv 1240 0 0\n");
    b.add_overlay("aircraft/type_a/forward");
    b.add_overlay("aircraft/type_a/left");
    // The overlays go in the order forward, left, right, rear down. No asset is called ui/none, so
    // the right view stays without an overlay, while the left image serves for rear down as well.
    b.add_aircraft("aircraft/type_a", "aircraft/type_a/mesh",
                   {"aircraft/type_a/forward", "aircraft/type_a/left", "ui/none", "aircraft/type_a/left"});
    b.add_aircraft("aircraft/type_b", "aircraft/type_b/mesh", {"aircraft/type_a/forward"});
    b.add_asset("world/rivers", {{"river_network", "assets/world/rivers.json"}});
    // Each polyline is its width in mm, its tier and its points; here there are two polylines with
    // 2 + 1 = 3 points, shown in the summary as rivers=2:3.
    b.files["assets/world/rivers.json"] =
        R"({"version":1,"polylines":[[250000,3,[[1,2,3],[4,5,6]]],[400000,4,[[7,8,9]]]]})";
    Json contract = testing::contract_with({testing::mesh_entry("aircraft/type_a/mesh", 5840, 10000),
                                            testing::mesh_entry("aircraft/type_b/mesh", 5840, 10000),
                                            testing::mesh_entry("world/airfield_structure_a", 12400, 10000, "pair")});
    // 5840 mm over 584 units is 10 mm per unit, or 10000 in thousandths; the summary shows it as
    // scale=units@10000.
    contract["unit_families"] = Json::array({{{"unit_family_id", "units"},
                                              {"reference_asset_id", "aircraft/type_a/mesh"},
                                              {"reference_physical_longest_mm", 5840},
                                              {"reference_raw_longest_extent_obj_units", 584},
                                              {"resolved_scale_milli", 10000}}});
    contract["layout_families"] = Json::array({{{"layout_id", "layout/one"},
                                                {"field_pad_size_mm", {600000, 400000}},
                                                {"runway_size_mm", {900000, 120000}},
                                                {"runway_offset_mm", {0, 0}}}});
    // Fields get their layout by the prefix of their id, so field/anything finds layout/one
    // although only field/north is defined.
    contract["field_layout_assignments"] =
        Json::array({{{"assignment_id", "a"}, {"layout_id", "layout/one"}, {"field_id_prefixes", {"field/"}}}});
    // add_world() copies these members into the world definition at its top level. The one child
    // of the construct is what the summary counts as placed=1.
    Json extra = {
        {"fields", Json::array({{{"field_id", "field/north"}, {"display_name", "N"}, {"center_mm", {0, 0}}}})},
        {"constructs", Json::array({{{"construct_id", "hangars"},
                                     {"anchor_mm", {0, 0, 0}},
                                     {"yaw_degrees", 0},
                                     {"children", Json::array({{{"child_id", "h1"},
                                                                {"asset_id", "world/airfield_structure_a"},
                                                                {"offset_mm", {0, 0, 0}},
                                                                {"yaw_degrees", 0},
                                                                {"scale_milli", 1000}}})}}})}};
    // The contract is turned into text here, so it must be complete by now; a later change has to
    // edit the file's text, as FullBundleSummaryAndLookups does.
    b.add_world(contract, extra);
    return b;
  }

  // The texts the last load() received through its callback, in order.
  std::vector<std::string> lines;
};

TEST_F(ClientAssetSetLoad, EmptyBundleLoadsWithTheUnavailableLine) {
  FixtureBundle b;
  auto set = load(b);
  ASSERT_TRUE(set.has_value()) << set.error().display();
  EXPECT_EQ(set->summary_line,
            "bundle fixture_bundle world=none placed=0 mesh=no overlays=0 cockpit_glyphs=no rivers=none "
            "bounds=n/a scale=n/a layout=n/a rules=n/a");
  EXPECT_FALSE(set->world.has_value());
  EXPECT_TRUE(set->aircraft.empty());
  EXPECT_FALSE(set->has_cockpit_glyph_sheets());
  // A missing glyph manifest is reported in one line and the load still succeeds, unlike the
  // missing rivers file in FatalFailures.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "cockpit_glyph_contract=unavailable bundle=fixture_bundle detail=failed to read asset file " +
                glyph_manifest_path() + ": No such file or directory (os error 2) fallback=vector_cockpit_only"}));
}

TEST_F(ClientAssetSetLoad, FullBundleSummaryAndLookups) {
  FixtureBundle b = full_bundle();
  add_glyphs(b, R"({"kill_skull_open":[[0,0,1,1],1],"kill_skull_closed":[[0,0,1,1],1]})");
  b.add_mesh("aircraft/ordnance/bomb_body", "v 0 0 0\nv 0 0 50\n");
  // The bomb body needs its own contract entry, or the load fails as in FatalFailures. 16 is the
  // length of the text searched for, so the new entry lands just inside the bracket; its trailing
  // comma is right only because other entries follow.
  b.files["assets/world/contract.json"].insert(
      b.files["assets/world/contract.json"].find("\"mesh_entries\":[") + 16,
      testing::mesh_entry("aircraft/ordnance/bomb_body", 500, 10000).dump() + ",");
  auto set = load(b);
  ASSERT_TRUE(set.has_value()) << set.error().display();
  // overlays=4 is three for type_a and one for type_b. mesh_max is the airfield structure, 1240
  // units at 10 mm each, or 12.4 m. worst is the type_b mesh, 10000 mm over 5840, or 1.71. The
  // world is only a few metres across, so its bounds round to 0.0 km.
  EXPECT_EQ(set->summary_line,
            "bundle fixture_bundle world=world/fixture placed=1 mesh=yes overlays=4 cockpit_glyphs=yes rivers=2:3 "
            "bounds=0.0x0.0km mesh_max=12.4m scale=units@10000 layout=layout/one rules=3fail worst=1.71x "
            "first_fail=aircraft:aircraft/type_b/mesh");
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(set->bomb_body.has_value());
  // The contract's scale is in thousandths: 10000 becomes 10.0.
  EXPECT_EQ(set->bomb_body->scale, 10.0f);
  ASSERT_TRUE(set->world && set->world->rivers);
  EXPECT_EQ((*set->world->rivers)[1].tier, 4);

  const AircraftAssetSet* a = find_aircraft_assets(*set, "aircraft/type_a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->overlay_forward && a->overlay_left && a->overlay_rear_down);
  EXPECT_FALSE(a->overlay_right.has_value());  // a binding that names no asset
  EXPECT_EQ(a->overlay_forward_sha256, std::optional<std::string>("abc123"));
  EXPECT_EQ(a->mesh_near.scale, 10.0f);
  EXPECT_EQ(a->mesh_near_asset_id, "aircraft/type_a/mesh");
  // An unknown aircraft id gives the type_a set here, not nullptr, so a result from this lookup
  // does not prove that the id exists.
  EXPECT_EQ(find_aircraft_assets(*set, "aircraft/unknown"), a);
  EXPECT_EQ(find_aircraft_assets(*set, "aircraft/type_b")->mesh_near_asset_id, "aircraft/type_b/mesh");
  ASSERT_NE(find_field_layout(*set, "field/anything"), nullptr);
  EXPECT_EQ(find_field_layout(*set, "field/anything")->layout_id, "layout/one");
  EXPECT_EQ(find_field_layout(*set, "other"), nullptr);
  ASSERT_TRUE(set->cockpit_glyph_sheets.has_value());
  EXPECT_NE(find_cockpit_glyph_sheet(*set->cockpit_glyph_sheets, "cockpit_icons"), nullptr);
  // This lookup returns the address of the map's own element, so the pointer is valid only as long
  // as set is. It has no fallback, and it tells upper from lower case.
  EXPECT_EQ(find_world_mesh(set->aircraft, "aircraft/type_b"), &set->aircraft.at("aircraft/type_b"));
  EXPECT_EQ(find_world_mesh(set->aircraft, "Aircraft/type_b"), nullptr);
}

// Glyph sheets that load but lack a kill_skull glyph, or the whole sheet, degrade the contract:
// the load succeeds and one line names what is missing.
TEST_F(ClientAssetSetLoad, KillSkullChecksAndDuplicateProfiles) {
  const struct {
    std::string glyphs;
    std::string detail;
  } cases[] = {
      {R"({"kill_skull_open":[[0,0,1,1],1]})", "missing_glyphs=kill_skull/kill_skull_closed"},
      {"{}", "missing_glyphs=kill_skull/kill_skull_closed,kill_skull_open"},
  };
  for (const auto& c : cases) {
    FixtureBundle b = full_bundle();
    add_glyphs(b, c.glyphs);
    // The line break must come out as a backslash and an n, in the reported line and in the
    // summary, so that each stays on one line.
    b.bundle_id = "bundle\nid";
    // The two details differ in length, so each case gets its own folder.
    auto set = load(b, "b" + std::to_string(c.detail.size()));
    ASSERT_TRUE(set.has_value()) << set.error().display();
    EXPECT_TRUE(set->has_cockpit_glyph_sheets());  // kept either way
    EXPECT_EQ(lines,
              (std::vector<std::string>{"cockpit_glyph_contract=degraded bundle=bundle\\nid detail=" + c.detail +
                                        " fallback=central_mfd_status action=restore_glyph_manifest_registration"}));
    // The 16 characters are "bundle " (7), "bundle" (6), the backslash, the n and the i.
    EXPECT_EQ(set->summary_line.substr(0, 16), "bundle bundle\\ni");
  }
  // No kill_skull sheet at all; a later profile with the same id replaces the earlier.
  FixtureBundle b = full_bundle();
  // Called for its image files; the manifest it writes is replaced just below by one that has only
  // the icons sheet.
  add_glyphs(b, "{}");
  b.files[std::string(kCockpitGlyphManifestPath)] =
      R"({"icons":["cockpit_icons","assets/ui/cockpit_glyphs/cockpit_icons_core.png","assets/ui/cockpit_glyphs/cockpit_icons_glow.png"]})";
  // Only the id changes: the second profile still binds the type_b mesh and a single overlay,
  // which shows below which of the two was kept.
  b.aircraft[1]["aircraft_id"] = "aircraft/type_a";
  auto set = load(b, "dup");
  ASSERT_TRUE(set.has_value()) << set.error().display();
  EXPECT_NE(lines.at(0).find(" detail=missing_sheet=kill_skull "), std::string::npos);
  ASSERT_EQ(set->aircraft.size(), 1u);
  EXPECT_EQ(set->aircraft.at("aircraft/type_a").mesh_near_asset_id, "aircraft/type_b/mesh");
  // The count is taken after the replacement: the three overlays of the first profile are gone and
  // the one of the second remains.
  EXPECT_NE(set->summary_line.find(" overlays=1 "), std::string::npos);
}

TEST_F(ClientAssetSetLoad, FatalFailures) {
  // Errors about the contract's content carry this fixed name in place of a file path, so they
  // need no folder filled in.
  const std::string contract_text = "failed to parse asset file <world-scale-contract>: ";
  // Each change breaks a fresh full bundle in one way. {root} stands for the case's folder, which
  // is known only inside the loop.
  const struct {
    std::function<void(FixtureBundle&)> change;
    std::string error;
  } cases[] = {
      {[](FixtureBundle& b) {
         // With no ids write_to() leaves the world profile out, so the loader finds no contract,
         // though the contract's asset and file are still in the bundle.
         b.world_profile_ids = Json::array();
         b.add_mesh("x");
         b.aircraft = Json::array();
         b.add_aircraft("aircraft/x", "x", {});
       },
       contract_text + "bundle contains canonical world or aircraft meshes but no world scale contract asset"},
      {[](FixtureBundle& b) { b.aircraft[0]["bindings"]["mesh_mid"] = "aircraft/none"; },
       "failed to parse asset file {root}/assets/aircraft/none: missing asset entry"},
      {[](FixtureBundle& b) {
         b.add_mesh("aircraft/c/mesh");
         b.add_aircraft("aircraft/c", "aircraft/c/mesh", {});
       },
       contract_text + "missing scale ledger entry for aircraft asset aircraft/c/mesh"},
      {[](FixtureBundle& b) { b.files["assets/world/rivers.json"] = R"({"version":2,"polylines":[]})"; },
       "failed to parse asset file {root}/assets/world/rivers.json: unsupported river network version 2"},
      {[](FixtureBundle& b) { b.files.erase("assets/world/rivers.json"); },
       "failed to read asset file {root}/assets/world/rivers.json: No such file or directory (os error 2)"},
      {[](FixtureBundle& b) { b.add_mesh("aircraft/ordnance/bomb_body"); },
       contract_text + "missing scale ledger entry for aircraft asset aircraft/ordnance/bomb_body"},
      {[](FixtureBundle& b) { b.files["assets/world/contract.json"] = "{"; },
       "failed to parse world asset file {root}/assets/world/contract.json: EOF while parsing an object at line 1 "
       "column 1"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    FixtureBundle b = full_bundle();
    cases[i].change(b);
    const std::string folder = "case" + std::to_string(i);
    auto set = load(b, folder);
    ASSERT_FALSE(set.has_value()) << i;
    std::string expected = cases[i].error;
    // 6 is the length of "{root}"; texts without it are compared as they stand.
    if (const auto at = expected.find("{root}"); at != std::string::npos)
      expected.replace(at, 6, (root_ / folder).string());
    EXPECT_EQ(testing::slashed(set.error().display()), testing::slashed(expected)) << i;
  }
  // No manifest at all: the manifest loader's text.
  auto none =
      load_client_assets(assets::directory_bundle_source(root_ / "absent", assets::BundleSourceKind::CommandLine));
  // The source is built directly, because load() would write a manifest into the folder first.
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ClientAssetError::Kind::Manifest);
}

TEST_F(ClientAssetSetLoad, RiversWithoutAWorldAreCheckedButNotKept) {
  FixtureBundle b;
  // The asset is listed, but no world profile is written, so there is no world to hold the rivers.
  b.add_asset("world/rivers", {{"river_network", "assets/world/rivers.json"}});
  // A width of 1 is accepted, even with no points; a width of 0, below, is refused. That error
  // shows that the file is still checked when its rivers would be dropped.
  b.files["assets/world/rivers.json"] = R"({"version":1,"polylines":[[1,0,[]]]})";
  auto set = load(b);
  ASSERT_TRUE(set.has_value()) << set.error().display();
  EXPECT_NE(set->summary_line.find(" rivers=none "), std::string::npos);
  b.files["assets/world/rivers.json"] = R"({"version":1,"polylines":[[0,0,[]]]})";
  EXPECT_EQ(testing::error_text(load(b, "bad")),
            "failed to parse asset file " + testing::slashed((root_ / "bad/assets/world/rivers.json").string()) +
                ": river polyline 0 has invalid width_mm 0");
}

}  // namespace
}  // namespace tavu::client_assets
