#pragma once
// The renderer's worker pool: threads made once, which help the main thread
// draw one pass at a time. The main thread hands a pass over as a number of
// tasks (row bands of its frame target, chunks of a list), and returns only
// when every task has run, so the frame stays on the main thread and each
// pass ends before the next begins.
//
// Tasks are taken in order by whichever thread is free, the main thread
// first: it starts on a pass alone and wakes helpers only once the time its
// first tasks took shows that the rest pays for them (or the last pass of
// the same call did). A task no helper has begun is the main thread's to
// take, so a pass waits only for tasks a helper is running, never for a
// helper the system has not scheduled. Threads spin only briefly between
// passes, then sleep; handing a pass over allocates nothing.
//
// Helpers pay only where the machine gives them time. Every now and then
// the pool draws every other frame with fewer (or more) helpers, and keeps
// more only where their frames are drawn clearly sooner: on a machine too
// busy for them it ends on none, and draws as one thread does. A pool with
// a processor-time budget keeps more only while the frames' processor time
// (the main thread's and the helpers' time awake, as far as it is taken
// from idle processors) stays within it, counted against what the main
// thread alone spends: sooner frames are not worth any amount of a
// laptop's battery.
//
// Tasks of one pass must write disjoint rows; whatever a task counts or
// keeps goes to a record of that task (never of the thread that runs it),
// which the caller sums in task order afterwards, so the result is the same
// bits whichever thread ran which task, with any number of threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "client/view3d/raster/render_stats.h"
#include "support/env.h"

namespace tavu::view3d {

struct RenderPoolOptions {
  // Nanoseconds of a steady clock, which the passes are timed with to decide
  // what to hand over; none: std::chrono::steady_clock. Tests give their own.
  std::int64_t (*clock)() = nullptr;
  // Hands every pass of more than one task to every helper at once, however
  // little its work: for tests that draw with helpers in every pass.
  bool share_every_pass = false;
  // The most processor time a frame may take with helpers, as a multiple
  // of its time on the main thread alone; 0: no bound, helpers are kept
  // wherever they draw the frames clearly sooner.
  double cpu_budget = 0;
  // The helpers' time awake so far (ns), which a frame's processor time is
  // reckoned with; none: the helpers' own record. Tests give their own.
  std::int64_t (*helpers_awake)() = nullptr;
  // All processors' idle time so far (ns; -1: unknown). With it a budget
  // counts only the processor time that helpers take from idle processors:
  // time they take from other programs on a busy machine costs no more
  // energy, and draws the frames sooner. None: all of it counts.
  std::int64_t (*idle_processors)() = nullptr;
};

// What the pool did so far, for benchmarks and tests.
struct RenderPoolFigures {
  std::uint64_t passes = 0;           // of more than one task
  std::uint64_t shared_passes = 0;    // handed to helpers
  std::uint64_t helper_tasks = 0;     // tasks run by helpers
  std::uint64_t trial_frames = 0;     // frames drawn with another number of helpers, to compare
  std::uint64_t changes = 0;          // times the number of helpers changed after a comparison
  unsigned helper_budget = 0;         // helpers the passes may use now
  std::int64_t helpers_awake_ns = 0;  // the helpers' time awake, spinning included
};

class RenderPool {
 public:
  // `threads` in all, the calling thread included; 1 (or 0) starts none.
  explicit RenderPool(unsigned threads, RenderPoolOptions options = {});
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Threads the pool was made with, the main thread included.
  unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }
  // Threads the passes may use now, the main thread included: size(), or
  // fewer where frames were drawn sooner with fewer. Callers cut their work
  // by it (one: no cutting); every cut draws the same bits.
  unsigned threads() const { return budget_ + 1; }
  double cpu_budget() const { return options_.cpu_budget; }

  // Around the drawing of a frame (all its passes): the frames' times, and
  // the helpers' time awake, choose the number of helpers. A pool whose
  // frames are not marked keeps them all. Marks within a marked frame (the
  // 3D view's within the window's) count as part of it.
  void begin_frame();
  void end_frame();
  // A frame is about to begin (its loop turn has started): the helpers of a
  // pool without a budget are woken now, so that they are at work when its
  // first pass comes rather than a wake-up late (a hundred microseconds on
  // some machines). Only while turns bring frames: a turn that marked none
  // stops the next from waking them.
  void expect_frame();
  // begin_frame and end_frame around a scope.
  class FrameMark {
   public:
    explicit FrameMark(RenderPool& pool) : pool_(pool) { pool_.begin_frame(); }
    ~FrameMark() { pool_.end_frame(); }
    FrameMark(const FrameMark&) = delete;
    FrameMark& operator=(const FrameMark&) = delete;

   private:
    RenderPool& pool_;
  };

  RenderPoolFigures figures() const;

  // The number of row bands [first, last] is cut into: one where the passes
  // may use no helper, else a few per thread (so threads whose bands are quick take more), each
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
    const std::span<const std::int64_t> edges = weighted_row_band_edges(work);
    run_band_tasks(edges.size() - 1, into,
                   [&](std::size_t b, RenderStats& stats) { body(first + edges[b], first + edges[b + 1] - 1, stats); });
  }
  // The bands run_weighted_row_bands cuts `work` into now, for a pass that
  // lists each band's items before it runs them (run_band_tasks): band b
  // holds the rows [edges[b], edges[b + 1]), counted from the first. Valid
  // until the next call of either.
  std::span<const std::int64_t> weighted_row_band_edges(std::span<const float> work);
  // Runs body(b, stats) for each band b in [0, bands); `stats` as in
  // run_row_bands (one band: `into` itself).
  template <class Body>
  void run_band_tasks(std::size_t bands, RenderStats& into, Body&& body) {
    if (bands == 0) return;
    if (bands == 1) {
      body(std::size_t{0}, into);
      return;
    }
    run_bands(bands, into, body);
  }

  // Runs body(task) for every task in [0, tasks), on this thread and the
  // helpers, and returns when all have run. Not reentrant: a body must not
  // call run.
  template <class Body>
  void run(std::size_t tasks, Body&& body) {
    if (helpers_.empty() || tasks <= 1 || tasks > kMaxTasks) {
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

  // Whether helpers are woken as a frame begins (or is expected): only
  // without a budget, and while the passes may use some.
  bool wakes_for_frames() const;
  using Call = void (*)(void*, std::size_t);
  void run_tasks(std::size_t tasks, Call call, void* ctx);
  // Takes tasks of the pass on hand while any is left that helper `index`
  // may take (kCaller: the main thread, which may take every task); returns
  // how many it ran.
  std::size_t take_tasks(unsigned index);
  void helper_loop(unsigned index);
  // Wakes up to `count` sleeping helpers below the pass's helper count, the
  // lowest first, while the pass `generation` has tasks for them.
  void wake_helpers(std::uint32_t generation, unsigned count);
  // Wakes the helpers the frame may use, as it begins (helper 0 wakes the rest).
  void wake_for_frame();
  void wake_for_frame(unsigned first, unsigned end);
  // Whether the pass on hand has a task that helper `index` may take.
  bool open_to(unsigned index) const;
  std::int64_t now() const;
  // The helpers' time awake so far, those awake now included (ns).
  std::int64_t helpers_awake() const;
  // The number of helpers the next trial tries against the chosen one.
  unsigned next_other() const;
  // Adds the idle processors' time since the last call to the trial's arm
  // of the frame that began then, and starts counting for `arm`.
  void count_idle(std::size_t arm);
  // After a round of a trial: the number of helpers to keep, or another round.
  void settle_trial();

  // What the last pass of a call site (its body) took on one thread, however
  // it was cut, so that the next pass of the site is handed to helpers at
  // its start rather than after its first task.
  struct Site {
    Call call = nullptr;
    std::int64_t work = 0;  // ns
  };
  Site& site_of(Call call);

  // claim_ holds the pass's generation (high 32 bits), the helpers that may
  // take its tasks (8 bits), its task count and the next task to take (12
  // bits each). A task is taken by moving the word on, so the count checked
  // and the task taken belong to one pass, and a helper that arrives after
  // its pass was taken takes nothing.
  static constexpr unsigned kGenerationShift = 32;
  static constexpr unsigned kAllowedShift = 24;
  static constexpr unsigned kCountShift = 12;
  static constexpr std::uint64_t kFieldMask = 0xFFF;
  static constexpr std::uint64_t kAllowedMask = 0xFF;
  static constexpr std::size_t kMaxTasks = kFieldMask;
  static constexpr unsigned kCaller = ~0u;

  // A helper thread and what wakes it. The mutex is held only around the
  // sleep's check and the wake-up, never while drawing: a condition variable
  // rather than atomic wait/notify, which some C++ run times (mingw's among
  // them) can leave asleep after a notify.
  struct alignas(64) Helper {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable called;
    std::atomic<bool> asleep{false};  // in (or about to enter) the wait
    bool call = false;                // under mutex: woken for a pass
    bool frame_call = false;          // under mutex: woken as a frame begins
    std::uint32_t called_for = 0;     // under mutex: its generation
    std::int64_t called_at = 0;       // under mutex: when
    // Its time awake so far (ns of steady_ns()), readable at any moment
    // while it runs on: asleep, the total (>= 0); awake, the total at its
    // wake-up minus the wake-up's time (< 0), so that the time now added
    // to it gives the total.
    std::atomic<std::int64_t> awake{0};
  };

  RenderPoolOptions options_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  // The pass on hand: written by the main thread before claim_ moves to its
  // generation, read by a helper only once it holds one of its tasks.
  Call call_ = nullptr;
  void* ctx_ = nullptr;
  alignas(64) std::atomic<std::uint64_t> claim_{0};
  // Who wakes the next sleeping helper of the pass: its generation (high 32
  // bits) and the lowest helper not yet looked at.
  std::atomic<std::uint64_t> wake_cursor_{0};
  // The helpers of the pass that may be woken (those above, if awake, may
  // still take its tasks); set before the pass is published.
  std::atomic<unsigned> wake_limit_{0};
  // Tasks of the pass not yet finished; the main thread waits for 0.
  alignas(64) std::atomic<std::size_t> unfinished_{0};
  std::atomic<bool> caller_asleep_{false};
  std::mutex caller_mutex_;
  std::condition_variable pass_done_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> in_frame_{false};       // between begin_frame and end_frame
  std::atomic<bool> expecting_{false};      // from expect_frame to begin_frame
  std::atomic<unsigned> frame_helpers_{0};  // helpers woken as the frame began
  // How late a woken helper starts, an average (ns), written by helpers.
  std::atomic<std::int64_t> wake_latency_{0};
  // The rest is the main thread's.
  unsigned budget_ = 0;             // helpers the passes may use now
  bool began_since_expect_ = true;  // a frame began since expect_frame was last called
  // The frames' comparison of two numbers of helpers: `chosen`, in force,
  // and `other`, tried on every other frame of a trial. A trial runs in
  // rounds of kRound frames of each, until the difference stands out of the
  // frames' spread, the larger number draws later so far, or kRounds are
  // done.
  struct Trial {
    static constexpr std::size_t kRound = 8;
    static constexpr std::size_t kRounds = 3;
    unsigned chosen = 0, other = 0;
    bool try_more = false;  // the direction of the next trial, where both are open
    // The chosen number's frame processor time over that of the main thread
    // alone, as the trials found it; 0: not known yet.
    double chosen_cpu = 0;
    std::int64_t times[2][kRound * kRounds] = {};
    std::int64_t awake[2] = {};  // the helpers' time awake over the frames of each
    // The idle processors' time from the start of each frame to the next
    // one's, summed for each number, while idle_known.
    std::int64_t idle[2] = {};
    bool idle_known = false;
    std::int64_t idle_mark = -1;  // the count as the last frame began (-1: none yet)
    std::size_t idle_arm = 0;     // which number that frame drew with
    // Under a budget, the number a trial from none tries: a few helpers at
    // once, where one alone rarely draws clearly sooner; fewer once those
    // drew sooner but over the budget.
    unsigned first_up = 0;
    std::size_t counted[2] = {};
    std::size_t left = 0;              // frames left in the round (0: no trial under way)
    std::size_t wait = 0, waited = 0;  // frames until the next trial, since the last
    std::int64_t chosen_time = 0;      // the chosen number's frame time at the last trial; 0: none yet
    std::uint16_t slow = 0;            // one bit per frame since, the latest lowest: drawn much slower
  } trial_;
  std::int64_t frame_start_ = 0, frame_helpers_start_ = 0;
  unsigned frame_depth_ = 0;
  std::uint32_t generation_ = 0;
  std::uint64_t passes_ = 0, shared_passes_ = 0, helper_tasks_ = 0, trial_frames_ = 0, changes_ = 0;
  std::vector<Site> sites_;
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
// The pool's processor-time budget (RenderPoolOptions::cpu_budget): none
// where TAVU_RENDER_THREADS asks for a number of threads (the player wants
// them drawing wherever they are quicker), else kDefaultRenderCpuBudget: by
// default helpers may add a fifth to a frame's processor time, no more, and
// the trials' frames drawn with a number over it stay within a quarter.
inline constexpr double kDefaultRenderCpuBudget = 1.2;
double render_cpu_budget(const support::EnvLookup& lookup);

// The pool for a frame of `pixels`: a frame from kPooledFramePixels up
// (every render target) is drawn on its view's pool, a smaller one on the
// main thread alone. Below that size the helpers' wake-ups cost more than
// they draw.
inline constexpr std::uint64_t kPooledFramePixels = std::uint64_t{640} * 480;

}  // namespace tavu::view3d
