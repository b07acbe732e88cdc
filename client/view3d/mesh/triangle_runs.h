#pragma once
// The triangles of an object pass clipped on the render pool. The pass adds
// its runs (an instance and its triangle count) in the order one thread
// would clip them; the triangles, numbered across the runs, are cut into
// chunks of consecutive numbers, and each chunk clips into a list and a
// RenderStats record of its own. The lists are then appended in chunk order,
// each item's sequence number moved on by the items before it, and the
// records summed in the same order: the pass gets the list, keys and counts
// of the one-thread drawing. Without helpers (or with few triangles) the
// runs are clipped straight into the pass's list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"

namespace tavu::view3d {

// One chunk's items, clipped with sequence 0 (so each key holds its piece
// alone), and for each item the chunk's item count when its triangle was
// clipped: its sequence number within the chunk.
struct TriangleChunk {
  std::vector<ScreenTriangle> items;
  std::vector<std::uint64_t> sequences;
  RenderStats stats;
};

// Appends the chunks' items to `out` in chunk order with their final keys,
// and adds their counts to `into` in the same order.
void append_triangle_chunks(std::span<TriangleChunk> chunks, std::vector<ScreenTriangle>& out, RenderStats& into);

// A chunk clips at least this many triangles (chunk_count, a few per thread).
inline constexpr std::size_t kMinChunkTriangles = 32;

// Kept by the pass from frame to frame (Renderer::kept), so the chunks'
// lists keep their room. `Run` is whatever a triangle needs of its instance.
template <class Run>
class TriangleRuns {
 public:
  void clear() {
    runs_.clear();
    ends_.clear();
  }
  void add(const Run& run, std::size_t triangles) {
    runs_.push_back(run);
    ends_.push_back(total() + triangles);
  }
  std::size_t total() const { return ends_.empty() ? 0 : ends_.back(); }
  std::span<const Run> runs() const { return runs_; }

  // Calls clip_one(stats, out, sequence, run, t) for triangle t of every
  // run, in order; clip_one hands the triangle to the clipper with that
  // sequence number and counts into `stats`. Every item ends up in `out`,
  // every count in `into`.
  template <class ClipOne>
  void clip(RenderPool* pool, std::vector<ScreenTriangle>& out, RenderStats& into, ClipOne&& clip_one) {
    const std::size_t triangles = total();
    const std::size_t chunks = chunk_count(pool, triangles, kMinChunkTriangles, 4);
    if (chunks <= 1) {
      clip_range(0, triangles, [&](const Run& run, std::size_t t) { clip_one(into, out, out.size(), run, t); });
      return;
    }
    if (chunks_.size() < chunks) chunks_.resize(chunks);
    run_chunks(pool, chunks, triangles, [&](std::size_t c, std::size_t first, std::size_t end) {
      TriangleChunk& chunk = chunks_[c];
      chunk.items.clear();
      chunk.sequences.clear();
      chunk.stats = RenderStats{};
      clip_range(first, end, [&](const Run& run, std::size_t t) {
        const std::size_t before = chunk.items.size();
        clip_one(chunk.stats, chunk.items, 0, run, t);
        chunk.sequences.resize(chunk.items.size(), before);
      });
    });
    append_triangle_chunks(std::span(chunks_).first(chunks), out, into);
  }

 private:
  // body(run, t) for the triangles numbered [first, last).
  template <class Body>
  void clip_range(std::size_t first, std::size_t last, Body&& body) const {
    auto r = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), first) - ends_.begin());
    for (std::size_t i = first; i < last; ++r) {
      const std::size_t start = r == 0 ? 0 : ends_[r - 1];
      const std::size_t end = std::min(ends_[r], last);
      for (; i < end; ++i) body(runs_[r], i - start);
    }
  }

  std::vector<Run> runs_;
  std::vector<std::size_t> ends_;  // one past each run's last triangle number
  std::vector<TriangleChunk> chunks_;
};

}  // namespace tavu::view3d
