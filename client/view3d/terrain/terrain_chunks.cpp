#include "client/view3d/terrain/terrain_chunks.h"

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {
namespace {

// What a unit costs to visit against what a patch that passes the corner
// test costs to shade, in the same units: the estimate the cuts balance.
constexpr std::uint64_t kVisitWork = 1;
constexpr std::uint64_t kPatchWork = 10;
// A few chunks per thread, so a thread whose chunks are quick takes more.
constexpr std::size_t kChunksPerThread = 3;

}  // namespace

std::span<TerrainChunk> TerrainChunks::cut(TerrainDrawer drawer, const TerrainUnitGrid& units) {
  if (pool == nullptr || pool->threads() <= 1) return {};
  const std::uint64_t count = units.count();
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(pool->threads() * kChunksPerThread, count));
  if (wanted <= 1) return {};
  const std::vector<std::uint32_t>& work = work_[static_cast<std::size_t>(drawer)];
  const auto row_weight = [&](std::uint64_t r) {
    const std::uint64_t row = units.first_row + r;
    return units.columns * kVisitWork + (row < work.size() ? work[row] * kPatchWork : 0);
  };
  unsigned __int128 total = 0;
  for (std::uint64_t r = 0; r < units.rows; ++r) total += row_weight(r);
  if (chunks_.size() < wanted) chunks_.resize(wanted);
  // Each cut falls where the running weight passes its share, inside a row
  // in proportion to that row's weight.
  std::size_t n = 0;
  std::uint64_t start = 0, row = 0;
  unsigned __int128 before = 0;  // the weight of the rows ahead of `row`
  for (std::size_t k = 1; k <= wanted; ++k) {
    std::uint64_t end = count;
    if (k < wanted) {
      const unsigned __int128 share = total * k / wanted;
      while (row < units.rows && before + row_weight(row) <= share) before += row_weight(row++);
      if (row < units.rows) {
        const auto into = static_cast<std::uint64_t>((share - before) * units.columns / row_weight(row));
        end = std::max(start, row * units.columns + into);
      }
    }
    if (end <= start) continue;
    TerrainChunk& chunk = chunks_[n++];
    chunk.first = start;
    chunk.last = end;
    chunk.first_row = units.first_row + start / units.columns;
    chunk.row_work.assign((end - 1) / units.columns - start / units.columns + 1, 0);
    chunk.list.clear();
    chunk.stats = RenderStats{};
    start = end;
  }
  if (n <= 1) return {};
  return {chunks_.data(), n};
}

void TerrainChunks::finish(TerrainDrawer drawer, std::span<TerrainChunk> chunks, std::vector<ScreenTriangle>& list,
                           RenderStats& stats) {
  if (chunks.empty()) return;
  std::size_t total = list.size();
  for (const TerrainChunk& chunk : chunks) total += chunk.list.size();
  list.reserve(total);
  for (const TerrainChunk& chunk : chunks) {
    list.insert(list.end(), chunk.list.begin(), chunk.list.end());
    accumulate_render_stats(stats, chunk.stats);
  }
  std::vector<std::uint32_t>& work = work_[static_cast<std::size_t>(drawer)];
  const std::uint64_t first_row = chunks.front().first_row;
  const std::uint64_t end_row = chunks.back().first_row + chunks.back().row_work.size();
  if (work.size() < end_row) work.resize(end_row);
  std::fill(work.begin() + static_cast<std::ptrdiff_t>(first_row), work.begin() + static_cast<std::ptrdiff_t>(end_row),
            0u);
  for (const TerrainChunk& chunk : chunks) {
    for (std::size_t i = 0; i < chunk.row_work.size(); ++i) {
      std::uint32_t& w = work[chunk.first_row + i];
      w = sat_add_u32(w, chunk.row_work[i]);
    }
  }
}

}  // namespace tavu::view3d
