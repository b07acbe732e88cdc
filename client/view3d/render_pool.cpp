#include "client/view3d/render_pool.h"

#include <algorithm>

#include <emmintrin.h>

#include "support/os_cpus.h"

namespace tavu::view3d {

namespace {

// Passes of a frame follow each other within microseconds: a thread that
// has just finished one looks for the next (or for its helpers) this many
// times before it sleeps.
constexpr int kSpinChecks = 2000;

template <class Ready>
bool spin_until(Ready&& ready) {
  for (int i = 0; i < kSpinChecks; ++i) {
    if (ready()) return true;
    _mm_pause();
  }
  return ready();
}

}  // namespace

RenderPool::RenderPool(unsigned threads) {
  const unsigned helpers = threads > 1 ? std::min(threads, kMaxRenderThreads) - 1 : 0;
  workers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

RenderPool::~RenderPool() {
  if (workers_.empty()) return;
  stop_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  wake(pass_moved_, /*all=*/true);
  for (std::thread& t : workers_) t.join();
}

void RenderPool::run_tasks(std::size_t tasks, Call call, void* ctx) {
  call_ = call;
  ctx_ = ctx;
  tasks_ = tasks;
  next_.store(0, std::memory_order_relaxed);
  inside_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  wake(pass_moved_, /*all=*/true);
  take_tasks();
  // Every worker leaves the pass before the next one may be handed over, so
  // none can read a later pass's fields with this one's generation.
  const auto done = [this] { return inside_.load(std::memory_order_acquire) == 0; };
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

void RenderPool::take_tasks() {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < tasks_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    call_(ctx_, i);
  }
}

void RenderPool::worker_loop() {
  std::uint32_t seen = 0;
  for (;;) {
    const auto moved = [&] { return generation_.load(std::memory_order_acquire) != seen; };
    if (!spin_until(moved)) {
      std::unique_lock lock(sleep_mutex_);
      pass_moved_.wait(lock, moved);
    }
    seen = generation_.load(std::memory_order_acquire);
    if (stop_) return;
    take_tasks();
    if (inside_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(pass_done_, /*all=*/false);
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

}  // namespace tavu::view3d
