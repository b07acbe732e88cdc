#pragma once
// Ring 1 of the terrain: one coarse patch per block beyond ring 0, out to
// the ring-1 radius. Blocks whose coarse colour would be wrong (coastlines,
// airfield zones) are pinned: their fine cells laid onto the coarse surface.
// A coarse block next to finer terrain has that edge split at every cell
// step into a fan, so the finer neighbour meets it without cracks. What a
// block needs is worked out once and kept in the block stitch cache.

#include <cstdint>
#include <optional>

#include "client/view3d/terrain/ring_block_set.h"
#include "client/view3d/terrain/terrain_fine_cells.h"
#include "client/view3d/terrain/terrain_patch_shader.h"

namespace tavu::view3d {

// The blocks touched by an airfield flatten zone (grown by its blend).
BlockSet flatten_zone_blocks(const assets::CanonicalWorld& world, std::uint64_t block_cells);

struct StitchRequest {
  const StridedPatchGrid* coarse = nullptr;
  std::uint64_t first_column = 0;  // the block's first cell
  std::uint64_t first_row = 0;
  std::uint64_t steps = 0;  // cells per block side
  // y0 edge (row - 1), x1 edge (column + 1), y1 edge (row + 1), x0 edge (column - 1).
  std::array<bool, 4> sides{};
};
// The fan replacing triangle `half` (0 = A, 1 = B) with its flagged edges
// split; nothing when no edge of the triangle lies on a flagged side.
std::optional<ShaderTriangles> stitch_patch_triangle(const StitchRequest& request, const assets::CanonicalWorld& world,
                                                     const TerrainPatch& patch, std::size_t half,
                                                     float visual_height_scale);

void draw_terrain_patches(RenderStats& stats, const TerrainShadeTarget& target, const StridedPatchGrid& coarse,
                          const TerrainCellPatches& cells, BlockStitchCache& cache, const TerrainRingFrame& ring,
                          const RingBlockSet& blocks, std::uint8_t river_mode);

}  // namespace tavu::view3d
