/*
 * Checks how the world scale contract and its nested records are read from JSON, and how a field
 * id leads to a layout. The contract and rule helpers build small documents around a varying tail,
 * and the tests feed these or literal text to the parser. Most tests are tables of input and exact
 * error text, where an empty expected message marks input that must be accepted. Records are tried
 * both as objects and as positional arrays, so reordering a record's fields changes what these
 * tests see.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "assets/world_scale_contract.h"
#include "doc_test_util.h"

namespace tavu::assets {
namespace {

using testing::message_of;
using testing::ReadCase;

// The tail lands inside the outer object, right after the third key, so it must be empty or begin
// with a comma. Doubled braces are fmt escapes for single ones, and the lone pair before the last
// brace takes the tail.
std::string contract(std::string_view rest) {
  return fmt::format(R"({{"schema_version":"world_scale_contract_definition_v1",)"
                     R"("world_id":"world/release_candidate_03","default_unit_family_id":"runtime_mesh_units_v1"{}}})",
                     rest);
}

// Holds the five keys a rule cannot do without and leaves the object open, so extra must be empty
// or begin with a comma. Repeating a key in extra is how the duplicate field case is made.
std::string rule(std::string_view extra) {
  return std::string(
             R"({"rule_id":"r","rule_type":"min_ratio","lhs_selector":"a","rhs_selector":"b","axis":"longest")") +
         std::string(extra) + "}";
}

// Lists that are left out read as empty, not as an error. The same three values as a positional
// array must give an equal contract, which ties the array order to the schema version, world id
// and default unit family.
TEST(WorldScaleContract, ThreeKeysGiveFiveEmptyLists) {
  auto c = parse_world_scale_contract(contract(""));
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_TRUE(c->unit_families.empty() && c->mesh_entries.empty() && c->layout_families.empty() &&
              c->field_layout_assignments.empty() && c->relationship_rules.empty());
  auto positional = parse_world_scale_contract(
      R"(["world_scale_contract_definition_v1", "world/release_candidate_03", "runtime_mesh_units_v1"])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional, *c);
}

// Keys come in a different order from the positional form and an unknown key closes the document,
// so this also shows that order does not matter in objects and that unknown keys are skipped
// whatever they hold.
TEST(WorldScaleContract, FullDocument) {
  auto c = parse_world_scale_contract(contract(R"(,
    "relationship_rules":[{"axis":"longest","lhs_selector":"composition_group:airfield_hangar_pair_ab",
       "min_ratio_milli":3000,"notes":"n","rhs_selector":"asset:aircraft/type_a/mesh_near",
       "rule_id":"airfield_hangar_pair_vs_reference_aircraft","rule_type":"min_ratio"}],
    "unit_families":[{"notes":"n","reference_asset_id":"aircraft/type_a/mesh_near","reference_physical_longest_mm":5840,
       "reference_raw_longest_extent_obj_units":584,"resolved_scale_milli":10000,"unit_family_id":"runtime_mesh_units_v1"}],
    "mesh_entries":[{"asset_category":"world","asset_id":"world/airfield_structure_a","composition_group":"airfield_hangar_pair_ab",
       "confidence":"high","notes":"n","raw_extents_obj_units":[640,700,1240],"resolved_extents_mm":[6400,7000,12400],
       "resolved_longest_mm":12400,"resolved_scale_milli":10000,"semantic_role":"airfield_hangar_half",
       "unit_family_id":"runtime_mesh_units_v1"}],
    "layout_families":[{"field_pad_size_mm":[600000,300000],"hangar_rows":[{"center_offset_y_mm":-95000,
       "column_spacing_mm":120000,"count":4,"first_center_offset_x_mm":-180000,
       "hangar_composition_group":"airfield_hangar_pair_ab","notes":"n","row_id":"north_row"}],
       "layout_id":"airfield/clean_service_slot_rows_v1","notes":"n","runway_offset_mm":[0,0],"runway_size_mm":[900000,120000]},
       {"layout_id":"bare","field_pad_size_mm":[1,1],"runway_size_mm":[1,1],"runway_offset_mm":[0,0]}],
    "field_layout_assignments":[{"assignment_id":"all","field_id_prefixes":["field/"],
       "layout_id":"airfield/clean_service_slot_rows_v1","notes":"n"},{"assignment_id":"bare","layout_id":"x"}],
    "undefined_key":{"anything":[1,2,{"x":null}]})"));
  ASSERT_TRUE(c) << c.error().display();
  // An optional text that is absent stays nullopt rather than turning into an empty string.
  EXPECT_EQ(c->unit_families.at(0).calibration_status, std::nullopt);
  EXPECT_EQ(c->unit_families.at(0).calibration_notes, std::nullopt);
  EXPECT_EQ(c->mesh_entries.at(0).resolved_extents_mm, (std::array<std::int32_t, 3>{6400, 7000, 12400}));
  EXPECT_EQ(c->mesh_entries.at(0).composition_group, "airfield_hangar_pair_ab");
  EXPECT_EQ(c->layout_families.at(0).hangar_rows.at(0).count, 4u);
  // The second layout and the second assignment carry only their required keys, so their lists
  // must be empty and their notes unset.
  EXPECT_TRUE(c->layout_families.at(1).hangar_rows.empty());
  EXPECT_EQ(c->layout_families.at(1).notes, std::nullopt);
  EXPECT_TRUE(c->field_layout_assignments.at(1).field_ids.empty());
  EXPECT_TRUE(c->field_layout_assignments.at(1).field_id_prefixes.empty());
  EXPECT_EQ(c->relationship_rules.at(0).min_ratio_milli, 3000u);
  EXPECT_EQ(c->relationship_rules.at(0).max_ratio_milli, std::nullopt);
}

TEST(WorldScaleContract, DocumentEdgeList) {
  // A list may be left out but may not be null. In positional form three elements are enough and
  // eight are the limit: two fail with a length error that names all eight fields, optional ones
  // included, while nine fail as trailing characters.
  const std::pair<std::string, const char*> cases[] = {
      {contract(R"(,"unit_families":null)"), "invalid type: null, expected a sequence"},
      {contract(R"(,"mesh_entries":null)"), "invalid type: null, expected a sequence"},
      {R"(["s","w"])", "invalid length 2, expected struct WorldScaleContractDefinition with 8 elements"},
      {R"(["s","w","u",[],[],[],[],[],[]])", "trailing characters"},
      {contract(R"(,"relationship_rules":[],"relationship_rules":[])"), "duplicate field `relationship_rules`"},
      {contract(R"(,"relationship_rules":[)" + rule(R"(,"axis":"x")") + "]"), "duplicate field `axis`"},
      {contract(R"(,"relationship_rules":[{"rule_id":"r","rule_type":"t","lhs_selector":"a","rhs_selector":"b"}])"),
       "missing field `axis`"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of<WorldScaleContractDefinition>(text), message) << text;
}

TEST(WorldScaleContract, RuleBounds) {
  // Both ratio bounds are optional, and null counts as absent. They are unsigned 32-bit values, so
  // 4294967296, one past the largest, is an invalid value, while 3000.5 fails earlier as the wrong
  // type.
  const std::pair<const char*, const char*> bounds[] = {
      {"", ""},
      {R"(,"min_ratio_milli":null,"max_ratio_milli":900)", ""},
      {R"(,"min_ratio_milli":-1)", "invalid value: integer `-1`, expected u32"},
      {R"(,"min_ratio_milli":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"(,"max_ratio_milli":3000.5)", "invalid type: floating point `3000.5`, expected u32"},
  };
  for (const auto& [extra, message] : bounds)
    EXPECT_EQ(message_of<WorldScaleRuleDefinition>(rule(extra)), message) << extra;
}

TEST(WorldScaleContract, LayoutsRowsAndFamilies) {
  // The second element is the unsigned count, where 0 is allowed and -1 is not; the offsets and
  // spacing are signed 32-bit, so 2147483648 is one too large. Six elements suffice because the
  // seventh, notes, is optional, yet the length error still speaks of seven.
  const ReadCase rows[] = {
      {R"(["r",-1,0,0,0,"g"])", "invalid value: integer `-1`, expected u32"},
      {R"(["r",1,0,2147483648,0,"g"])", "invalid value: integer `2147483648`, expected i32"},
      {R"(["r",1,0,0,0])", "invalid length 5, expected struct WorldHangarRowDefinition with 7 elements"},
      {R"(["r",0,0,0,0,"g"])", ""},
  };
  for (const ReadCase& c : rows) EXPECT_EQ(message_of<WorldHangarRowDefinition>(c.text), c.message) << c.text;
  // Sizes and offsets are pairs of exactly two numbers: one is a length error, three are trailing
  // characters. The layout itself needs four elements, and the rows and notes after them may be
  // missing.
  const ReadCase layouts[] = {
      {R"(["l",[1],[1,1],[0,0]])", "invalid length 1, expected an array of length 2"},
      {R"(["l",[1,1,1],[1,1],[0,0]])", "trailing characters"},
      {R"(["l",[1,1],[1,1]])", "invalid length 3, expected struct WorldFieldLayoutDefinition with 6 elements"},
      {R"(["l",[1,1],[1,1],[0,0]])", ""},
  };
  for (const ReadCase& c : layouts) EXPECT_EQ(message_of<WorldFieldLayoutDefinition>(c.text), c.message) << c.text;
  // The first five of the nine elements are required: with five present the reader gets as far as
  // the range of the last one, with four it stops at the length.
  EXPECT_EQ(message_of<WorldUnitFamilyDefinition>(R"(["u","a",5840,584,-1])"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(message_of<WorldUnitFamilyDefinition>(R"(["u","a",5840,584])"),
            "invalid length 4, expected struct WorldUnitFamilyDefinition with 9 elements");
  EXPECT_EQ(message_of<WorldFieldLayoutAssignment>(R"(["a"])"),
            "invalid length 1, expected struct WorldFieldLayoutAssignment with 5 elements");
  // The list may be absent, but an element that is present has to be a string; numbers are not
  // converted.
  EXPECT_EQ(message_of<WorldFieldLayoutAssignment>(R"({"assignment_id":"a","layout_id":"l","field_ids":[1]})"),
            "invalid type: integer `1`, expected a string");
}

TEST(WorldScaleContract, MeshEntryEdgeList) {
  // Has no braces and lacks both resolved_scale_milli and confidence, so each case that uses it
  // adds those keys, or leaves one out, and closes the object itself.
  const std::string base =
      R"("asset_id":"a","asset_category":"world","semantic_role":"r","unit_family_id":"u",)"
      R"("raw_extents_obj_units":[1,2,3],"resolved_extents_mm":[10,20,30],"resolved_longest_mm":30)";
  // Missing keys are reported in field order, so an object with only asset_id and semantic_role
  // names asset_category first. The scale accepts 4294967295 and refuses 10000.0, since a float is
  // the wrong type even when whole. As an array, nine elements are required and two more may
  // follow, null included; a twelfth is trailing. The eighth is signed, so 2147483647 is its
  // largest value.
  const std::pair<std::string, const char*> cases[] = {
      {"{" + base + R"(,"resolved_scale_milli":10000,"confidence":"high","composition_group":null})", ""},
      {"{" + base + R"(,"resolved_scale_milli":10000})", "missing field `confidence`"},
      {R"({"asset_id":"a","semantic_role":"r"})", "missing field `asset_category`"},
      {"{" + base + R"(,"resolved_scale_milli":4294967295,"confidence":"h"})", ""},
      {"{" + base + R"(,"resolved_scale_milli":4294967296,"confidence":"h"})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + base + R"(,"resolved_scale_milli":-1,"confidence":"h"})", "invalid value: integer `-1`, expected u32"},
      {"{" + base + R"(,"resolved_scale_milli":10000.0,"confidence":"h"})",
       "invalid type: floating point `10000.0`, expected u32"},
      {"{" + base + R"(,"resolved_scale_milli":1,"confidence":"h","notes":"a","notes":"b"})",
       "duplicate field `notes`"},
      {R"(["a","c","r","u",[1,2],1,[1,2,3],3,"h"])", "invalid length 2, expected an array of length 3"},
      {R"(["a","c","r","u",[1,2,3,4],1,[1,2,3],3,"h"])", "trailing characters"},
      {R"(["a","c","r","u",[1,2,3],1,[1,2,3],2147483647,"h"])", ""},
      {R"(["a","c","r","u",[1,2,3],1,[1,2,3],2147483648,"h"])", "invalid value: integer `2147483648`, expected i32"},
      {R"(["a","c","r","u",[1,2,3],1,[1,2,3],3,"h",null,null])", ""},
      {R"(["a","c","r","u",[1,2,3],1,[1,2,3],3])",
       "invalid length 8, expected struct WorldScaleMeshEntry with 11 elements"},
      {R"(["a","c","r","u",[1,2,3],1,[1,2,3],3,"h",null,null,null])", "trailing characters"},
      {"null", "invalid type: null, expected struct WorldScaleMeshEntry"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of<WorldScaleMeshEntry>(text), message) << text;
}

TEST(WorldScaleContract, LayoutMatching) {
  // The prefix assignment stands before the exact one and the id b occurs twice, so the lookups
  // below depend on precedence and not just on a match being there.
  auto c = parse_world_scale_contract(contract(R"(,
    "layout_families":[["a",[1,1],[1,1],[0,0]],["b",[2,2],[1,1],[0,0]],["b",[3,3],[1,1],[0,0]]],
    "field_layout_assignments":[["prefix","a",[],["field/"]],["exact","b",["field/x"]]])"));
  ASSERT_TRUE(c) << c.error().display();
  // Both assignments match field/x, and the exact id wins although the prefix entry comes first in
  // the list.
  EXPECT_EQ(find_field_layout_assignment(*c, "field/x")->assignment_id, "exact");
  EXPECT_EQ(find_field_layout_assignment(*c, "field/y")->assignment_id, "prefix");
  // The id must start with the whole prefix; fiel is only the beginning of field/ and so matches
  // nothing.
  EXPECT_EQ(find_field_layout_assignment(*c, "fiel"), nullptr);
  // Of two layouts with the same id the first is returned, hence pad size 2 and not 3.
  EXPECT_EQ(find_layout_family(*c, "b")->field_pad_size_mm[0], 2);
  EXPECT_EQ(find_layout_family(*c, "c"), nullptr);
}

}  // namespace
}  // namespace tavu::assets
