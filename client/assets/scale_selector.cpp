/*
 * Resolves a text selector to one measure in millimetres, choosing the table by the selector's
 * prefix. Asset and group selectors share one axis lookup; a layout selector names its measure in
 * its own text, so the axis is not read for it. The hangar row span is the one measure that needs
 * two tables, since it joins a layout's rows with the extents of their groups. Whatever cannot be
 * matched ends in nullopt, so a caller can tell it from a real zero.
 */
#include "client/assets/scale_selector.h"

#include <algorithm>

#include "core/fixed_math.h"

namespace tavu::client_assets {

namespace {

constexpr std::string_view kAsset = "asset:";
constexpr std::string_view kGroup = "composition_group:";
constexpr std::string_view kLayout = "layout:";

std::optional<std::int32_t> pick_axis(std::string_view axis, std::int32_t x, std::int32_t y, std::int32_t z,
                                      std::int32_t longest) {
  if (axis == "x") return x;
  if (axis == "y") return y;
  if (axis == "z") return z;
  if (axis == "scalar" || axis == "longest") return longest;
  return std::nullopt;
}

// The widest hangar row of a layout. A row whose group is unknown gives no
// value and the running maximum starts again after it. Computed in 64 bits
// and saturated, so no bundle value can overflow.
std::optional<float> hangar_row_span(const assets::WorldFieldLayoutDefinition& layout,
                                     const CompositionGroupTable& groups) {
  if (layout.hangar_rows.empty() || groups.empty()) return std::nullopt;
  std::optional<float> best;
  for (const auto& row : layout.hangar_rows) {
    const auto group = groups.find(row.hangar_composition_group);
    if (group == groups.end()) {
      // Rows giving 50000, unknown, 30000 therefore yield 30000, and an unknown last row yields
      // nullopt.
      best.reset();
      continue;
    }
    // Columns have one gap fewer than their count: 4 columns at 20000 with a longest extent of
    // 15000 span 3 * 20000 + 15000 = 75000. The zero case avoids a gap count of -1, so an empty
    // row still counts its group's longest extent.
    const std::int64_t columns = row.count == 0 ? 0 : std::int64_t{row.count} - 1;
    const std::int64_t span = columns * std::int64_t{row.column_spacing_mm} + group->second.longest;
    const float value = static_cast<float>(core::clamp_i32(span));
    if (!best || value > *best) best = value;
  }
  return best;
}

}  // namespace

std::optional<float> resolve_scale_selector(std::string_view selector, std::string_view axis,
                                            const ContractEntryTable& assets, const LayoutTable& layouts,
                                            const CompositionGroupTable& groups) {
  // The shortest prefix, "asset:", has six characters, so shorter text can match none of them.
  if (selector.size() < 6) return std::nullopt;
  if (selector.starts_with(kAsset)) {
    const auto it = assets.find(selector.substr(kAsset.size()));
    if (it == assets.end()) return std::nullopt;
    // The table's pointers are followed unchecked, so it must not hold a null one.
    const auto& e = *it->second;
    const auto v = pick_axis(axis, e.resolved_extents_mm[0], e.resolved_extents_mm[1], e.resolved_extents_mm[2],
                             e.resolved_longest_mm);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
  }
  if (selector.starts_with(kGroup)) {
    const auto it = groups.find(selector.substr(kGroup.size()));
    if (it == groups.end()) return std::nullopt;
    const auto& g = it->second;
    const auto v = pick_axis(axis, g.x, g.y, g.z, g.longest);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
  }
  if (selector.starts_with(kLayout)) {
    const std::string_view rest = selector.substr(kLayout.size());
    // The first colon ends the layout key: "layout:main:runway_width" looks up "main" and then
    // reads "runway_width". A key that itself holds a colon cannot be reached.
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto it = layouts.find(rest.substr(0, colon));
    if (it == layouts.end()) return std::nullopt;
    const auto& layout = *it->second;
    const std::string_view field = rest.substr(colon + 1);
    if (field == "runway_length") return static_cast<float>(layout.runway_size_mm[0]);
    if (field == "runway_width") return static_cast<float>(layout.runway_size_mm[1]);
    if (field == "field_pad_width") return static_cast<float>(layout.field_pad_size_mm[0]);
    if (field == "field_pad_height") return static_cast<float>(layout.field_pad_size_mm[1]);
    if (field == "hangar_row_span_x") return hangar_row_span(layout, groups);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavu::client_assets
