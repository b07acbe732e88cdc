#pragma once
// Which blocks of the terrain form ring 0, the fine ring around the camera,
// decided once per frame with hysteresis so a block on the boundary does not
// flicker between fine and coarse; the blocks that entered and left since
// the previous frame; and the cache of coarse block entries whose seams
// depend on which neighbours are fine.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "client/view3d/terrain_frame.h"
#include "client/view3d/terrain_patch_grids.h"
#include "client/view3d/terrain_patch_shader.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

struct BlockCoord {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  bool operator==(const BlockCoord&) const = default;
};
struct BlockCoordHash {
  std::size_t operator()(const BlockCoord& b) const noexcept {
    return std::hash<std::uint64_t>{}(b.column * 0x9E3779B97F4A7C15ull ^ (b.row + 0x632BE59BD9B4E019ull));
  }
};
using BlockSet = std::unordered_set<BlockCoord, BlockCoordHash>;

struct RingBlockKey {
  const assets::CanonicalWorld* world = nullptr;
  std::uint64_t stride = 0;
  std::uint32_t ring0_bits = 0;
  std::uint32_t hysteresis_bits = 0;
  bool operator==(const RingBlockKey&) const = default;
};

struct RingBlockSet {
  BlockSet blocks;
  RingBlockKey key;
};

struct RingBlockChanges {
  std::vector<BlockCoord> entered;
  std::vector<BlockCoord> left;
};

// Block columns and rows of a grid: ceil((samples - 1) / stride), 0 for an empty axis.
std::uint64_t block_count(std::uint32_t samples, std::uint64_t stride);

RingBlockChanges collect_visible_terrain_blocks(RingBlockSet& set, const assets::CanonicalWorld& world,
                                                const ViewProjection& view, const TerrainRingFrame& ring);

// A fine cell laid onto the coarse surface, kept by a pinned block.
struct PinnedCell {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  TerrainPatch patch;
};
struct StitchNone {};
struct StitchSingle {
  TerrainPatch patch;
};
struct StitchStitched {
  TerrainPatch patch;
  ReplacementTriangles replacements;
};
struct StitchPinned {
  std::vector<PinnedCell> cells;
  bool has_corners = false;
  std::array<Vec3, 4> corners{};
};
using BlockStitchEntry = std::variant<StitchNone, StitchSingle, StitchStitched, StitchPinned>;

struct BlockStitchKey {
  const assets::CanonicalWorld* world = nullptr;
  std::uint64_t block_cells = 0;
  std::uint32_t water_min_bits = 0;
  std::uint32_t ring0_bits = 0;
  std::uint32_t hysteresis_bits = 0;
  std::uint64_t coarse_generation = 0;
  bool operator==(const BlockStitchKey&) const = default;
};

struct BlockStitchCache {
  BlockStitchKey key;
  std::unordered_map<BlockCoord, BlockStitchEntry, BlockCoordHash> entries;
};

// Drops the entries of the block and of its four edge neighbours.
void invalidate_block_stitch_entries(BlockStitchCache& cache, std::uint64_t column, std::uint64_t row);

}  // namespace tavu::view3d
