/*
 * Picks the terrain blocks whose centres lie within the fine ring's radius of the eye, and keeps
 * the lookup structures that go with that choice. Collection compares this frame's blocks with the
 * kept set and returns the difference as entered and left lists. Stitch entries live in a map,
 * with a pointer index that is shaped first, then filled by `index` and read by `peek`; erasing or
 * clearing keeps the two in step. The mask is a snapshot of a block set, so it goes stale when the
 * set changes.
 */
#include "client/view3d/terrain/ring_block_set.h"

#include <cmath>

#include "assets/canonical_world.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {
namespace {

// Signed 64-bit with saturation; NaN gives 0.
std::int64_t sat_i64(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, one above the largest int64, so the cast below never sees an out-of-range
  // value, which would be undefined behaviour.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

// Ten samples at stride 4 make 9 cells: 9 / 4 = 2 whole blocks plus a partial one, so 3. Adding
// the remainder separately avoids the overflow that rounding up by `cells + stride - 1` could
// cause.
std::uint64_t block_count(std::uint32_t samples, std::uint64_t stride) {
  if (samples < 2 || stride == 0) return 0;
  const std::uint64_t cells = samples - 1;
  return cells / stride + (cells % stride != 0 ? 1 : 0);
}

RingBlockChanges collect_visible_terrain_blocks(RingBlockSet& set, const assets::CanonicalWorld& world,
                                                const ViewProjection& view, const TerrainRingFrame& ring) {
  const RingBlockKey key{&world, ring.stride, float_bits(ring.ring0_radius), float_bits(ring.hysteresis)};
  if (!(set.key == key)) {
    // Blocks dropped here are not reported as left; those still in range come back as entered,
    // judged by the narrower entry limit.
    set.key = key;
    set.blocks.clear();
  }
  const assets::TerrainGrid& g = world.terrain_grid;
  const float c = static_cast<float>(std::max(g.cell_size_mm, 1));
  const float s = static_cast<float>(ring.stride);
  // The eye's block index: with 1000 mm cells, stride 8 and a biased position of 20000, 20000 /
  // 1000 / 8 = 2.5 gives block 2. Floor keeps positions just below zero in block -1 rather than 0.
  const std::int64_t bx = sat_i64(std::floor((view.eye[0] + static_cast<float>(g.world_x_bias_mm)) / c / s));
  const std::int64_t by = sat_i64(std::floor((view.eye[1] + static_cast<float>(g.world_y_bias_mm)) / c / s));
  const float block = ring.block_size;
  // Search distance in blocks: block size 8000 and radius 20000 give ceil(3.5) = 4, then one more
  // for margin, 5. A saturated reach skips the increment, which would overflow.
  const std::int64_t reach = sat_i64(std::ceil(static_cast<double>((block + ring.ring0_radius) / block)));
  const std::int64_t l =
      reach < std::numeric_limits<std::int64_t>::max() ? std::max<std::int64_t>(reach, 0) + 1 : reach;
  const std::uint64_t stride = std::max<std::uint64_t>(ring.stride, 1);
  const auto columns = static_cast<std::int64_t>(block_count(g.width, stride));
  const auto rows = static_cast<std::int64_t>(block_count(g.height, stride));

  // Only the part of the (2L + 1)^2 search square inside the grid is visited.
  const auto range = [l](std::int64_t centre, std::int64_t count) {
    // An empty axis has count 0, so the upper end is -1 and the loops do not run.
    return std::pair<std::int64_t, std::int64_t>{std::max<std::int64_t>(core::sat_sub64(centre, l), 0),
                                                 std::min<std::int64_t>(core::sat_add64(centre, l), count - 1)};
  };
  // This frame's blocks go into a list; the kept set is rebuilt only when a
  // block enters or leaves, so a steady camera allocates nothing.
  const auto [row_lo, row_hi] = range(by, rows);
  const auto [col_lo, col_hi] = range(bx, columns);
  std::vector<BlockCoord>& next = set.next;
  BlockSet& next_set = set.next_set;
  next.clear();
  RingBlockChanges changes;
  for (std::int64_t r = row_lo; r <= row_hi; ++r) {
    for (std::int64_t col = col_lo; col <= col_hi; ++col) {
      const float cx = static_cast<float>(col) * block + block / 2.0f - static_cast<float>(g.world_x_bias_mm);
      const float cy = static_cast<float>(r) * block + block / 2.0f - static_cast<float>(g.world_y_bias_mm);
      const float dx = cx - view.eye[0], dy = cy - view.eye[1];
      const float d = std::sqrt(dx * dx + dy * dy);
      const BlockCoord b{static_cast<std::uint64_t>(col), static_cast<std::uint64_t>(r)};
      const bool kept = set.blocks.contains(b);
      // With radius 20000 and hysteresis 2000, a new block enters at 18000 or nearer while a kept
      // one stays up to 20000; at 19000 either keeps its present state.
      const float limit = kept ? ring.ring0_radius : ring.ring0_radius - ring.hysteresis;
      if (limit >= d) {
        next.push_back(b);
        if (!kept) changes.entered.push_back(b);
      }
    }
  }
  // Every kept block that stays is in the list once; when fewer than all
  // stay, the ones missing from it have left.
  if (next.size() - changes.entered.size() != set.blocks.size()) {
    // For example, 10 kept, 2 entered and 11 in the list means 9 stayed, so one left.
    next_set.clear();
    next_set.insert(next.begin(), next.end());
    for (const BlockCoord& b : set.blocks) {
      if (!next_set.contains(b)) changes.left.push_back(b);
    }
  }
  // The kept set is replaced last, because the search for departed blocks reads its old contents.
  if (!changes.entered.empty() || !changes.left.empty()) {
    set.blocks.clear();
    set.blocks.insert(next.begin(), next.end());
  }
  return changes;
}

BlockStitchEntries& BlockStitchEntries::operator=(const BlockStitchEntries& other) {
  if (this != &other) {
    map_ = other.map_;
    clear_index();
  }
  return *this;
}

BlockStitchEntries& BlockStitchEntries::operator=(BlockStitchEntries&& other) noexcept {
  if (this != &other) {
    map_ = std::move(other.map_);
    clear_index();
    // The moved nodes now belong to this map, so the source must drop its slots that still point
    // at them.
    other.clear();
  }
  return *this;
}

std::size_t BlockStitchEntries::erase(const BlockCoord& block) {
  // The slot is nulled before its node is destroyed. The stale kind may remain, since `peek` reads
  // it only beside a non-null slot.
  if (block.column < columns_ && block.row < rows_) slots_[block.row * columns_ + block.column] = nullptr;
  return map_.erase(block);
}

void BlockStitchEntries::clear() {
  map_.clear();
  clear_index();
}

void BlockStitchEntries::clear_index() {
  slots_.clear();
  kinds_.clear();
  columns_ = rows_ = 0;
}

// Slot numbers depend on the column count, so a new shape discards them all; the map's entries
// survive. Clearing or assigning the container resets the shape to 0 x 0, so call this again
// before `peek`.
void BlockStitchEntries::shape_index(std::uint64_t columns, std::uint64_t rows) {
  if (columns == columns_ && rows == rows_) return;
  slots_.assign(columns * rows, nullptr);
  kinds_.assign(columns * rows, 0);
  columns_ = columns;
  rows_ = rows;
}

// There is no bounds check here. An entry found through the map is returned with `indexed` false
// and is not stored, which keeps this call read-only; `index` does the storing.
BlockStitchEntries::Indexed BlockStitchEntries::peek(std::uint64_t column, std::uint64_t row) const {
  const std::size_t i = row * columns_ + column;
  if (slots_[i] != nullptr) return {slots_[i], kinds_[i], true};
  const auto it = map_.find(BlockCoord{column, row});
  if (it == map_.end()) return {};
  return {&it->second, it->second.index(), false};
}

void BlockStitchEntries::index(std::uint64_t column, std::uint64_t row) {
  if (column >= columns_ || row >= rows_) return;
  const auto it = map_.find(BlockCoord{column, row});
  if (it == map_.end()) return;
  const std::size_t i = row * columns_ + column;
  slots_[i] = &it->second;
  // This is a copy, so an entry switched to another alternative afterwards must be indexed again.
  kinds_[i] = static_cast<std::uint8_t>(it->second.index());
}

void invalidate_block_stitch_entries(BlockStitchCache& cache, std::uint64_t column, std::uint64_t row) {
  const auto drop = [&cache](std::uint64_t c, std::uint64_t r) {
    // For column 0, `column - 1` wraps to 2^64 - 1, which reads as -1 when signed and is skipped.
    // Neighbours past the far edge need no test, as erasing an absent key does nothing.
    if (static_cast<std::int64_t>(c) < 0 || static_cast<std::int64_t>(r) < 0) return;
    cache.entries.erase(BlockCoord{c, r});
  };
  drop(column, row);
  drop(column - 1, row);
  drop(column + 1, row);
  drop(column, row - 1);
  drop(column, row + 1);
}

void BlockMask::fill(const BlockSet& set, std::uint64_t first_column, std::uint64_t last_column,
                     std::uint64_t first_row, std::uint64_t last_row) {
  first_column_ = first_column;
  first_row_ = first_row;
  columns_ = last_column >= first_column ? last_column - first_column + 1 : 0;
  rows_ = last_row >= first_row ? last_row - first_row + 1 : 0;
  // If either axis is empty both become 0, so `contains` answers false before touching the empty
  // array.
  if (columns_ == 0 || rows_ == 0) columns_ = rows_ = 0;
  bits_.assign(columns_ * rows_, 0);
  for (const BlockCoord& b : set) {
    // Checked before subtracting, as the unsigned differences would wrap for blocks left of or
    // above the rectangle.
    if (b.column < first_column || b.row < first_row) continue;
    const std::uint64_t c = b.column - first_column, r = b.row - first_row;
    if (c < columns_ && r < rows_) bits_[r * columns_ + c] = 1;
  }
}

}  // namespace tavu::view3d
