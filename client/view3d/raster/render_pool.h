#pragma once
// The renderer's worker pool: threads made once, which help the main thread
// draw one pass at a time. The main thread hands a pass over as a number of
// tasks (row bands of its frame target), takes tasks itself and returns only
// when every task has run, so the frame stays on the main thread and each
// pass ends before the next begins. Workers sleep between passes (on a
// condition variable, no spinning while idle); handing a pass over allocates nothing.
//
// Tasks of one pass must write disjoint rows; whatever a task counts goes to
// its own record, which the caller sums in task order afterwards, so the
// result is the same bits whichever thread ran which task.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "client/view3d/raster/render_stats.h"
#include "support/env.h"

namespace tavu::view3d {

class RenderPool {
 public:
  // `threads` in all, the calling thread included; 1 (or 0) starts none.
  explicit RenderPool(unsigned threads);
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Threads that draw a pass, the main thread included.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The number of row bands [first, last] is cut into: one without helpers,
  // else a few per thread (so threads whose bands are quick take more), each
  // at least kMinBandRows high.
  std::size_t row_band_count(std::int64_t first, std::int64_t last) const;
  // Runs body(y0, y1, stats) for each band [y0, y1] of the rows [first,
  // last]. The body adds its counts to `stats`: with several bands a record
  // of the band's own, all 0 at the start, added into `into` in band order
  // afterwards; with one band `into` itself.
  template <class Body>
  void run_row_bands(std::int64_t first, std::int64_t last, RenderStats& into, Body&& body) {
    const std::size_t bands = row_band_count(first, last);
    if (bands == 0) return;
    if (bands == 1) {
      body(first, last, into);
      return;
    }
    const std::int64_t rows = last - first + 1;
    const auto n = static_cast<std::int64_t>(bands);
    run_bands(bands, into, [&](std::size_t b, RenderStats& stats) {
      const auto bi = static_cast<std::int64_t>(b);
      body(first + rows * bi / n, first + rows * (bi + 1) / n - 1, stats);
    });
  }
  static constexpr std::int64_t kMinBandRows = 8;

  // As run_row_bands over the rows [first, first + work.size() - 1], with the
  // band edges placed so that each band holds about an equal share of
  // `work`, an estimate of what each row has to draw: work crowded into a
  // strip of the screen is still shared out. Where the edges fall changes
  // nothing drawn.
  template <class Body>
  void run_weighted_row_bands(std::int64_t first, std::span<const float> work, RenderStats& into, Body&& body) {
    if (work.empty()) return;
    const auto rows = static_cast<std::int64_t>(work.size());
    const std::size_t bands =
        workers_.empty() ? 1 : static_cast<std::size_t>(std::min<std::int64_t>(rows, threads() * 4));
    if (bands == 1) {
      body(first, first + rows - 1, into);
      return;
    }
    weighted_band_edges(work, bands, band_edges_);
    run_bands(bands, into, [&](std::size_t b, RenderStats& stats) {
      body(first + band_edges_[b], first + band_edges_[b + 1] - 1, stats);
    });
  }

  // Runs body(task) for every task in [0, tasks), on this thread and the
  // workers, and returns when all have run. Not reentrant: a body must not
  // call run.
  template <class Body>
  void run(std::size_t tasks, Body&& body) {
    if (workers_.empty() || tasks <= 1 || tasks > kMaxTasks) {
      for (std::size_t i = 0; i < tasks; ++i) body(i);
      return;
    }
    using B = std::remove_reference_t<Body>;
    run_tasks(
        tasks, [](void* ctx, std::size_t i) { (*static_cast<B*>(ctx))(i); },
        const_cast<void*>(static_cast<const void*>(&body)));
  }

 private:
  // Runs band(b, stats) for b in [0, bands) with a record of the band's
  // own, all 0 at the start, then adds the records into `into` in band order.
  template <class Band>
  void run_bands(std::size_t bands, RenderStats& into, Band&& band) {
    if (band_stats_.size() < bands) band_stats_.resize(bands);
    run(bands, [&](std::size_t b) {
      RenderStats& stats = band_stats_[b];
      stats = RenderStats{};
      band(b, stats);
    });
    for (std::size_t b = 0; b < bands; ++b) accumulate_render_stats(into, band_stats_[b]);
  }

  using Call = void (*)(void*, std::size_t);
  void run_tasks(std::size_t tasks, Call call, void* ctx);
  void take_tasks(std::uint64_t generation);
  void worker_loop();
  void wake(std::condition_variable& cv, bool all);

  // claim_ holds the pass's generation (high 32 bits), its task count and
  // the next task to take (16 bits each). A task is taken by moving the word
  // on, so the count checked and the task taken belong to one pass, and a
  // worker that arrives after its pass was handed over takes nothing.
  static constexpr unsigned kGenerationShift = 32;
  static constexpr unsigned kCountShift = 16;
  static constexpr std::uint64_t kFieldMask = 0xFFFF;
  static constexpr std::uint64_t kGenerationMask = 0xFFFF'FFFF;
  static constexpr std::size_t kMaxTasks = kFieldMask;

  std::vector<std::thread> workers_;
  // The pass on hand: written by the main thread before claim_ moves to its
  // generation, read by a worker only once it holds one of its tasks.
  Call call_ = nullptr;
  void* ctx_ = nullptr;
  std::atomic<std::uint64_t> claim_{0};
  // Tasks of the pass not yet finished; the main thread waits for 0.
  std::atomic<std::size_t> unfinished_{0};
  std::atomic<bool> stop_{false};
  // Sleeping after the spin: a condition variable rather than atomic
  // wait/notify, which some C++ run times (mingw's among them) can leave
  // asleep after a notify. The mutex is held only around the sleep's check
  // and the wake-ups, never while drawing.
  std::mutex sleep_mutex_;
  std::condition_variable pass_moved_;    // workers: a new pass began
  std::condition_variable pass_done_;     // main thread: unfinished_ reached 0
  std::vector<RenderStats> band_stats_;   // the main thread's, one per band of run_row_bands
  std::vector<std::int64_t> band_edges_;  // the main thread's: first row of each weighted band, then the end
  // Edges of `bands` bands over work.size() rows, each band at least one
  // row, cut where the running sum of `work` passes each equal share.
  static void weighted_band_edges(std::span<const float> work, std::size_t bands, std::vector<std::int64_t>& edges);
};

// Runs run_row_bands on the pool, or the whole range as one band without one.
template <class Body>
void run_row_bands(RenderPool* pool, std::int64_t first, std::int64_t last, RenderStats& into, Body&& body) {
  if (pool != nullptr) {
    pool->run_row_bands(first, last, into, body);
  } else if (first <= last) {
    body(first, last, into);
  }
}

// Parts to cut `items` into: one per `min_items`, at least one and at most
// `per_thread` for each thread; one without a pool or helpers.
inline std::size_t chunk_count(const RenderPool* pool, std::size_t items, std::size_t min_items,
                               std::size_t per_thread) {
  if (pool == nullptr || pool->threads() <= 1) return 1;
  return std::clamp<std::size_t>(items / min_items, 1, std::size_t{pool->threads()} * per_thread);
}

// Part k of `chunks` near-equal parts of [0, items): [first, end).
struct ChunkRange {
  std::size_t first, end;
};
inline ChunkRange chunk_range(std::size_t items, std::size_t chunks, std::size_t k) {
  return {items * k / chunks, items * (k + 1) / chunks};
}

// Runs body(k, first, end) for each of `chunks` parts of [0, items)
// (chunk_range): on the pool when given, else in turn on this thread.
template <class Body>
void run_chunks(RenderPool* pool, std::size_t chunks, std::size_t items, Body&& body) {
  const auto part = [&](std::size_t k) {
    const ChunkRange r = chunk_range(items, chunks, k);
    body(k, r.first, r.end);
  };
  if (pool != nullptr && chunks > 1) {
    pool->run(chunks, part);
  } else {
    for (std::size_t k = 0; k < chunks; ++k) part(k);
  }
}

// Threads for the renderer: TAVU_RENDER_THREADS when it is a whole number
// (1 draws everything on the main thread; larger values are held to
// kMaxRenderThreads), else the processors this process may run on, held to
// kDefaultRenderThreads.
inline constexpr unsigned kMaxRenderThreads = 64;
inline constexpr unsigned kDefaultRenderThreads = 8;
unsigned render_thread_count(const support::EnvLookup& lookup, unsigned hardware_threads);

// The process's pool, made on first use with TAVU_RENDER_THREADS read then.
RenderPool& render_pool();

// The pool for a frame of `pixels`: the process's pool from
// kPooledFramePixels up (every render target), else one without helpers.
// Below that size the helpers' wake-ups cost more than they draw.
inline constexpr std::uint64_t kPooledFramePixels = std::uint64_t{640} * 480;
RenderPool& frame_render_pool(std::uint64_t pixels);

}  // namespace tavu::view3d
