#include "client/view3d/raster/render_pool.h"

#include <algorithm>
#include <chrono>

#include <emmintrin.h>

#include "support/os_cpus.h"

namespace tavu::view3d {

namespace {

// Passes of a frame follow each other within a fraction of a millisecond:
// a thread that has just finished one looks for the next (or for its
// helpers) this long before it sleeps. Waking sleepers costs the waker a
// system call for each and them their wake-up latency, every pass. Timed
// rather than counted, as a pause lasts from a few cycles to over a hundred
// on different processors.
constexpr std::chrono::microseconds kSpinTime{500};
constexpr int kChecksPerClockRead = 64;

template <class Ready>
bool spin_until(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < kChecksPerClockRead; ++i) {
      if (ready()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

RenderPool::RenderPool(unsigned threads) {
  const unsigned helpers = threads > 1 ? std::min(threads, kMaxRenderThreads) - 1 : 0;
  workers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

RenderPool::~RenderPool() {
  if (workers_.empty()) return;
  stop_.store(true, std::memory_order_relaxed);
  claim_.store(((claim_.load(std::memory_order_relaxed) >> kGenerationShift) + 1) << kGenerationShift,
               std::memory_order_release);
  wake(pass_moved_, /*all=*/true);
  for (std::thread& t : workers_) t.join();
}

void RenderPool::run_tasks(std::size_t tasks, Call call, void* ctx) {
  call_ = call;
  ctx_ = ctx;
  unfinished_.store(tasks, std::memory_order_relaxed);
  // A new generation with its task count and no task taken yet; the release
  // publishes the fields above to whoever takes a task of it.
  const std::uint64_t generation = (claim_.load(std::memory_order_relaxed) >> kGenerationShift) + 1;
  claim_.store((generation << kGenerationShift) | (std::uint64_t{tasks} << kCountShift), std::memory_order_release);
  wake(pass_moved_, /*all=*/true);
  take_tasks(generation & kGenerationMask);
  // Only the tasks still running are waited for: a worker that has not woken
  // yet finds the pass taken and goes back to sleep, so a helper the system
  // has not scheduled never holds the frame.
  const auto done = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (spin_until(done)) return;
  std::unique_lock lock(sleep_mutex_);
  pass_done_.wait(lock, done);
}

void RenderPool::wake(std::condition_variable& cv, bool all) {
  // Taking the mutex after the change orders it before any sleeper's check
  // under the mutex, so no wake-up falls between a check and its sleep.
  { const std::lock_guard lock(sleep_mutex_); }
  if (all) {
    cv.notify_all();
  } else {
    cv.notify_one();
  }
}

void RenderPool::take_tasks(std::uint64_t generation) {
  std::uint64_t seen = claim_.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t task = seen & kFieldMask;
    if (seen >> kGenerationShift != generation || task >= ((seen >> kCountShift) & kFieldMask)) return;
    if (!claim_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      continue;
    }
    // Holding a task keeps its pass open, so the main thread cannot hand the
    // next pass over (and rewrite call_ and ctx_) before this one ends.
    call_(ctx_, static_cast<std::size_t>(task));
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(pass_done_, /*all=*/false);
    seen = claim_.load(std::memory_order_acquire);
  }
}

void RenderPool::worker_loop() {
  std::uint64_t seen = 0;
  for (;;) {
    const auto moved = [&] { return claim_.load(std::memory_order_acquire) >> kGenerationShift != seen; };
    if (!spin_until(moved)) {
      std::unique_lock lock(sleep_mutex_);
      pass_moved_.wait(lock, moved);
    }
    seen = claim_.load(std::memory_order_acquire) >> kGenerationShift;
    if (stop_.load(std::memory_order_relaxed)) return;
    take_tasks(seen);
  }
}

std::size_t RenderPool::row_band_count(std::int64_t first, std::int64_t last) const {
  if (last < first) return 0;
  if (workers_.empty()) return 1;
  // rows may be close to 2^63 for a huge range: count in unsigned.
  const std::uint64_t rows = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
  const std::uint64_t wanted = std::uint64_t{threads()} * 4;
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(wanted, rows / kMinBandRows)));
}

void RenderPool::weighted_band_edges(std::span<const float> work, std::size_t bands, std::vector<std::int64_t>& edges) {
  const auto rows = static_cast<std::int64_t>(work.size());
  const auto n = static_cast<std::int64_t>(bands);
  // A negative estimate (rounding in the caller's sums) counts as none.
  const auto at = [&](std::int64_t row) { return std::max(work[static_cast<std::size_t>(row)], 0.0f); };
  double total = 0;
  for (std::int64_t row = 0; row < rows; ++row) total += at(row);
  edges.assign(bands + 1, rows);
  edges[0] = 0;
  double sum = 0;
  std::int64_t row = 0;
  for (std::int64_t b = 1; b < n; ++b) {
    // Every band keeps at least one row: none before it is left empty and
    // enough are left for the bands after it.
    const std::int64_t lowest = edges[static_cast<std::size_t>(b - 1)] + 1, highest = rows - (n - b);
    if (total > 0) {
      const double share = total * static_cast<double>(b) / static_cast<double>(n);
      while (row < rows && sum + at(row) <= share) sum += at(row++);
      edges[static_cast<std::size_t>(b)] = std::clamp(row, lowest, highest);
    } else {
      edges[static_cast<std::size_t>(b)] = std::clamp(rows * b / n, lowest, highest);
    }
  }
}

unsigned render_thread_count(const support::EnvLookup& lookup, unsigned hardware_threads) {
  if (const auto set = support::env_unsigned_value(lookup, "TAVU_RENDER_THREADS"); set && *set >= 1) {
    return static_cast<unsigned>(std::min<std::uint64_t>(*set, kMaxRenderThreads));
  }
  return std::clamp(hardware_threads, 1u, kDefaultRenderThreads);
}

RenderPool& render_pool() {
  static RenderPool pool(render_thread_count(support::process_env(), support::os::usable_cpu_count()));
  return pool;
}

RenderPool& frame_render_pool(std::uint64_t pixels) {
  static RenderPool sequential(1);
  return pixels >= kPooledFramePixels ? render_pool() : sequential;
}

}  // namespace tavu::view3d
