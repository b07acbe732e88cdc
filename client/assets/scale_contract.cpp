/*
 * Measures loaded meshes and the contract's own figures against the world scale contract, and
 * formats the outcome as one status line. resolve_world_scale_contract builds lookup tables from
 * the contract, appends a check per unit family, aircraft, placed object and relationship rule,
 * then derives the failure count, worst ratio and labels from them. A reference that cannot be
 * resolved ends the run with an error, while a size out of range is only recorded as a failed
 * check. format_scale_summary relies on the order in which checks were appended.
 */
#include "client/assets/scale_contract.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "assets/terrain_queries.h"
#include "client/assets/number_text.h"
#include "core/fixed_math.h"
#include "support/try.h"

namespace tavu::client_assets {

// The table holds addresses of the contract's own layout entries, so the contract must outlive it
// and its layout list must not change meanwhile. When an id repeats, the later entry wins.
LayoutTable build_layout_table(const assets::WorldScaleContractDefinition& contract) {
  LayoutTable table;
  for (const auto& layout : contract.layout_families) table.insert_or_assign(layout.layout_id, &layout);
  return table;
}

CompositionGroupTable build_composition_group_table(const assets::WorldScaleContractDefinition& contract) {
  struct Sums {
    std::int64_t x = 0, y = 0, z = 0, longest = 0;
  };
  std::map<std::string, Sums, std::less<>> sums;
  for (const auto& entry : contract.mesh_entries) {
    // Entries without a group contribute to no sum.
    if (!entry.composition_group) continue;
    Sums& s = sums[*entry.composition_group];
    s.x += entry.resolved_extents_mm[0];
    s.y += entry.resolved_extents_mm[1];
    s.z += entry.resolved_extents_mm[2];
    s.longest += entry.resolved_longest_mm;
  }
  CompositionGroupTable table;
  // Clamping waits until the sums are complete: two members of 1,500,000,000 mm add up to
  // 3,000,000,000 and are stored as 2,147,483,647.
  for (const auto& [id, s] : sums)
    table.emplace(id, CompositionGroupExtents{core::clamp_i32(s.x), core::clamp_i32(s.y), core::clamp_i32(s.z),
                                              core::clamp_i32(s.longest)});
  return table;
}

std::vector<std::string> format_unit_reference_entries(std::span<const assets::WorldUnitFamilyDefinition> families) {
  std::vector<std::string> out;
  out.reserve(families.size());
  for (const auto& f : families) {
    // Scale 1000 with status "draft" gives "id@1000[draft]"; without a status the brackets are
    // left out.
    std::string text = fmt::format("{}@{}", f.unit_family_id, f.resolved_scale_milli);
    if (f.calibration_status) text += fmt::format("[{}]", *f.calibration_status);
    out.push_back(std::move(text));
  }
  return out;
}

// A NaN ratio compares false and so fails. In float, 0.9f and 1.1f both land just outside the
// limit.
bool within_tolerance(float ratio) { return std::fabs(1.0f - ratio) <= 0.1f; }

namespace {

// A check starts as unmeasured and failed, and stays so when the size is zero, negative or NaN or
// the contract length is below 1; this also avoids dividing by zero. A size of 5700 against 6000
// gives 0.95 and passes.
ScaleCheck size_check(std::string label, float size, std::int32_t longest_mm) {
  ScaleCheck check{std::move(label), false, 0.0f, false};
  if (size > 0.0f && longest_mm >= 1) {
    check.measured = true;
    check.ratio = size / static_cast<float>(longest_mm);
    check.passed = within_tolerance(check.ratio);
  }
  return check;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Contract failures are reported as parse errors against the contract's path, whichever rule or
// field caused them.
ClientAssetError contract_error(std::string message) {
  return ClientAssetError::parse(std::string(kScaleContractPath), std::move(message));
}

}  // namespace

ClientAssetResult<ScaleContractSummary> resolve_world_scale_contract(
    const assets::CanonicalWorld& world, const assets::WorldScaleContractDefinition& contract,
    std::span<const WorldObjectPlacement> objects, std::span<const AircraftMeshRef> aircraft_meshes) {
  const ContractEntryTable entries = build_contract_entry_table(&contract);
  const LayoutTable layouts = build_layout_table(contract);
  const CompositionGroupTable groups = build_composition_group_table(contract);
  ScaleContractSummary summary;

  // Here the contract is compared with itself: the reference asset's resolved length over the
  // family's physical length, with no loaded mesh involved.
  for (const auto& family : contract.unit_families) {
    auto entry = find_scale_contract_entry(entries, family.reference_asset_id, "unit family reference asset");
    if (!entry) return support::forward_error(entry);
    ScaleCheck check{fmt::format("unit_family:{}", family.unit_family_id), false, 0.0f, false};
    const std::int32_t longest = (*entry)->resolved_longest_mm;
    if (longest >= 1 && family.reference_physical_longest_mm >= 1) {
      check.measured = true;
      check.ratio = static_cast<float>(longest) / static_cast<float>(family.reference_physical_longest_mm);
      check.passed = within_tolerance(check.ratio);
    }
    summary.checks.push_back(std::move(check));
  }

  for (const auto& ref : aircraft_meshes) {
    auto entry = find_scale_contract_entry(entries, ref.asset_id, "aircraft asset");
    if (!entry) return support::forward_error(entry);
    // The mesh pointer is dereferenced without a test, so callers must set it in every reference.
    // Extent times scale is the size compared with the contract's millimetres.
    const float size = ref.mesh->mesh.extent * ref.mesh->scale;
    summary.checks.push_back(size_check(fmt::format("aircraft:{}", ref.asset_id), size, (*entry)->resolved_longest_mm));
  }

  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::string& asset_id = source_asset_id(objects[i].source);
    auto entry = find_scale_contract_entry(entries, asset_id, "world asset");
    if (!entry) return support::forward_error(entry);
    const float size = objects[i].mesh.mesh.extent * objects[i].mesh.scale;
    // The index in the label tells apart several placements of the same asset.
    summary.checks.push_back(
        size_check(fmt::format("instance:{}:{}", i, asset_id), size, (*entry)->resolved_longest_mm));
  }

  // A set lists each layout once and in sorted order, so the label does not depend on the order of
  // the fields.
  std::set<std::string> used_layouts;
  for (const auto& field : world.definition.fields) {
    const auto* assignment = assets::find_field_layout_assignment(contract, field.field_id);
    // Both halves must hold: the field has an assignment, and the layout it names exists in the
    // contract.
    if (assignment == nullptr || layouts.find(assignment->layout_id) == layouts.end())
      return std::unexpected(contract_error(fmt::format("field {} is missing a layout assignment", field.field_id)));
    used_layouts.insert(assignment->layout_id);
  }

  for (const auto& rule : contract.relationship_rules) {
    // Both selectors are resolved on the rule's single axis, so the ratio compares like with like.
    const auto lhs = resolve_scale_selector(rule.lhs_selector, rule.axis, entries, layouts, groups);
    if (!lhs)
      return std::unexpected(
          contract_error(fmt::format("rule {} could not resolve lhs selector {}", rule.rule_id, rule.lhs_selector)));
    const auto rhs = resolve_scale_selector(rule.rhs_selector, rule.axis, entries, layouts, groups);
    if (!rhs)
      return std::unexpected(
          contract_error(fmt::format("rule {} could not resolve rhs selector {}", rule.rule_id, rule.rhs_selector)));
    ScaleCheck check{rule.rule_id, false, 0.0f, false};
    // A side that is zero, negative or NaN leaves the check unmeasured, which counts as failed.
    if (*lhs > 0.0f && *rhs > 0.0f) {
      check.measured = true;
      check.ratio = *lhs / *rhs;
      check.passed = true;
      // Bounds are optional, inclusive and in thousandths: a minimum of 800 fails 0.75 but accepts
      // 0.9. A rule with neither bound passes for any measured ratio.
      if (rule.min_ratio_milli && check.ratio < static_cast<float>(*rule.min_ratio_milli) / 1000.0f)
        check.passed = false;
      if (rule.max_ratio_milli && check.ratio > static_cast<float>(*rule.max_ratio_milli) / 1000.0f)
        check.passed = false;
    }
    summary.checks.push_back(std::move(check));
  }

  float worst_deviation = 0.0f;
  for (const auto& check : summary.checks) {
    if (!check.passed) ++summary.failed_count;
    if (!check.measured) continue;
    // Taking the larger of the ratio and its inverse treats too small and too large alike: 0.5
    // deviates by 2 and outranks 1.25. Passing checks take part too, and on a tie the earlier one
    // stays.
    const float deviation = std::max(check.ratio, 1.0f / check.ratio);
    if (deviation > worst_deviation) {
      worst_deviation = deviation;
      summary.worst_ratio = check.ratio;
    }
  }

  const auto span = assets::terrain_world_span_mm(world);
  summary.bounds_x_mm = span.x;
  summary.bounds_y_mm = span.y;
  for (const auto& object : objects) {
    const float size = object.mesh.mesh.extent * object.mesh.scale;
    if (size > summary.mesh_max_mm) summary.mesh_max_mm = size;  // NaN never wins
  }
  summary.scale_label = join(format_unit_reference_entries(contract.unit_families), ",");
  // Without any fields in the world there is no layout to name, hence "n/a".
  summary.layout_label = used_layouts.empty() ? "n/a" : join({used_layouts.begin(), used_layouts.end()}, ",");
  return summary;
}

std::string format_scale_summary(ScaleContractSummary summary) {
  // Millimetres to kilometres: 12,500,000 prints as 12.5. The largest mesh is divided by 1000
  // instead, giving metres.
  const float bounds_x = static_cast<float>(summary.bounds_x_mm) / 1000000.0f;
  const float bounds_y = static_cast<float>(summary.bounds_y_mm) / 1000000.0f;
  std::string rules = summary.failed_count == 0 ? std::string("pass") : fmt::format("{}fail", summary.failed_count);
  std::string text =
      fmt::format("bounds={:.1f}x{:.1f}km mesh_max={}m scale={} layout={} rules={}", bounds_x, bounds_y,
                  format_f32_plain(summary.mesh_max_mm / 1000.0f), summary.scale_label, summary.layout_label, rules);
  // Present whenever at least one check was measured, even if all of them passed.
  if (summary.worst_ratio) text += fmt::format(" worst={:.2f}x", *summary.worst_ratio);
  for (const auto& check : summary.checks) {
    // Only the first failure in append order is named, so a failing unit family hides a failing
    // rule; the count in rules= covers the rest.
    if (!check.passed) {
      text += fmt::format(" first_fail={}", check.label);
      break;
    }
  }
  return text;
}

}  // namespace tavu::client_assets
