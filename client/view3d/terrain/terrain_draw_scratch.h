#pragma once
// What a terrain geometry drawer works in while it turns patches into
// screen items: buffers and small memos kept from call to call so a steady
// frame allocates nothing. Nothing in it carries a result from one frame to
// the next. One drawer at a time uses one scratch; a drawer on another
// thread (a band of the geometry) takes a scratch of its own.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/view3d/terrain/ring_block_set.h"
#include "client/view3d/terrain/terrain_emission.h"
#include "client/view3d/terrain/terrain_fine_cells.h"
#include "client/view3d/terrain/terrain_fog.h"

namespace tavu::view3d {

// The ground height under the camera, asked once per world and camera position.
struct GroundUnderMemo {
  const assets::CanonicalWorld* world = nullptr;
  std::uint32_t x = 0, y = 0;  // the camera's x and y bits
  float height = 0;
};

struct TerrainDrawScratch {
  TerrainClipBuffers clip;  // the emission's clip polygons
  GroundUnderMemo ground;
  BlockMask fine_blocks;    // ring 0's blocks over the drawn window
  FineSampleCache samples;  // ring 0's grid points
  TerrainPatch morphed;     // the fine cell being drawn, moved onto the coarse surface
  StampBuffer skyline;      // the fine cells' smoothed skyline samples, over the drawn rows
  // Ring 1's stitch entries the drawer built, and the blocks whose entries
  // it found outside the cache's index: the cache takes them in once the
  // drawer is done, so it is only read while the drawer draws.
  std::vector<std::pair<BlockCoord, BlockStitchEntry>> built_stitches;
  std::vector<BlockCoord> unindexed_stitches;
  // The fog's horizon colours by vertex, begun anew for every view (large, so held apart).
  std::unique_ptr<FogTargetCache> fog = std::make_unique<FogTargetCache>();
};

}  // namespace tavu::view3d
