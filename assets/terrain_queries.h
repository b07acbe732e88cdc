// Ground height and material at a horizontal world position, and the grid's
// extent. Pure, constant time and allocation-free: they sit in the inner loops
// of the terrain renderer and the per-frame effects. All position arithmetic is
// single precision in a fixed operation order (the build forbids contraction),
// so every caller sees the same bits.
#pragma once

#include <cstdint>
#include <optional>

#include "assets/canonical_world.h"

namespace tavu::assets {

// The raw grid height at (x, y), mm; 0 outside the grid or without terrain.
float terrain_height_at(const CanonicalWorld& world, float x, float y);

struct FlattenedHeight {
  float height = 0;  // the ground height, mm
  float weight = 0;  // weight of the zone that decided it, 0 when none did
};

// The ground height with the airfield flattening zones applied.
FlattenedHeight terrain_height_flattened(const CanonicalWorld& world, float x, float y);

// The material byte of the triangle under (x, y); none outside the grid or
// when a material plane is shorter than the grid.
std::optional<std::uint8_t> terrain_material_at(const CanonicalWorld& world, float x, float y);

struct WorldSpanMm {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The grid's extent, normally ((width - 1) * cell, (height - 1) * cell).
WorldSpanMm terrain_world_span_mm(const CanonicalWorld& world);

// The same queries on a bare grid and zone list.
float terrain_height_at(const TerrainGrid& grid, float x, float y);
std::optional<std::uint8_t> terrain_material_at(const TerrainGrid& grid, float x, float y);

}  // namespace tavu::assets
