#pragma once
// The full-resolution cells around the camera. In ring mode exactly the
// cells of the ring-0 blocks, their heights morphed towards the coarse ring
// surface near ring 0's edge so they meet the coarse patches without
// cracks; in plain mode every cell of the view window, faded towards the
// window's outline.

#include <cstdint>

#include "client/view3d/ring_block_set.h"
#include "client/view3d/terrain_patch_shader.h"

namespace tavu::view3d {

struct TerrainRingContext {
  const StridedPatchGrid* coarse = nullptr;
  const RingBlockSet* blocks = nullptr;
  const TerrainRingFrame* ring = nullptr;
};

// The coarse surface's vertex shade at (x, y), interpolated like its
// heights; 1.0 when the grid holds no usable shades.
float strided_grid_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x, float y);
// Both at once, the same values as strided_grid_height_at and
// strided_grid_shade_at; requires a grid with usable heights and shades.
void strided_grid_height_and_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x,
                                      float y, float& height, float& shade);

// A plain-mode cell at (dx, dy) cells from the window's centre.
struct FineCellFade {
  bool drawn = false;
  std::uint8_t kind = kPatchFineInner;
  float fade = 0;
  bool operator==(const FineCellFade&) const = default;
};
FineCellFade fine_cell_fade(const TerrainViewWindow& window, std::int64_t dx, std::int64_t dy);

// Ring mode: kind 1 when the cell's centre is at or beyond the morph start.
std::uint8_t ring_fine_cell_kind(const assets::CanonicalWorld& world, const Vec3& eye, const TerrainRingFrame& ring,
                                 std::uint64_t column, std::uint64_t row);
// Ring mode: the cell's vertices and corners moved towards the coarse
// surface, fully onto it at and beyond the inner radius.
TerrainPatch morph_fine_cell(const TerrainPatch& cell, const assets::CanonicalWorld& world, const Vec3& eye,
                             const TerrainRingFrame& ring, const StridedPatchGrid& coarse,
                             const support::EnvLookup& lookup);

// `ring` is null in plain mode. Without `edge_fade` the plain window's
// cells keep their kinds but are not faded: a distant layer continues the
// landscape beyond them, and fading them into the ground colour would leave
// a flat band between the two.
void draw_terrain_patch_grid(const TerrainShadeTarget& target, const TerrainViewWindow& window,
                             const TerrainCellPatches& cells, std::uint8_t river_mode, const TerrainRingContext* ring,
                             bool edge_fade = true);

}  // namespace tavu::view3d
