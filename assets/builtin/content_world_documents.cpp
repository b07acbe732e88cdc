/*
 * Builds two JSON documents as text: the world definition, with its terrain, view settings,
 * airfields and hangar groups, and the scale contract, with mesh sizes, the shared airfield layout
 * and ratio rules. The definition walks kBuiltinFields once and makes a field object and a hangar
 * construct from each entry, both placed through one slot table so that slots and hangars
 * coincide. The contract is written almost wholly from literals, and the layout id ties the two
 * together. The two builders share no mutable state and can run in either order.
 */
#include "assets/builtin/content_world_documents.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/builtin/builtin_world_layout.h"

namespace tavu::assets::builtin {
namespace {

// nlohmann::json keeps object keys sorted, which gives the alphabetical order.
using Json = nlohmann::json;

// Written as the variant of each hangar construct and as the layout id in the scale contract,
// where the rule selectors embed it too. Keeping one constant makes these references agree across
// both documents.
constexpr const char* kLayoutId = "airfield/clean_service_slot_rows_v1";
// Each half of a hangar pair is shifted this far from its slot along x, one to each side, so the
// two halves end up 2400 mm apart.
constexpr std::int32_t kHangarHalfOffsetMm = 1200;

// The eight slot positions in slot order, with the heading of their row.
struct SlotPosition {
  // Offsets from the airfield centre in mm, and a heading in degrees.
  std::int32_t x, y, yaw;
};
// Slots are numbered along the columns first, then by row: row 1, column 2 becomes slot 6. Row 0
// takes the first heading and the other row the second, so callers can reuse the same positions
// with different headings.
std::array<SlotPosition, 8> slot_positions(std::int32_t row0_yaw, std::int32_t row1_yaw) {
  std::array<SlotPosition, 8> out{};
  // The stride of 4 and the array of 8 are fixed, so the layout may hold at most two rows of four
  // columns; more would write past the end of the array.
  for (std::size_t r = 0; r < kSlotRowsMm.size(); ++r)
    for (std::size_t c = 0; c < kSlotColumnsMm.size(); ++c)
      out[r * 4 + c] = {kSlotColumnsMm[c], kSlotRowsMm[r], r == 0 ? row0_yaw : row1_yaw};
  return out;
}

// Service and spawn slots come from the same position table and differ in heading, so service_3
// and spawn_3 lie on the same spot. The side id is copied from the table without a check against
// the sides listed in the world definition.
Json field_json(const BuiltinField& f) {
  // Starting from an explicit array keeps the value [] when nothing is added; a default Json would
  // stay null.
  Json service = Json::array();
  int k = 0;
  for (const SlotPosition& s : slot_positions(0, 180)) {
    // A brace list becomes a JSON object only when each element is a pair that starts with a
    // string; the plain numbers in the offset therefore become an array.
    service.push_back({{"slot_id", fmt::format("service_{}", k)},
                       {"slot_index", k},
                       {"slot_type", 1},
                       {"offset_mm", {s.x, s.y, 0}},
                       {"yaw_degrees", s.yaw},
                       {"scale_milli", 10000}});
    ++k;
  }
  Json spawn = Json::array();
  k = 0;
  for (const SlotPosition& s : slot_positions(90, 270)) {
    spawn.push_back({{"slot_id", fmt::format("spawn_{}", k)}, {"offset_mm", {s.x, s.y, 0}}, {"yaw_degrees", s.yaw}});
    ++k;
  }
  // The rectangle is given by its minimum corner and full size, so half the pad is taken off the
  // centre to keep the pad centred on the airfield.
  return {{"field_id", fmt::format("field/{}", f.name)},
          {"display_name", f.display_name},
          {"side_id", f.side_id},
          {"center_mm", {f.center_x_mm, f.center_y_mm}},
          {"rectangle_min_mm", {f.center_x_mm - kFieldPadXMm / 2, f.center_y_mm - kFieldPadYMm / 2}},
          {"rectangle_size_mm", {kFieldPadXMm, kFieldPadYMm}},
          {"detail_half_extents_mm", {300000, 153000}},
          {"service_slots", std::move(service)},
          {"spawn_slots", std::move(spawn)}};
}

// Lists all the a halves first and then all the b halves, numbered alike within each group:
// hangar_00_a is child 0 and its partner hangar_00_b is child 8. Positions and headings match
// those of the spawn slots, so hangar pair k stands at spawn slot k.
Json construct_json(const BuiltinField& f) {
  Json children = Json::array();
  for (const char* half : {"a", "b"}) {
    int k = 0;
    for (const SlotPosition& s : slot_positions(90, 270)) {
      // The shift is along the field's x axis and is not turned by the slot heading, so the a half
      // has the lower x in both rows even though their headings are opposite.
      const std::int32_t dx = half[0] == 'a' ? -kHangarHalfOffsetMm : kHangarHalfOffsetMm;
      children.push_back({{"child_id", fmt::format("hangar_{:02}_{}", k, half)},
                          {"asset_id", fmt::format("world/airfield_structure_{}", half)},
                          {"offset_mm", {s.x + dx, s.y, 0}},
                          {"yaw_degrees", s.yaw},
                          {"scale_milli", 10000},
                          {"semantic_category", "airfield_hangar"},
                          {"semantic_confidence", "high"}});
      ++k;
    }
  }
  return {{"construct_id", fmt::format("construct/airfield_hangars_{}", f.name)},
          {"anchor_mm", {f.center_x_mm, f.center_y_mm, 0}},
          {"yaw_degrees", 0},
          {"kind", "airfield_hangars"},
          {"variant_id", kLayoutId},
          {"children", std::move(children)}};
}

// Scale and unit family are the same for each mesh, while the extents are passed in rather than
// computed. At 10000 milli a raw unit is 10 mm, so 640 raw stands beside 6400 mm. Nothing here
// checks this, so raw, resolved and longest values have to be changed together.
Json mesh_entry(const char* asset_id, const char* category, const char* role, std::array<int, 3> raw,
                std::array<int, 3> resolved, int longest, const char* confidence, const char* group,
                const char* notes) {
  // A null group must become a JSON null explicitly, because a string cannot be built from a null
  // pointer.
  return {{"asset_id", asset_id},
          {"asset_category", category},
          {"semantic_role", role},
          {"unit_family_id", "runtime_mesh_units_v1"},
          {"raw_extents_obj_units", raw},
          {"resolved_scale_milli", 10000},
          {"resolved_extents_mm", resolved},
          {"resolved_longest_mm", longest},
          {"confidence", confidence},
          {"composition_group", group == nullptr ? Json(nullptr) : Json(group)},
          {"notes", notes}};
}

}  // namespace

// The fields and constructs arrays follow the order of kBuiltinFields, so equal indices describe
// the same airfield.
std::string build_world_definition_json() {
  Json fields = Json::array();
  Json constructs = Json::array();
  for (const BuiltinField& f : kBuiltinFields) {
    fields.push_back(field_json(f));
    constructs.push_back(construct_json(f));
  }
  // The default spawn field is a literal id, which resolves only if kBuiltinFields has an entry of
  // that name; renaming that airfield means changing it here too.
  const Json doc = {{"schema_version", "canonical_world_definition_v1"},
                    {"world_id", "world/release_candidate_09"},
                    {"terrain",
                     {{"width", kGridWidth},
                      {"height", kGridHeight},
                      {"cell_size_mm", kCellSizeMm},
                      {"world_x_bias_mm", kWorldXBiasMm},
                      {"world_y_bias_mm", kWorldYBiasMm},
                      {"sample_format", "i32_le"},
                      {"height_samples_asset_id", "world/canonical_terrain_heights"},
                      {"tri_byte_a_asset_id", "world/canonical_terrain_tri_a"},
                      {"tri_byte_b_asset_id", "world/canonical_terrain_tri_b"},
                      {"diagonal_selector_asset_id", "world/canonical_terrain_diagonal"}}},
                    {"presentation",
                     {{"projection_center_px", {320, 240}},
                      {"projection_scale_px", {350, 317}},
                      {"palette_asset_id", "shared/palette_main_8bit"},
                      {"near_band_max_mm", 24000},
                      {"mid_band_max_mm", 144000},
                      {"far_band_max_mm", 288000},
                      {"contact_label_max_distance_mm", 360000}}},
                    {"default_spawn_field_id", "field/amanty"},
                    {"sides",
                     {{{"side_id", "side_a"}, {"display_name", "Allied"}, {"field_color_role", "allied_blue"}},
                      {{"side_id", "side_b"}, {"display_name", "Central"}, {"field_color_role", "central_red"}}}},
                    {"fields", std::move(fields)},
                    {"constructs", std::move(constructs)}};
  // Serialising throws if a string, such as a display name, is not valid UTF-8.
  return doc.dump(2) + "\n";
}

// Takes no input from kBuiltinFields: one layout is assigned to airfields by the id prefix that
// field_json puts before each name.
std::string build_world_scale_contract_json() {
  Json rows = Json::array();
  for (const auto& [row_id, y] : {std::pair{"north_row", -95000}, std::pair{"south_row", 95000}}) {
    // Four columns from -180000 in steps of 120000 give -180000, -60000, 60000 and 180000 mm.
    // These numbers and the row offsets are not read from kSlotColumnsMm and kSlotRowsMm, so a
    // change to those arrays has to be repeated here.
    rows.push_back({{"row_id", row_id},
                    {"count", 4},
                    {"center_offset_y_mm", y},
                    {"column_spacing_mm", 120000},
                    {"first_center_offset_x_mm", -180000},
                    {"hangar_composition_group", "airfield_hangar_pair_ab"},
                    {"notes", "Four hangar pairs on the service slot positions of this row."}});
  }
  // The reference figures repeat the near mesh of type A: 584 raw units at 10 mm each give 5840
  // mm, so both places must change together. Sections with a single entry carry an extra pair of
  // braces, which makes them arrays of one object instead of bare objects.
  const Json doc = {
      {"schema_version", "world_scale_contract_definition_v1"},
      {"world_id", "world/release_candidate_03"},
      {"default_unit_family_id", "runtime_mesh_units_v1"},
      {"unit_families",
       {{{"unit_family_id", "runtime_mesh_units_v1"},
         {"reference_asset_id", "aircraft/type_a/mesh_near"},
         {"reference_physical_longest_mm", 5840},
         {"reference_raw_longest_extent_obj_units", 584},
         {"resolved_scale_milli", 10000},
         {"notes", "Mesh files are in centimetres; the reference aircraft spans 5.84 m."}}}},
      {"mesh_entries",
       {mesh_entry("aircraft/type_a/mesh_mid", "aircraft", "aircraft_mesh", {584, 454, 224}, {5840, 4540, 2245}, 5840,
                   "medium", nullptr, "Mid-distance mesh of aircraft type A."),
        mesh_entry("aircraft/type_a/mesh_near", "aircraft", "reference_aircraft_primary", {584, 454, 224},
                   {5840, 4540, 2245}, 5840, "high", nullptr, "Near mesh of aircraft type A; the scale reference."),
        mesh_entry("aircraft/type_a/mesh_shadow", "aircraft", "aircraft_mesh", {584, 0, 454}, {5840, 0, 4540}, 5840,
                   "medium", nullptr, "Ground shadow of aircraft type A."),
        mesh_entry("aircraft/type_b/mesh_mid", "aircraft", "aircraft_mesh", {584, 454, 224}, {5840, 4540, 2245}, 5840,
                   "medium", nullptr, "Mid-distance mesh of aircraft type B."),
        mesh_entry("aircraft/type_b/mesh_near", "aircraft", "reference_aircraft_secondary", {584, 454, 224},
                   {5840, 4540, 2245}, 5840, "high", nullptr, "Near mesh of aircraft type B."),
        mesh_entry("aircraft/type_b/mesh_shadow", "aircraft", "aircraft_mesh", {584, 0, 454}, {5840, 0, 4540}, 5840,
                   "medium", nullptr, "Ground shadow of aircraft type B."),
        mesh_entry("world/airfield_structure_a", "world", "airfield_hangar_half", {640, 700, 1240}, {6400, 7000, 12400},
                   12400, "high", "airfield_hangar_pair_ab", "Left half of a hangar pair."),
        mesh_entry("world/airfield_structure_a_shadow", "world", "airfield_hangar_shadow", {640, 0, 1240},
                   {6400, 0, 12400}, 12400, "medium", nullptr, "Ground shadow of the left hangar half."),
        mesh_entry("world/airfield_structure_b", "world", "airfield_hangar_half", {640, 700, 1240}, {6400, 7000, 12400},
                   12400, "high", "airfield_hangar_pair_ab", "Right half of a hangar pair."),
        mesh_entry("world/airfield_structure_b_shadow", "world", "airfield_hangar_shadow", {640, 0, 1240},
                   {6400, 0, 12400}, 12400, "medium", nullptr, "Ground shadow of the right hangar half.")}},
      {"layout_families",
       {{{"layout_id", kLayoutId},
         {"field_pad_size_mm", {kFieldPadXMm, kFieldPadYMm}},
         {"runway_size_mm", {900000, 120000}},
         {"runway_offset_mm", {0, 0}},
         {"hangar_rows", std::move(rows)},
         {"notes", "Grass field with two rows of four hangar pairs on the service slots."}}}},
      {"field_layout_assignments",
       {{{"assignment_id", "all_release_candidate_fields_share_clean_service_slot_layout"},
         {"layout_id", kLayoutId},
         {"field_id_prefixes", {"field/"}},
         {"notes", "Every airfield of this world uses the same layout."}}}},
      {"relationship_rules",
       {{{"rule_id", "airfield_hangar_pair_vs_reference_aircraft"},
         {"rule_type", "min_ratio"},
         {"lhs_selector", "composition_group:airfield_hangar_pair_ab"},
         {"rhs_selector", "asset:aircraft/type_a/mesh_near"},
         {"axis", "longest"},
         {"min_ratio_milli", 3000},
         {"notes", "A hangar pair must be at least three aircraft long."}},
        {{"rule_id", "clean_hangar_row_span_vs_field_pad_width"},
         {"rule_type", "max_ratio"},
         {"lhs_selector", fmt::format("layout:{}:hangar_row_span_x", kLayoutId)},
         {"rhs_selector", fmt::format("layout:{}:field_pad_width", kLayoutId)},
         {"axis", "scalar"},
         {"max_ratio_milli", 900},
         {"notes", "The hangar rows must fit inside the field pad."}}}}};
  return doc.dump(2) + "\n";
}

}  // namespace tavu::assets::builtin
