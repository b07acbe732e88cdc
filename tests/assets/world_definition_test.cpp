/*
 * Checks how world definitions are read from JSON, both the values that come out and the exact
 * error text for malformed input. world() supplies the smallest accepted document and appends
 * whatever a test adds to it. Whole documents go through parse_canonical_world_definition, while
 * the tables of edge cases use message_of with the record type under test, where an empty message
 * stands for accepted input. Records are covered both as objects and as arrays whose members are
 * known by position.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "assets/world_definition.h"
#include "doc_test_util.h"

namespace tavu::assets {
namespace {

using testing::message_of;
using testing::ReadCase;

// Holds just the members a terrain needs. The optional asset ids are left out, so the minimal
// document can check that they come back unset.
constexpr const char* kTerrain =
    R"({"width":641,"height":481,"cell_size_mm":150000,"world_x_bias_mm":48000000,"world_y_bias_mm":36000000,)"
    R"("sample_format":"i32_le","height_samples_asset_id":"world/canonical_terrain_heights"})";
constexpr const char* kPresentation =
    R"({"projection_center_px":[320,240],"projection_scale_px":[350,317],"near_band_max_mm":24000,)"
    R"("mid_band_max_mm":144000,"far_band_max_mm":288000,"contact_label_max_distance_mm":360000})";

// Builds a complete document around the shared terrain and presentation. The rest lands just
// before the closing brace and so must begin with a comma, as in ,"sides":null; an empty rest is
// fine. Doubled braces are literal ones for fmt, while those inside the arguments are copied as
// they are.
std::string world(std::string_view rest) {
  return fmt::format(R"({{"schema_version":"canonical_world_definition_v1","world_id":"w","terrain":{},)"
                     R"("presentation":{}{}}})",
                     kTerrain, kPresentation, rest);
}

TEST(WorldDefinition, MinimalDocumentHasEmptyLists) {
  auto d = parse_canonical_world_definition(world(""));
  // Stops the test on failure, since the lines below read through d.
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->terrain.width, 641u);
  EXPECT_EQ(d->terrain.world_y_bias_mm, 36000000);
  EXPECT_EQ(d->terrain.tri_byte_a_asset_id, std::nullopt);
  EXPECT_EQ(d->presentation.palette_asset_id, std::nullopt);
  // The extra parentheses keep the macro from splitting the braced value at its comma.
  EXPECT_EQ(d->presentation.projection_scale_px, (Int32Pair{350, 317}));
  EXPECT_EQ(d->default_spawn_field_id, std::nullopt);
  EXPECT_TRUE(d->sides.empty() && d->fields.empty() && d->constructs.empty());
}

// Keys in alphabetical order put nested lists before the ids of their records, so this shows that
// members are matched by name and not by order.
TEST(WorldDefinition, FullDocumentInAlphabeticalKeyOrder) {
  auto d = parse_canonical_world_definition(world(R"(,
    "constructs":[{"anchor_mm":[1,2,0],"children":[{"asset_id":"world/airfield_structure_a","child_id":"hangar_00_a",
       "offset_mm":[-181200,-95000,0],"scale_milli":10000,"semantic_category":"airfield_hangar",
       "semantic_confidence":"high","yaw_degrees":90}],"construct_id":"construct/airfield_hangars_amanty",
       "kind":"airfield_hangars","variant_id":"v","yaw_degrees":0},
      {"construct_id":"bare","anchor_mm":[0,0,0],"yaw_degrees":5}],
    "default_spawn_field_id":"field/amanty",
    "fields":[{"center_mm":[-2400000,-3150000],"detail_half_extents_mm":[300000,153000],"display_name":"Amanty",
       "field_id":"field/amanty","rectangle_min_mm":[-2700000,-3300000],"rectangle_size_mm":[600000,300000],
       "service_slots":[{"asset_id":null,"offset_mm":[-180000,-95000,0],"scale_milli":10000,"slot_id":"service_0",
          "slot_index":0,"slot_type":1,"yaw_degrees":0}],
       "side_id":"side_a","spawn_slots":[{"offset_mm":[-180000,-95000,0],"slot_id":"spawn_0","yaw_degrees":90}]}],
    "sides":[{"display_name":"Allied","field_color_role":"blue","side_id":"side_a"},
             {"display_name":"Central","field_color_role":"red","side_id":"side_b"}])"));
  ASSERT_TRUE(d) << d.error().display();
  // Guards the two index reads below, which are not range-checked.
  ASSERT_EQ(d->sides.size(), 2u);
  // The document also gives each side a field_color_role, for which the two-member record has no
  // place. It is skipped without an error.
  EXPECT_EQ(d->sides[0], (WorldSideDefinition{"side_a", "Allied"}));
  EXPECT_EQ(d->sides[1], (WorldSideDefinition{"side_b", "Central"}));
  EXPECT_EQ(d->default_spawn_field_id, "field/amanty");
  // at() throws on an empty list and so fails the test, where [] would be undefined.
  const WorldFieldDefinition& f = d->fields.at(0);
  EXPECT_EQ(f.rectangle_size_mm, (Int32Pair{600000, 300000}));
  EXPECT_EQ(f.service_slots.at(0).slot_type, 1);
  EXPECT_EQ(f.service_slots.at(0).packed_key, std::nullopt);
  EXPECT_EQ(f.spawn_slots.at(0).yaw_degrees, 90);
  EXPECT_EQ(d->constructs.at(0).children.at(0).offset_mm, (Int32Triple{-181200, -95000, 0}));
  // The second construct gives only its id, anchor and yaw. Kind and variant stay unset and
  // children comes back empty.
  const WorldConstructParentDefinition& bare = d->constructs.at(1);
  EXPECT_EQ(bare.kind, std::nullopt);
  EXPECT_EQ(bare.variant_id, std::nullopt);
  EXPECT_TRUE(bare.children.empty());
}

// A list may be left out but may not be null, while an optional id may be null. An empty message
// in the table means the text is accepted.
TEST(WorldDefinition, DocumentEdgeList) {
  // Several rows sit right at a limit: 256 is one more than a u8 holds, and a pair fails
  // differently when too long (trailing characters) than when too short (invalid length). The
  // second terrain is refused as a duplicate although its empty object would also lack members.
  const std::pair<std::string, const char*> cases[] = {
      {world(R"(,"sides":null)"), "invalid type: null, expected a sequence"},
      {world(R"(,"default_spawn_field_id":null)"), ""},
      {world(R"(,"terrain":{})"), "duplicate field `terrain`"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[1,2,3]}])"), "trailing characters"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[1]}])"),
       "invalid length 1, expected an array of length 2"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F"}])"), "missing field `center_mm`"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[1,2],"service_slots":null}])"),
       "invalid type: null, expected a sequence"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[0,0],)"
             R"("service_slots":[{"slot_id":"s","offset_mm":[1,2],"yaw_degrees":0}]}])"),
       "invalid length 2, expected an array of length 3"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[0,0],)"
             R"("service_slots":[{"slot_id":"s","slot_index":256,"offset_mm":[1,2,3],"yaw_degrees":0}]}])"),
       "invalid value: integer `256`, expected u8"},
      {world(R"(,"fields":[{"field_id":"f","display_name":"F","center_mm":[0,0],)"
             R"("spawn_slots":[{"slot_id":"s","offset_mm":[1,2,3],"yaw_degrees":90.5}]}])"),
       "invalid type: floating point `90.5`, expected i32"},
      {world(R"(,"sides":[{"side_id":"a","display_name":"A","x":[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]}])"), ""},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of<CanonicalWorldDefinition>(text), message) << text;
  // The value of an unknown key is skipped however deep it nests here: 200 arrays inside each
  // other must not run into a depth limit.
  const std::string deep =
      fmt::format(R"({{"side_id":"a","display_name":"A","x":{}{}}})", std::string(200, '['), std::string(200, ']'));
  EXPECT_EQ(message_of<WorldSideDefinition>(deep), "");
}

TEST(WorldDefinition, TerrainEdgeList) {
  // Reading stops at the first error, so a width of -1 is reported and the missing members are
  // not. 2147483648 is one more than an i32 holds. A key given twice is a duplicate even when its
  // first value was null. As an array, terrain needs its first seven members and takes at most
  // ten.
  const ReadCase cases[] = {
      {R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":641.0})", "invalid type: floating point `641.0`, expected u32"},
      {R"({"width":1,"height":1,"cell_size_mm":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"width":1,"height":1,"cell_size_mm":1,"world_x_bias_mm":0,"world_y_bias_mm":0,"sample_format":"x",)"
       R"("height_samples_asset_id":"h","tri_byte_a_asset_id":null})",
       ""},
      {R"({"tri_byte_a_asset_id":null,"tri_byte_a_asset_id":"a"})", "duplicate field `tri_byte_a_asset_id`"},
      {R"([1,2,3,4,5,"i32_le"])", "invalid length 6, expected struct WorldTerrainDefinition with 10 elements"},
      {R"([1,2,3,4,5,"i32_le","h"])", ""},
      {R"([1,2,3,4,5,"i32_le","h",null,null,null,null])", "trailing characters"},
      {R"("flat")", "invalid type: string \"flat\", expected struct WorldTerrainDefinition"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<WorldTerrainDefinition>(c.text), c.message) << c.text;
}

TEST(WorldDefinition, NestedRecordArrayForms) {
  // The length in these messages is the index of the first required member that is missing, not
  // the number of elements given. For ["f","F"] the third member may be left out, so the reader
  // goes on to the fourth, center_mm, and reports 3. That is also why adding a null in third place
  // changes nothing.
  const ReadCase fields[] = {
      {R"(["f","F"])", "invalid length 3, expected struct WorldFieldDefinition with 9 elements"},
      {R"(["f","F",null])", "invalid length 3, expected struct WorldFieldDefinition with 9 elements"},
      {R"(["f","F",null,[1,2]])", ""},
      {R"({"field_id":"f","display_name":"F","center_mm":[1,2]})", ""},
  };
  for (const ReadCase& c : fields) EXPECT_EQ(message_of<WorldFieldDefinition>(c.text), c.message) << c.text;
  // The fifth element is required and the last two are optional, so five are enough, four are too
  // few and an eighth is trailing.
  const ReadCase children[] = {
      {R"(["c","a",[1,2,3],90,1000])", ""},
      {R"(["c","a",[1,2,3],90])", "invalid length 4, expected struct WorldConstructChildDefinition with 7 elements"},
      {R"(["c","a",[1,2,3],90,1000,null,null,null])", "trailing characters"},
  };
  for (const ReadCase& c : children) EXPECT_EQ(message_of<WorldConstructChildDefinition>(c.text), c.message) << c.text;
  const ReadCase others[] = {
      {R"(["s"])", "invalid length 1, expected struct WorldSideDefinition with 2 elements"},
  };
  for (const ReadCase& c : others) EXPECT_EQ(message_of<WorldSideDefinition>(c.text), c.message) << c.text;
  // One element is given, but the seven after it may be left out. The first gap that matters is
  // the ninth, at index 8.
  EXPECT_EQ(message_of<WorldFieldServiceSlot>(R"(["s"])"),
            "invalid length 8, expected struct WorldFieldServiceSlot with 11 elements");
  EXPECT_EQ(message_of<WorldSpawnSlotDefinition>(R"(["s",[0,0,0]])"),
            "invalid length 2, expected struct WorldSpawnSlotDefinition with 3 elements");
  EXPECT_EQ(message_of<WorldConstructParentDefinition>(R"(["c",[0,0,0]])"),
            "invalid length 2, expected struct WorldConstructParentDefinition with 6 elements");
  // Same counting: the third member is optional, so two elements are reported as length 3.
  EXPECT_EQ(message_of<WorldPresentationDefinition>(R"([[0,0],[1,1]])"),
            "invalid length 3, expected struct WorldPresentationDefinition with 7 elements");
  EXPECT_EQ(message_of<CanonicalWorldDefinition>(R"(["s","w"])"),
            "invalid length 2, expected struct CanonicalWorldDefinition with 8 elements");
  // Goes through the parse function to pin the position as well, which the table messages leave
  // out. Column 2 is the closing bracket.
  auto d = parse_canonical_world_definition("[]");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().display(),
            "invalid length 0, expected struct CanonicalWorldDefinition with 8 elements at line 1 column 2");
}

}  // namespace
}  // namespace tavu::assets
