// The world definition document: the world's identity, terrain grid,
// presentation values, sides, airfields and structure constructs. Read once
// while the world loads and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::assets {

namespace json = tavu::json;

using Int32Pair = std::array<std::int32_t, 2>;
using Int32Triple = std::array<std::int32_t, 3>;

// The two counts fix the size of every payload the world loader accepts for this grid: the height
// file must hold width * height values of 4 bytes, and a byte plane width * height bytes. A 3 by 2
// grid therefore needs a height file of 24 bytes and 6 bytes for each plane it names.
struct WorldTerrainDefinition {
  std::uint32_t width = 0;   // samples per row; columns run along +x
  std::uint32_t height = 0;  // rows; rows run along +y
  std::int32_t cell_size_mm = 0;
  // The bias is subtracted from the column's distance, so with a cell size of 1000 and a bias of
  // 5000, column 5 lies at x = 0.
  std::int32_t world_x_bias_mm = 0;  // column 0 lies at x = -bias
  std::int32_t world_y_bias_mm = 0;  // row 0 lies at y = -bias
  // Parsing takes any text here; load_terrain_height_samples accepts only "i32_le" and reports
  // anything else as an unsupported format.
  std::string sample_format;
  // An asset id, not a path: the loader finds the asset in the bundle manifest and then takes its
  // file with the role "height_samples".
  std::string height_samples_asset_id;
  // The three plane ids are independent of each other. One left at none is no error: the loader
  // gives that plane an empty vector, and the material query answers none when a material plane is
  // shorter than the grid.
  std::optional<std::string> tri_byte_a_asset_id;
  std::optional<std::string> tri_byte_b_asset_id;
  std::optional<std::string> diagonal_selector_asset_id;
  // Equality is defaulted, so a member added to the struct is compared automatically; the JSON
  // descriptor further down is a separate list and has to be extended by hand.
  bool operator==(const WorldTerrainDefinition&) const = default;
};

struct WorldPresentationDefinition {
  Int32Pair projection_center_px{};
  Int32Pair projection_scale_px{};
  // None leaves the world's palette empty. An id that is present must lead to an asset with a
  // "palette_bin" file of the exact size load_world_palette checks.
  std::optional<std::string> palette_asset_id;
  std::int32_t near_band_max_mm = 0;
  std::int32_t mid_band_max_mm = 0;
  std::int32_t far_band_max_mm = 0;
  std::int32_t contact_label_max_distance_mm = 0;
  bool operator==(const WorldPresentationDefinition&) const = default;
};

struct WorldSideDefinition {
  std::string side_id;
  std::string display_name;
  bool operator==(const WorldSideDefinition&) const = default;
};

// The numeric members are optionals so that a stored 0 stays distinct from a value the document
// did not give. Test for presence before reading one; treating none as 0 would merge the two
// cases.
struct WorldFieldServiceSlot {
  std::string slot_id;
  std::optional<std::uint8_t> slot_index;
  std::optional<std::uint32_t> packed_key;
  std::optional<std::uint8_t> slot_type;
  std::optional<std::uint16_t> state_current;
  std::optional<std::uint16_t> state_threshold;
  std::optional<std::uint16_t> state_max;
  std::optional<std::string> asset_id;
  // Three components, while the field's center_mm has only two, so the third has no counterpart
  // there to be added to.
  Int32Triple offset_mm{};  // relative to the field centre
  std::int32_t yaw_degrees = 0;
  std::optional<std::uint32_t> scale_milli;
  bool operator==(const WorldFieldServiceSlot&) const = default;
};

struct WorldSpawnSlotDefinition {
  std::string slot_id;
  Int32Triple offset_mm{};  // relative to the field centre
  std::int32_t yaw_degrees = 0;
  bool operator==(const WorldSpawnSlotDefinition&) const = default;
};

struct WorldFieldDefinition {
  std::string field_id;
  std::string display_name;
  std::optional<std::string> side_id;
  Int32Pair center_mm{};
  // The rectangle's corner and size are separate optionals and the descriptor does not tie them
  // together, so code that needs the rectangle has to test both.
  std::optional<Int32Pair> rectangle_min_mm;
  std::optional<Int32Pair> rectangle_size_mm;
  std::optional<Int32Pair> detail_half_extents_mm;
  // A document may leave out either slot list, which gives an empty vector, so no separate
  // "absent" state exists for them.
  std::vector<WorldFieldServiceSlot> service_slots;
  std::vector<WorldSpawnSlotDefinition> spawn_slots;
  bool operator==(const WorldFieldDefinition&) const = default;
};

struct WorldConstructChildDefinition {
  std::string child_id;
  std::string asset_id;
  Int32Triple offset_mm{};  // relative to the construct's anchor
  std::int32_t yaw_degrees = 0;
  // Required in the document, unlike the optional scale of a service slot. The 0 is just the value
  // before parsing; a parsed child carries what the document says.
  std::uint32_t scale_milli = 0;
  std::optional<std::string> semantic_category;
  std::optional<std::string> semantic_confidence;
  bool operator==(const WorldConstructChildDefinition&) const = default;
};

struct WorldConstructParentDefinition {
  std::string construct_id;
  Int32Triple anchor_mm{};
  std::int32_t yaw_degrees = 0;
  std::optional<std::string> kind;
  std::optional<std::string> variant_id;
  std::vector<WorldConstructChildDefinition> children;
  bool operator==(const WorldConstructParentDefinition&) const = default;
};

// References between records, such as a field's side_id or default_spawn_field_id, are plain
// strings. The descriptors declare names and members only, so whoever follows a reference must
// handle an id that matches nothing.
struct CanonicalWorldDefinition {
  std::string schema_version;
  std::string world_id;
  WorldTerrainDefinition terrain;
  WorldPresentationDefinition presentation;
  std::optional<std::string> default_spawn_field_id;
  std::vector<WorldSideDefinition> sides;
  std::vector<WorldFieldDefinition> fields;
  std::vector<WorldConstructParentDefinition> constructs;
  bool operator==(const CanonicalWorldDefinition&) const = default;
};

// Optional members are "defaulted" optionals: absent, null, or left off the
// end of the array form all give none.
constexpr auto json_descriptor(json::For<WorldTerrainDefinition>) {
  using R = WorldTerrainDefinition;
  // The order of this list is also the order of the array form: an array starting 3, 2, 1000 gives
  // width 3, height 2 and cell size 1000. Moving or inserting an entry changes the meaning of such
  // documents, so a new optional member belongs at the end. The seven required members come first,
  // and up to three ids may be left off.
  return json::record<R>(
      "WorldTerrainDefinition", json::required("width", &R::width), json::required("height", &R::height),
      json::required("cell_size_mm", &R::cell_size_mm), json::required("world_x_bias_mm", &R::world_x_bias_mm),
      json::required("world_y_bias_mm", &R::world_y_bias_mm), json::required("sample_format", &R::sample_format),
      json::required("height_samples_asset_id", &R::height_samples_asset_id),
      json::defaulted("tri_byte_a_asset_id", &R::tri_byte_a_asset_id),
      json::defaulted("tri_byte_b_asset_id", &R::tri_byte_b_asset_id),
      json::defaulted("diagonal_selector_asset_id", &R::diagonal_selector_asset_id));
}

// The json::For parameter carries no data; its type alone selects the overload for a record. Keep
// each overload in the record's own namespace, where argument-dependent lookup can find it.
constexpr auto json_descriptor(json::For<WorldPresentationDefinition>) {
  using R = WorldPresentationDefinition;
  // The optional palette id stands third, ahead of required members, so in the array form it
  // cannot simply be dropped: a world without a palette writes null there and still lists all
  // seven elements.
  return json::record<R>(
      "WorldPresentationDefinition", json::required("projection_center_px", &R::projection_center_px),
      json::required("projection_scale_px", &R::projection_scale_px),
      json::defaulted("palette_asset_id", &R::palette_asset_id),
      json::required("near_band_max_mm", &R::near_band_max_mm), json::required("mid_band_max_mm", &R::mid_band_max_mm),
      json::required("far_band_max_mm", &R::far_band_max_mm),
      json::required("contact_label_max_distance_mm", &R::contact_label_max_distance_mm));
}

constexpr auto json_descriptor(json::For<WorldSideDefinition>) {
  using R = WorldSideDefinition;
  return json::record<R>("WorldSideDefinition", json::required("side_id", &R::side_id),
                         json::required("display_name", &R::display_name));
}

constexpr auto json_descriptor(json::For<WorldFieldServiceSlot>) {
  using R = WorldFieldServiceSlot;
  // Elements two to eight are optional but stand before the required offset and yaw. The shortest
  // array form thus has ten elements, with null for each value not given, and only scale_milli can
  // be left off the end.
  return json::record<R>(
      "WorldFieldServiceSlot", json::required("slot_id", &R::slot_id), json::defaulted("slot_index", &R::slot_index),
      json::defaulted("packed_key", &R::packed_key), json::defaulted("slot_type", &R::slot_type),
      json::defaulted("state_current", &R::state_current), json::defaulted("state_threshold", &R::state_threshold),
      json::defaulted("state_max", &R::state_max), json::defaulted("asset_id", &R::asset_id),
      json::required("offset_mm", &R::offset_mm), json::required("yaw_degrees", &R::yaw_degrees),
      json::defaulted("scale_milli", &R::scale_milli));
}

constexpr auto json_descriptor(json::For<WorldSpawnSlotDefinition>) {
  using R = WorldSpawnSlotDefinition;
  return json::record<R>("WorldSpawnSlotDefinition", json::required("slot_id", &R::slot_id),
                         json::required("offset_mm", &R::offset_mm), json::required("yaw_degrees", &R::yaw_degrees));
}

constexpr auto json_descriptor(json::For<WorldFieldDefinition>) {
  using R = WorldFieldDefinition;
  // The shortest array form has four elements, ending with the centre, and needs null in third
  // place for a field without a side.
  return json::record<R>(
      "WorldFieldDefinition", json::required("field_id", &R::field_id),
      json::required("display_name", &R::display_name), json::defaulted("side_id", &R::side_id),
      json::required("center_mm", &R::center_mm), json::defaulted("rectangle_min_mm", &R::rectangle_min_mm),
      json::defaulted("rectangle_size_mm", &R::rectangle_size_mm),
      json::defaulted("detail_half_extents_mm", &R::detail_half_extents_mm),
      json::defaulted("service_slots", &R::service_slots), json::defaulted("spawn_slots", &R::spawn_slots));
}

constexpr auto json_descriptor(json::For<WorldConstructChildDefinition>) {
  using R = WorldConstructChildDefinition;
  return json::record<R>("WorldConstructChildDefinition", json::required("child_id", &R::child_id),
                         json::required("asset_id", &R::asset_id), json::required("offset_mm", &R::offset_mm),
                         json::required("yaw_degrees", &R::yaw_degrees), json::required("scale_milli", &R::scale_milli),
                         json::defaulted("semantic_category", &R::semantic_category),
                         json::defaulted("semantic_confidence", &R::semantic_confidence));
}

constexpr auto json_descriptor(json::For<WorldConstructParentDefinition>) {
  using R = WorldConstructParentDefinition;
  // Children are read through their own descriptor above. A construct with no children may omit
  // the list, and in the array form its three required members are then enough.
  return json::record<R>("WorldConstructParentDefinition", json::required("construct_id", &R::construct_id),
                         json::required("anchor_mm", &R::anchor_mm), json::required("yaw_degrees", &R::yaw_degrees),
                         json::defaulted("kind", &R::kind), json::defaulted("variant_id", &R::variant_id),
                         json::defaulted("children", &R::children));
}

constexpr auto json_descriptor(json::For<CanonicalWorldDefinition>) {
  using R = CanonicalWorldDefinition;
  // The terrain and presentation records are required, so a document lacking either fails to
  // parse, whereas one without sides, fields or constructs gives empty lists.
  return json::record<R>("CanonicalWorldDefinition", json::required("schema_version", &R::schema_version),
                         json::required("world_id", &R::world_id), json::required("terrain", &R::terrain),
                         json::required("presentation", &R::presentation),
                         json::defaulted("default_spawn_field_id", &R::default_spawn_field_id),
                         json::defaulted("sides", &R::sides), json::defaulted("fields", &R::fields),
                         json::defaulted("constructs", &R::constructs));
}

// The whole document text in, the definition or the reader's error out.
json::Result<CanonicalWorldDefinition> parse_canonical_world_definition(std::string_view text);

}  // namespace tavu::assets
