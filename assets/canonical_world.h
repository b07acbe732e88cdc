// The loaded world model: the parsed world definition, the terrain grid with
// its height and byte planes, the palette and the airfield flattening zones.
// Complete after loading except for the zones, which `rebuild_flatten_zones`
// fills once; read-only from then on.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/world_definition.h"

namespace tavu::assets {

// One palette colour.
struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PaletteEntry&) const = default;
};

// An airfield's flattening zone, in millimetres: inside the rectangle the
// ground takes the terrain height at the reference point, blending back to
// the raw terrain over `blend_mm` around it.
struct FlattenZone {
  std::int32_t reference_x_mm = 0;
  std::int32_t reference_y_mm = 0;
  std::int32_t center_x_mm = 0;
  std::int32_t center_y_mm = 0;
  std::int32_t half_extent_x_mm = 0;  // at least 1
  std::int32_t half_extent_y_mm = 0;  // at least 1
  std::int32_t blend_mm = 0;          // three grid cells
  bool operator==(const FlattenZone&) const = default;
};

// The terrain grid as the queries see it: the five numbers of the terrain
// definition (copied beside the planes so a query touches one small record)
// and the four planes, all row-major with index row * width + column.
struct TerrainGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t cell_size_mm = 0;
  std::int32_t world_x_bias_mm = 0;
  std::int32_t world_y_bias_mm = 0;
  std::vector<std::int32_t> height_samples;     // width * height heights, mm
  std::vector<std::uint8_t> tri_byte_a;         // per cell, or empty
  std::vector<std::uint8_t> tri_byte_b;         // per cell, or empty
  std::vector<std::uint8_t> diagonal_selector;  // per cell, or empty
  bool operator==(const TerrainGrid&) const = default;
};

struct CanonicalWorld {
  CanonicalWorldDefinition definition;
  TerrainGrid terrain_grid;
  std::vector<PaletteEntry> palette;       // 256 entries, or empty
  std::vector<FlattenZone> flatten_zones;  // empty until rebuilt
};

// The grid numbers of a terrain definition, with empty planes.
TerrainGrid terrain_grid_of(const WorldTerrainDefinition& terrain);

}  // namespace tavu::assets
