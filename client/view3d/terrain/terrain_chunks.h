#pragma once
// A terrain drawer on the render pool. A drawer visits its units (the blocks
// or cells of a window) row by row; with helpers they are cut into chunks of
// about equal work, each drawn into a list, a record and a scratch of its
// own, then the lists are appended and the records added in chunk order, so
// the frame gets the very list and counts of one drawer visiting every unit
// in turn. Whatever else a drawer writes that others read (caches shared
// between units) it keeps per chunk and hands over in chunk order.
//
// The work of each row is measured as the chunks draw and cuts the next
// frame's chunks; where the cuts fall changes nothing drawn. With one thread
// there are no chunks: the drawer draws the whole window straight into the
// caller's list and record.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/terrain/terrain_draw_scratch.h"

namespace tavu::view3d {

// Rows first_row.. of `columns` units each, from first_column on, visited
// row by row; a unit's place in that order is its index.
struct TerrainUnitGrid {
  std::uint64_t first_column = 0;
  std::uint64_t first_row = 0;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::uint64_t count() const { return columns * rows; }
};

// Calls row_body(row, first_column, last_column) for the units [first,
// last) of `grid`, a row (or part of one) at a time, in order.
template <class RowBody>
void for_unit_rows(const TerrainUnitGrid& grid, std::uint64_t first, std::uint64_t last, RowBody&& row_body) {
  for (std::uint64_t u = first; u < last;) {
    const std::uint64_t row = u / grid.columns, column = u % grid.columns;
    const std::uint64_t count = std::min(grid.columns - column, last - u);
    row_body(grid.first_row + row, grid.first_column + column, grid.first_column + column + count - 1);
    u += count;
  }
}

struct TerrainChunk {
  TerrainDrawScratch scratch;
  std::vector<ScreenTriangle> list;
  RenderStats stats;
  std::uint64_t first = 0, last = 0;    // the units drawn, [first, last)
  std::uint64_t first_row = 0;          // the row of unit `first`
  std::vector<std::uint32_t> row_work;  // patches shaded, by row from first_row
  void add_work(std::uint64_t row, std::uint32_t patches) { row_work[row - first_row] += patches; }
};

// The drawers whose rows' work is kept apart.
enum class TerrainDrawer : std::uint8_t { Coarse, Fine, Distant };
inline constexpr std::size_t kTerrainDrawers = 3;

class TerrainChunks {
 public:
  RenderPool* pool = nullptr;  // the frame's; none, or one thread: no chunks

  // The chunks of `drawer` over `units`, cut by the work its rows took the
  // last time, their lists and records empty; none when the drawer should
  // draw alone.
  std::span<TerrainChunk> cut(TerrainDrawer drawer, const TerrainUnitGrid& units);

  // Runs body(target, stats, chunk) for every chunk on the pool, `target`
  // the drawer's own with the chunk's list and scratch (and the chunk's fog
  // cache, begun, when the drawer's has one).
  template <class Body>
  void run(std::span<TerrainChunk> chunks, const TerrainShadeTarget& target, Body&& body);

  // Appends the chunks' lists to `list` and adds their records into
  // `stats`, in chunk order, and keeps their rows' work for the next cut.
  void finish(TerrainDrawer drawer, std::span<TerrainChunk> chunks, std::vector<ScreenTriangle>& list,
              RenderStats& stats);

 private:
  std::vector<TerrainChunk> chunks_;
  std::vector<std::uint32_t> work_[kTerrainDrawers];  // by absolute row
};

// Draws the units of `units` with draw(target, stats, first, last, chunk):
// in chunks on the target's pool, or all at once into the caller's list and
// `stats` (no chunk). hand_over(chunks) then takes in what the drawing kept
// aside (the chunks in order, or none when it drew at once, from the
// target's scratch), before the chunks' lists and records are gathered.
template <class Draw, class HandOver>
void draw_terrain_units(RenderStats& stats, const TerrainShadeTarget& target, TerrainDrawer drawer,
                        const TerrainUnitGrid& units, Draw&& draw, HandOver&& hand_over) {
  const std::span<TerrainChunk> chunks =
      target.chunks != nullptr ? target.chunks->cut(drawer, units) : std::span<TerrainChunk>{};
  if (chunks.empty()) {
    draw(target, stats, std::uint64_t{0}, units.count(), static_cast<TerrainChunk*>(nullptr));
    hand_over(chunks);
    return;
  }
  target.chunks->run(chunks, target, [&](const TerrainShadeTarget& own, RenderStats& s, TerrainChunk& chunk) {
    draw(own, s, chunk.first, chunk.last, &chunk);
  });
  hand_over(chunks);
  target.chunks->finish(drawer, chunks, *target.list, stats);
}

template <class Body>
void TerrainChunks::run(std::span<TerrainChunk> chunks, const TerrainShadeTarget& target, Body&& body) {
  pool->run(chunks.size(), [&](std::size_t i) {
    TerrainChunk& chunk = chunks[i];
    TerrainShadeTarget own = target;
    own.list = &chunk.list;
    own.scratch = &chunk.scratch;
    own.chunks = nullptr;
    if (target.fog != nullptr) {
      chunk.scratch.fog->begin();
      own.fog = chunk.scratch.fog.get();
    }
    body(static_cast<const TerrainShadeTarget&>(own), chunk.stats, chunk);
  });
}

}  // namespace tavu::view3d
