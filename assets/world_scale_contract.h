// The world scale contract document: unit families, per-mesh scale entries,
// airfield layout families, which airfields use which layout, and ratio rules
// between measured sizes. Read once while the content loads.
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

// The family's scale stands beside its reference asset's physical longest side in millimetres and
// raw longest extent in model units. The descriptor reads the three numbers independently, so
// whoever edits one in a document must keep the others in step.
struct WorldUnitFamilyDefinition {
  std::string unit_family_id;
  std::string reference_asset_id;
  std::int32_t reference_physical_longest_mm = 0;
  std::int32_t reference_raw_longest_extent_obj_units = 0;
  std::uint32_t resolved_scale_milli = 0;
  // Optional rather than plain strings, so that an absent remark compares unequal to an empty one.
  std::optional<std::string> calibration_status;
  std::optional<std::string> calibration_source_kind;
  std::optional<std::string> calibration_notes;
  std::optional<std::string> notes;
  bool operator==(const WorldUnitFamilyDefinition&) const = default;
};

// Raw and resolved sizes are both stored, and the descriptor does not tie them together.
// `unit_family_id` is plain text; a name without an entry in `unit_families` is still a valid
// value of this type.
struct WorldScaleMeshEntry {
  std::string asset_id;
  std::string asset_category;
  std::string semantic_role;
  std::string unit_family_id;
  // The braces zero the three extents; without them a default-built entry would hold indeterminate
  // numbers and could not be compared.
  std::array<std::int32_t, 3> raw_extents_obj_units{};
  std::uint32_t resolved_scale_milli = 0;
  std::array<std::int32_t, 3> resolved_extents_mm{};
  std::int32_t resolved_longest_mm = 0;
  std::string confidence;
  std::optional<std::string> composition_group;
  std::optional<std::string> notes;
  bool operator==(const WorldScaleMeshEntry&) const = default;
};

struct WorldHangarRowDefinition {
  std::string row_id;
  std::uint32_t count = 0;
  std::int32_t center_offset_y_mm = 0;
  std::int32_t column_spacing_mm = 0;
  std::int32_t first_center_offset_x_mm = 0;
  std::string hangar_composition_group;
  std::optional<std::string> notes;
  bool operator==(const WorldHangarRowDefinition&) const = default;
};

// `layout_id` is the key that `find_layout_family` matches and that an assignment names. Two
// layouts with the same id can both be held, but the lookup then yields only the first.
struct WorldFieldLayoutDefinition {
  std::string layout_id;
  std::array<std::int32_t, 2> field_pad_size_mm{};
  std::array<std::int32_t, 2> runway_size_mm{};
  std::array<std::int32_t, 2> runway_offset_mm{};
  std::vector<WorldHangarRowDefinition> hangar_rows;
  std::optional<std::string> notes;
  bool operator==(const WorldFieldLayoutDefinition&) const = default;
};

// Exact ids outrank prefixes across the whole list, not just within one assignment. If the first
// assignment has the prefix "north" and the second lists "north_2", the airfield "north_2" gets
// the second and "north_3" the first.
struct WorldFieldLayoutAssignment {
  std::string assignment_id;
  std::string layout_id;
  std::vector<std::string> field_ids;
  std::vector<std::string> field_id_prefixes;
  std::optional<std::string> notes;
  bool operator==(const WorldFieldLayoutAssignment&) const = default;
};

// The rule type, selectors and axis stay as text, so an unknown word passes through this type to
// whoever evaluates the rule.
struct WorldScaleRuleDefinition {
  std::string rule_id;
  std::string rule_type;
  std::string lhs_selector;
  std::string rhs_selector;
  std::string axis;
  // An absent bound is distinct from a bound of zero, so a one-sided rule can be told from one
  // whose limit is zero.
  std::optional<std::uint32_t> min_ratio_milli;
  std::optional<std::uint32_t> max_ratio_milli;
  std::optional<std::string> notes;
  bool operator==(const WorldScaleRuleDefinition&) const = default;
};

// Records refer to one another by id strings rather than pointers, so a contract can be copied or
// moved without mending links. Vector order carries meaning, because both lookups settle on the
// first match.
struct WorldScaleContractDefinition {
  std::string schema_version;
  std::string world_id;
  std::string default_unit_family_id;
  std::vector<WorldUnitFamilyDefinition> unit_families;
  std::vector<WorldScaleMeshEntry> mesh_entries;
  std::vector<WorldFieldLayoutDefinition> layout_families;
  std::vector<WorldFieldLayoutAssignment> field_layout_assignments;
  std::vector<WorldScaleRuleDefinition> relationship_rules;
  bool operator==(const WorldScaleContractDefinition&) const = default;
};

// The `json::For` parameter is only a tag that selects the overload by record type. As the record
// is a template argument of the tag, argument-dependent lookup can find the descriptor in this
// namespace, so it belongs beside the record.
constexpr auto json_descriptor(json::For<WorldUnitFamilyDefinition>) {
  using R = WorldUnitFamilyDefinition;
  // The quoted names are the document's keys: renaming a member is free, but renaming a string
  // changes the format. A field added to the struct is not read until it is listed here.
  return json::record<R>(
      "WorldUnitFamilyDefinition", json::required("unit_family_id", &R::unit_family_id),
      json::required("reference_asset_id", &R::reference_asset_id),
      json::required("reference_physical_longest_mm", &R::reference_physical_longest_mm),
      json::required("reference_raw_longest_extent_obj_units", &R::reference_raw_longest_extent_obj_units),
      json::required("resolved_scale_milli", &R::resolved_scale_milli),
      json::defaulted("calibration_status", &R::calibration_status),
      json::defaulted("calibration_source_kind", &R::calibration_source_kind),
      json::defaulted("calibration_notes", &R::calibration_notes), json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<WorldScaleMeshEntry>) {
  using R = WorldScaleMeshEntry;
  // The extents and lengths are required because their members start at zero, and a forgotten key
  // would otherwise look like a mesh of no size.
  return json::record<R>(
      "WorldScaleMeshEntry", json::required("asset_id", &R::asset_id),
      json::required("asset_category", &R::asset_category), json::required("semantic_role", &R::semantic_role),
      json::required("unit_family_id", &R::unit_family_id),
      json::required("raw_extents_obj_units", &R::raw_extents_obj_units),
      json::required("resolved_scale_milli", &R::resolved_scale_milli),
      json::required("resolved_extents_mm", &R::resolved_extents_mm),
      json::required("resolved_longest_mm", &R::resolved_longest_mm), json::required("confidence", &R::confidence),
      json::defaulted("composition_group", &R::composition_group), json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<WorldHangarRowDefinition>) {
  using R = WorldHangarRowDefinition;
  return json::record<R>(
      "WorldHangarRowDefinition", json::required("row_id", &R::row_id), json::required("count", &R::count),
      json::required("center_offset_y_mm", &R::center_offset_y_mm),
      json::required("column_spacing_mm", &R::column_spacing_mm),
      json::required("first_center_offset_x_mm", &R::first_center_offset_x_mm),
      json::required("hangar_composition_group", &R::hangar_composition_group), json::defaulted("notes", &R::notes));
}

// A function with a deduced return type cannot be used before its body, so the descriptor of a
// nested record, here the hangar row, is kept above its holder's.
constexpr auto json_descriptor(json::For<WorldFieldLayoutDefinition>) {
  using R = WorldFieldLayoutDefinition;
  // `hangar_rows` is defaulted, so a layout without hangars can leave the key out and has an empty
  // list.
  return json::record<R>("WorldFieldLayoutDefinition", json::required("layout_id", &R::layout_id),
                         json::required("field_pad_size_mm", &R::field_pad_size_mm),
                         json::required("runway_size_mm", &R::runway_size_mm),
                         json::required("runway_offset_mm", &R::runway_offset_mm),
                         json::defaulted("hangar_rows", &R::hangar_rows), json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<WorldFieldLayoutAssignment>) {
  using R = WorldFieldLayoutAssignment;
  // With both lists defaulted, an assignment may carry ids, prefixes or neither; with neither it
  // matches no airfield.
  return json::record<R>("WorldFieldLayoutAssignment", json::required("assignment_id", &R::assignment_id),
                         json::required("layout_id", &R::layout_id), json::defaulted("field_ids", &R::field_ids),
                         json::defaulted("field_id_prefixes", &R::field_id_prefixes),
                         json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<WorldScaleRuleDefinition>) {
  using R = WorldScaleRuleDefinition;
  // Either bound may be left out, and so may both, in which case the rule is read but sets no
  // limit.
  return json::record<R>("WorldScaleRuleDefinition", json::required("rule_id", &R::rule_id),
                         json::required("rule_type", &R::rule_type), json::required("lhs_selector", &R::lhs_selector),
                         json::required("rhs_selector", &R::rhs_selector), json::required("axis", &R::axis),
                         json::defaulted("min_ratio_milli", &R::min_ratio_milli),
                         json::defaulted("max_ratio_milli", &R::max_ratio_milli), json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<WorldScaleContractDefinition>) {
  using R = WorldScaleContractDefinition;
  // Only the version, the world and the default family are required. A document with just these
  // three keys yields a contract with five empty lists, so code that walks them must cope with
  // none.
  return json::record<R>(
      "WorldScaleContractDefinition", json::required("schema_version", &R::schema_version),
      json::required("world_id", &R::world_id), json::required("default_unit_family_id", &R::default_unit_family_id),
      json::defaulted("unit_families", &R::unit_families), json::defaulted("mesh_entries", &R::mesh_entries),
      json::defaulted("layout_families", &R::layout_families),
      json::defaulted("field_layout_assignments", &R::field_layout_assignments),
      json::defaulted("relationship_rules", &R::relationship_rules));
}

// The whole document text in, the contract or the reader's error out.
json::Result<WorldScaleContractDefinition> parse_world_scale_contract(std::string_view text);

// The layout assignment of an airfield: the first whose `field_ids` holds the
// id exactly, else the first with a `field_id_prefixes` entry that begins the
// id; none when neither exists.
const WorldFieldLayoutAssignment* find_field_layout_assignment(const WorldScaleContractDefinition& contract,
                                                               std::string_view field_id);
// The first layout family with this id, or none.
const WorldFieldLayoutDefinition* find_layout_family(const WorldScaleContractDefinition& contract,
                                                     std::string_view layout_id);

}  // namespace tavu::assets
