#include "assets/flatten_zones.h"

#include <algorithm>
#include <cstdint>

namespace tavu::assets {
namespace {

// Coordinate sums are 32-bit; they wrap instead of overflowing, which only
// coordinates near the limits of the range (no sensible world) reach.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(v)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

struct Box {
  std::int32_t min_x, max_x, min_y, max_y;
  void add_point(std::int32_t x, std::int32_t y) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  void add_rect(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
    add_point(x0, y0);
    add_point(x1, y1);
  }
};

__int128 squared_distance(std::int32_t ax, std::int32_t ay, const Int32Pair& c) {
  const __int128 dx = std::int64_t{ax} - c[0];
  const __int128 dy = std::int64_t{ay} - c[1];
  return dx * dx + dy * dy;
}

// The construct belongs to the field nearest its anchor; a tie goes to the
// field being built.
bool construct_belongs_to(const CanonicalWorldDefinition& definition, const WorldFieldDefinition& field,
                          std::int32_t ax, std::int32_t ay) {
  const WorldFieldDefinition* best = &field;
  __int128 best_distance = squared_distance(ax, ay, field.center_mm);
  for (const WorldFieldDefinition& other : definition.fields) {
    const __int128 d = squared_distance(ax, ay, other.center_mm);
    if (d < best_distance) {
      best = &other;
      best_distance = d;
    }
  }
  return best->field_id == field.field_id;
}

// Moves each edge outwards to the next grid line, except that an edge less
// than a third of a cell beyond a line moves inwards to it; a box that would
// vanish stays as it is.
void snap_axis(std::int32_t& lo_mm, std::int32_t& hi_mm, std::int64_t cell, std::int64_t bias) {
  if (hi_mm <= lo_mm) return;
  const std::int64_t t = cell / 3;
  const std::int64_t lo = ceil_div(lo_mm + bias + t, cell) - 1;
  const std::int64_t hi = floor_div(hi_mm + bias - t, cell);
  if (hi < lo) return;
  lo_mm = wrap32(lo * cell - bias);
  hi_mm = wrap32((hi + 1) * cell - bias);
}

}  // namespace

std::optional<FlattenZone> flatten_zone_for_field(const CanonicalWorldDefinition& definition,
                                                  const WorldScaleContractDefinition* contract,
                                                  const WorldFieldDefinition& field) {
  const std::int32_t cx = field.center_mm[0];
  const std::int32_t cy = field.center_mm[1];
  Box box{cx, cx, cy, cy};
  bool found = false;

  // 1. The field rectangle; a rectangle of size 0 also suppresses the detail area.
  if (field.rectangle_min_mm && field.rectangle_size_mm) {
    const auto [mx, my] = *field.rectangle_min_mm;
    const auto [sx, sy] = *field.rectangle_size_mm;
    if (sx >= 1 && sy >= 1) {
      box.add_rect(mx, add32(mx, sx), my, add32(my, sy));
      found = true;
    }
  } else if (field.detail_half_extents_mm) {
    const auto [hx, hy] = *field.detail_half_extents_mm;
    if (hx > 0 && hy > 0) {
      box.add_rect(sub32(cx, hx), add32(cx, hx), sub32(cy, hy), add32(cy, hy));
      found = true;
    }
  }

  // 2. The layout pad of the field's assignment.
  if (contract != nullptr && !contract->field_layout_assignments.empty()) {
    if (const auto* assignment = find_field_layout_assignment(*contract, field.field_id)) {
      if (const auto* layout = find_layout_family(*contract, assignment->layout_id)) {
        const auto [px, py] = layout->field_pad_size_mm;
        if (px >= 1 && py >= 1) {
          box.add_rect(sub32(cx, px / 2), add32(cx, px / 2), sub32(cy, py / 2), add32(cy, py / 2));
          found = true;
        }
      }
    }
  }

  // 3. Service slots; offsets are not rotated by any yaw.
  for (const WorldFieldServiceSlot& slot : field.service_slots) {
    box.add_point(add32(cx, slot.offset_mm[0]), add32(cy, slot.offset_mm[1]));
    found = true;
  }

  // 4. Constructs anchored near the field and nearer to it than to any other.
  for (const WorldConstructParentDefinition& construct : definition.constructs) {
    const std::int32_t ax = construct.anchor_mm[0];
    const std::int32_t ay = construct.anchor_mm[1];
    const std::int64_t ddx = std::int64_t{ax} - cx;
    const std::int64_t ddy = std::int64_t{ay} - cy;
    if (ddx < -500000 || ddx > 500000 || ddy < -500000 || ddy > 500000) continue;
    if (!construct_belongs_to(definition, field, ax, ay)) continue;
    box.add_point(ax, ay);
    for (const WorldConstructChildDefinition& child : construct.children)
      box.add_point(add32(ax, child.offset_mm[0]), add32(ay, child.offset_mm[1]));
    found = true;
  }

  if (!found) return std::nullopt;

  const WorldTerrainDefinition& terrain = definition.terrain;
  const std::int32_t cell = terrain.cell_size_mm >= 2 ? terrain.cell_size_mm : 1;
  snap_axis(box.min_x, box.max_x, cell, terrain.world_x_bias_mm);
  snap_axis(box.min_y, box.max_y, cell, terrain.world_y_bias_mm);

  FlattenZone zone;
  zone.reference_x_mm = cx;
  zone.reference_y_mm = cy;
  zone.center_x_mm = add32(box.min_x, box.max_x) / 2;
  zone.center_y_mm = add32(box.min_y, box.max_y) / 2;
  zone.half_extent_x_mm = std::max(1, sub32(box.max_x, box.min_x) / 2);
  zone.half_extent_y_mm = std::max(1, sub32(box.max_y, box.min_y) / 2);
  zone.blend_mm = wrap32(std::int64_t{3} * cell);
  return zone;
}

std::vector<FlattenZone> collect_flatten_zones(std::span<const WorldFieldDefinition> fields,
                                               const CanonicalWorldDefinition& definition,
                                               const WorldScaleContractDefinition* contract) {
  std::vector<FlattenZone> zones;
  for (const WorldFieldDefinition& field : fields)
    if (auto zone = flatten_zone_for_field(definition, contract, field)) zones.push_back(*zone);
  return zones;
}

void rebuild_flatten_zones(CanonicalWorld& world, const WorldScaleContractDefinition* contract) {
  world.flatten_zones = collect_flatten_zones(world.definition.fields, world.definition, contract);
}

}  // namespace tavu::assets
