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
#include <utility>
#include <variant>
#include <vector>

#include "client/view3d/terrain/terrain_frame.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "client/view3d/terrain/terrain_patch_shader.h"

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
  // The collection's working lists, kept for their capacity.
  std::vector<BlockCoord> next;
  BlockSet next_set;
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

// The stitch entries by block: a map, with a dense index by block row and
// column beside it, because the drawer visits a thousand blocks a frame and
// following a pointer costs far less than a hash lookup. Map nodes never
// move, so a kept pointer stays valid until its entry is erased, and every
// change to the map goes through this class, which keeps the index in step.
// An empty slot is looked up in the map. A copy or move starts with an empty
// index, so it never points into another map.
class BlockStitchEntries {
 public:
  using Map = std::unordered_map<BlockCoord, BlockStitchEntry, BlockCoordHash>;

  BlockStitchEntries() = default;
  BlockStitchEntries(const BlockStitchEntries& other) : map_(other.map_) {}
  BlockStitchEntries(BlockStitchEntries&& other) noexcept : map_(std::move(other.map_)) { other.clear(); }
  BlockStitchEntries& operator=(const BlockStitchEntries& other);
  BlockStitchEntries& operator=(BlockStitchEntries&& other) noexcept;

  template <typename... Args>
  std::pair<Map::iterator, bool> emplace(const BlockCoord& block, Args&&... args) {
    return map_.emplace(block, std::forward<Args>(args)...);
  }
  std::size_t erase(const BlockCoord& block);
  void clear();
  std::size_t size() const { return map_.size(); }
  bool contains(const BlockCoord& block) const { return map_.contains(block); }
  const BlockStitchEntry& at(const BlockCoord& block) const { return map_.at(block); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

  // The index over a grid of `columns` x `rows` blocks; it empties itself
  // when the grid's shape changes.
  void shape_index(std::uint64_t columns, std::uint64_t rows);
  // The entry of (column, row), or null, with its alternative's index (kept
  // beside the pointer, so asking it reads no entry) and whether the index
  // held it. Reads only, so several drawers may ask at once. Requires
  // column and row within the index's shape.
  struct Indexed {
    const BlockStitchEntry* entry = nullptr;
    std::size_t kind = 0;
    bool indexed = false;
  };
  Indexed peek(std::uint64_t column, std::uint64_t row) const;
  // Puts the entry of (column, row) into the index, if there is one.
  void index(std::uint64_t column, std::uint64_t row);

 private:
  void clear_index();
  Map map_;
  std::vector<const BlockStitchEntry*> slots_;
  std::vector<std::uint8_t> kinds_;
  std::uint64_t columns_ = 0;
  std::uint64_t rows_ = 0;
};

struct BlockStitchCache {
  BlockStitchKey key;
  BlockStitchEntries entries;
};

// Drops the entries of the block and of its four edge neighbours.
void invalidate_block_stitch_entries(BlockStitchCache& cache, std::uint64_t column, std::uint64_t row);

// Which blocks of a rectangle of block columns and rows belong to a set: one
// byte per block, filled once, so a frame's thousand membership tests read
// an array instead of hashing.
class BlockMask {
 public:
  // Columns first_column..last_column and rows first_row..last_row (none
  // when last < first).
  void fill(const BlockSet& set, std::uint64_t first_column, std::uint64_t last_column, std::uint64_t first_row,
            std::uint64_t last_row);
  // False outside the rectangle.
  bool contains(std::uint64_t column, std::uint64_t row) const {
    if (column < first_column_ || row < first_row_) return false;
    const std::uint64_t c = column - first_column_, r = row - first_row_;
    if (c >= columns_ || r >= rows_) return false;
    return bits_[r * columns_ + c] != 0;
  }

 private:
  std::vector<std::uint8_t> bits_;
  std::uint64_t first_column_ = 0, first_row_ = 0, columns_ = 0, rows_ = 0;
};

}  // namespace tavu::view3d
