// The renderer's worker pool, and whole frames drawn by several threads
// against the same frames drawn by one: the read-back pixels, the frame
// layer, the depth buffer (as bits) and every RenderStats counter.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "client/assets/client_asset_set.h"
#include "client/ui2d/screen.h"
#include "client/view3d/objects/aircraft_pass.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/objects/ground_shadows.h"
#include "client/view3d/mesh/triangle_runs.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/passes/aircraft_edge_blend.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/scene/view_settings.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/full_frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/terrain_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Pools that hand every pass to all their helpers, so that helpers take part
// in each pass however quick, whatever the machine's speed.
constexpr RenderPoolOptions kEveryPass{.share_every_pass = true};

TEST(RenderPool, RunsEveryTaskOnceOnTheCallerAndItsHelpers) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    RenderPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (const std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{500}}) {
      SCOPED_TRACE(fmt::format("{} threads, {} tasks", threads, tasks));
      std::vector<std::atomic<int>> runs(tasks);
      std::atomic<int> on_caller{0};
      const auto caller = std::this_thread::get_id();
      pool.run(tasks, [&](std::size_t i) {
        runs[i].fetch_add(1);
        if (std::this_thread::get_id() == caller) on_caller.fetch_add(1);
      });
      for (std::size_t i = 0; i < tasks; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
      // Without helpers (one thread, or a single task) the caller runs everything.
      if (threads == 1 || tasks <= 1) { EXPECT_EQ(on_caller.load(), static_cast<int>(tasks)); }
    }
  }
}

// Passes follow each other faster than helpers wake: a helper that arrives
// late must find its pass taken, never run a task of it with the next pass's
// body, and the caller must not wait for it to arrive.
TEST(RenderPool, BackToBackPassesRunOnlyTheirOwnTasksOnce) {
  RenderPool pool(4, kEveryPass);
  std::mt19937 random(7);
  constexpr int kPasses = 20000;
  for (int pass = 0; pass < kPasses; ++pass) {
    const std::size_t tasks = 2 + random() % 9;
    std::array<std::atomic<int>, 10> runs{};
    const int tag = pass;
    std::atomic<int> wrong_tag{0};
    pool.run(tasks, [&, tag](std::size_t i) {
      if (tag != pass) wrong_tag.fetch_add(1);
      runs[i].fetch_add(1);
    });
    ASSERT_EQ(wrong_tag.load(), 0) << pass;
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), i < tasks ? 1 : 0) << pass << " task " << i;
  }
}

// A clock the tests move on: the pool times its passes with it.
std::atomic<std::int64_t> virtual_ns{0};
std::int64_t virtual_clock() { return virtual_ns.load(); }
constexpr std::int64_t kMs = 1'000'000;

// Waits until `ready` holds; false after a time no working pool comes near.
template <class Ready>
bool wait_until(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A pass whose first task shows long work is handed to helpers; passes that
// take no time stay on the caller, even straight after a long pass, while
// the helpers it woke are still awake.
TEST(RenderPool, OnlyPassesWhoseWorkPaysForTheHandOverReachHelpers) {
  RenderPool pool(8, {.clock = virtual_clock});
  const auto caller = std::this_thread::get_id();
  std::atomic<int> on_helpers{0};
  pool.run(16, [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) {
      on_helpers.fetch_add(1);
      return;
    }
    virtual_ns.fetch_add(kMs);
    if (i > 0) {
      EXPECT_TRUE(wait_until([&] { return on_helpers.load() > 0; })) << "no helper joined";
    }
  });
  EXPECT_GT(on_helpers.load(), 0);
  EXPECT_EQ(pool.figures().shared_passes, 1u);
  on_helpers.store(0);
  for (int pass = 0; pass < 3000; ++pass) {
    pool.run(16, [&](std::size_t) {
      if (std::this_thread::get_id() != caller) on_helpers.fetch_add(1);
    });
  }
  EXPECT_EQ(on_helpers.load(), 0);
  EXPECT_EQ(pool.figures().shared_passes, 1u);
  EXPECT_EQ(pool.figures().passes, 3001u);
}

// Passes of many call sites, each site a body of its own: each adds its own
// number here, so that no two bodies are the same code the linker may fold.
std::atomic<std::uint64_t> site_tasks{0};
template <std::size_t N>
void run_site_pass(RenderPool& pool, std::int64_t caller_task_ns) {
  const auto caller = std::this_thread::get_id();
  pool.run(16, [&](std::size_t) {
    site_tasks.fetch_add(N + 1);
    if (std::this_thread::get_id() == caller) virtual_ns.fetch_add(caller_task_ns);
  });
}
template <std::size_t... N>
void run_site_passes(RenderPool& pool, std::int64_t caller_task_ns, std::index_sequence<N...>) {
  (run_site_pass<N>(pool, caller_task_ns), ...);
}

// Every site of a frame whose last pass paid for helpers hands its next pass
// over at its start, however many sites ran in between.
TEST(RenderPool, EverySiteWhosePassPaidIsHandedOverAtOnceNextTime) {
  constexpr std::size_t kSitesRun = 48;
  RenderPool pool(4, {.clock = virtual_clock});
  run_site_passes(pool, kMs, std::make_index_sequence<kSitesRun>{});
  EXPECT_EQ(pool.figures().shared_passes, kSitesRun);
  // The clock stands still now: only what each site's last pass took can
  // hand these over.
  run_site_passes(pool, 0, std::make_index_sequence<kSitesRun>{});
  EXPECT_EQ(pool.figures().shared_passes, 2 * kSitesRun);
}

// A helper's time awake counts while it is awake, not only once it sleeps:
// helpers stay awake through a frame's passes, and the frame that kept them
// is charged for them.
TEST(RenderPool, HelpersTimeAwakeCountsWhileTheyWork) {
  RenderPool pool(2, {.clock = virtual_clock});
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> working{false}, read{false};
  const std::int64_t before = pool.figures().helpers_awake_ns;
  std::int64_t during = 0;
  pool.run(3, [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) {
      working.store(true);
      EXPECT_TRUE(wait_until([&] { return read.load(); }));
      return;
    }
    // A long first task: the rest is handed to the helper.
    virtual_ns.fetch_add(kMs);
    if (i == 0) return;
    EXPECT_TRUE(wait_until([&] { return working.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    during = pool.figures().helpers_awake_ns - before;
    read.store(true);
  });
  EXPECT_GE(during, 5 * kMs);
}

// Frames whose time depends only on the threads the pool lets them use. On
// a machine that gives helpers no time, frames with helpers take longer:
// the pool settles on none, drawing as one thread does, and tries helpers
// again only now and then. Once helpers pay, it goes back to all of them.
// Each frame is marked twice, as the window's frame holds the 3D view's.
TEST(RenderPool, FramesSettleOnTheNumberOfHelpersThatDrawsThemSoonest) {
  RenderPool pool(8, {.clock = virtual_clock});
  // Draws `n` frames; returns how many were drawn with other than `want` threads.
  const auto frames = [&](int n, unsigned want, auto cost) {
    int other = 0;
    for (int i = 0; i < n; ++i) {
      const RenderPool::FrameMark window(pool);
      unsigned threads = 0;
      {
        const RenderPool::FrameMark view(pool);
        threads = pool.threads();
      }
      other += threads != want ? 1 : 0;
      virtual_ns.fetch_add(cost(threads));
    }
    return other;
  };
  const auto busy = [](unsigned threads) { return 4 * kMs + (threads - 1) * kMs / 2; };
  const auto idle = [](unsigned threads) { return 16 * kMs / threads + kMs / 4; };
  EXPECT_EQ(pool.threads(), 8u);
  frames(100, 1, busy);
  EXPECT_EQ(pool.threads(), 1u);
  EXPECT_LE(frames(3000, 1, busy), 3000 / 50);
  EXPECT_EQ(pool.threads(), 1u);
  // The next trial may be a while off, but the climb back takes a few seconds.
  for (int i = 0; i < 1100 && pool.threads() == 1; ++i) frames(1, 0, idle);
  EXPECT_GT(pool.threads(), 1u);
  for (int i = 0; i < 300 && pool.threads() < 8; ++i) frames(1, 0, idle);
  EXPECT_EQ(pool.threads(), 8u);
  EXPECT_LE(frames(3000, 8, idle), 3000 / 50);
  EXPECT_GT(pool.figures().changes, 3u);
}

// On a busy machine one frame in a few takes several times as long; that
// alone brings no trial (each costs frames drawn with the worse number),
// while frames that are all slower do.
TEST(RenderPool, OnlyFramesSlowerThroughoutBringATrialForward) {
  RenderPool pool(8, {.clock = virtual_clock});
  const auto frames = [&](int n, auto cost) {
    const std::uint64_t before = pool.figures().trial_frames;
    for (int i = 0; i < n; ++i) {
      const RenderPool::FrameMark frame(pool);
      virtual_ns.fetch_add(cost(pool.threads(), i));
    }
    return pool.figures().trial_frames - before;
  };
  const auto busy = [](unsigned threads, int) { return 4 * kMs + (threads - 1) * kMs / 2; };
  const auto hiccups = [&](unsigned threads, int i) { return busy(threads, i) * (i % 8 == 0 ? 8 : 1); };
  const auto slower = [&](unsigned threads, int i) { return 3 * busy(threads, i); };
  frames(2000, busy);
  ASSERT_EQ(pool.threads(), 1u);
  EXPECT_LE(frames(2000, hiccups), 2000u / 25);
  EXPECT_GT(frames(200, slower), 0u);
  EXPECT_EQ(pool.threads(), 1u);
}

// On a busy machine frames scatter widely, and helpers that draw them a
// little later stand out of the scatter only after many frames, which are
// the dear ones. A trial whose larger number draws later after its first
// round ends there, as it would keep the smaller after any number of rounds,
// and the next trial waits the longest: the machine gives helpers no time.
TEST(RenderPool, ATrialEndsOnceItsLargerNumberDrawsLater) {
  RenderPool pool(8, {.clock = virtual_clock});
  std::uint64_t frame = 0;
  const auto scattered = [&](unsigned threads) {
    return 4 * kMs + (frame % 2) * 3 * kMs + (threads > 1 ? kMs / 4 : 0);
  };
  for (; frame < 1000; ++frame) {
    const RenderPool::FrameMark mark(pool);
    virtual_ns.fetch_add(scattered(pool.threads()));
  }
  EXPECT_EQ(pool.threads(), 1u);
  // Two trials of one round of eight frames each (three rounds each would
  // be 48): all helpers against none, then one against none, after which
  // the next waits the longest (growing by four, a third would come).
  EXPECT_LE(pool.figures().trial_frames, 2u * 8u);
}

// Helpers kept while the machine was idle (or on a chance spread of frames)
// are not kept for the longest wait once more of them draw later: fewer are
// tried soon after, and none kept where none draw sooner.
TEST(RenderPool, KeptHelpersThatNoLongerPayAreTriedAgainstFewerSoon) {
  RenderPool pool(8, {.clock = virtual_clock});
  const auto busy = [](unsigned threads) { return 4 * kMs + (threads - 1) * kMs / 2; };
  const auto idle = [](unsigned threads) { return 16 * kMs / threads + kMs / 4; };
  const auto frame = [&](auto cost) {
    const RenderPool::FrameMark mark(pool);
    virtual_ns.fetch_add(cost(pool.threads()));
  };
  for (int i = 0; i < 1000; ++i) frame(busy);
  ASSERT_EQ(pool.threads(), 1u);
  // Idle only until a trial keeps a helper.
  const std::uint64_t changes = pool.figures().changes;
  for (int i = 0; i < 1100 && pool.figures().changes == changes; ++i) frame(idle);
  ASSERT_EQ(pool.threads(), 2u);
  for (int i = 0; i < 200; ++i) frame(busy);
  EXPECT_EQ(pool.threads(), 1u);
}

// The helpers' time awake, and all processors' idle time, as the tests
// reckon them.
std::atomic<std::int64_t> virtual_awake_ns{0};
std::int64_t virtual_awake() { return virtual_awake_ns.load(); }
std::atomic<std::int64_t> virtual_idle_ns{0};
std::int64_t virtual_idle() { return virtual_idle_ns.load(); }

// What else runs on the eight processors: nothing, so that those the frame
// leaves free stand idle; work on all of them; or the system does not say.
enum class Machine { Idle, Busy, Unknown };

RenderPoolOptions budgeted(double budget, Machine machine) {
  return {.clock = virtual_clock,
          .cpu_budget = budget,
          .helpers_awake = virtual_awake,
          .idle_processors = machine == Machine::Unknown ? nullptr : virtual_idle};
}

// A frame drawn in 16 ms of work shared out among the threads, whose
// helpers are awake through all of it and `waking` ns more; returns the
// threads it was drawn with.
unsigned draw_frame(RenderPool& pool, std::int64_t waking, Machine machine) {
  const RenderPool::FrameMark frame(pool);
  const unsigned threads = pool.threads();
  const std::int64_t wall = 16 * kMs / threads + kMs / 4;
  const std::int64_t awake = (threads - 1) * (wall + waking);
  virtual_ns.fetch_add(wall);
  virtual_awake_ns.fetch_add(awake);
  if (machine == Machine::Idle) virtual_idle_ns.fetch_add(7 * wall - awake);
  return threads;
}

// Without a budget the pool keeps every helper that makes the frames
// sooner; with one it keeps the most whose frames' processor time stays
// within it, however much sooner more would draw. Time the helpers take
// from other programs rather than from idle processors does not count.
TEST(RenderPool, AProcessorTimeBudgetHoldsTheHelpersToWhatItAllows) {
  struct Case {
    double budget;
    std::int64_t waking;
    Machine machine;
    unsigned want;
  };
  // With 1.5 ms of waking, frames cost 1.11 times one thread's processor
  // time with one helper, 1.32 with three and 1.75 with seven.
  const Case cases[] = {
      {0, 1'500'000, Machine::Unknown, 8}, {1.2, 1'500'000, Machine::Unknown, 2}, {1.4, 1'500'000, Machine::Unknown, 4},
      {1.2, 0, Machine::Unknown, 8},       {1.2, 1'500'000, Machine::Idle, 2},    {1.4, 1'500'000, Machine::Idle, 4},
      {1.2, 1'500'000, Machine::Busy, 8},
  };
  for (const Case& c : cases) {
    RenderPool pool(8, budgeted(c.budget, c.machine));
    int other = 0;
    for (int i = 0; i < 4000; ++i) {
      if (draw_frame(pool, c.waking, c.machine) != c.want && i >= 2000) ++other;
    }
    const auto name = ::testing::Message() << c.budget << ", " << c.waking << ", " << static_cast<int>(c.machine);
    EXPECT_EQ(pool.threads(), c.want) << name;
    EXPECT_LE(other, 2000 / 50) << name;
  }
}

// Helpers kept on a busy machine cost nothing there; once it falls idle
// they cost a laptop's battery, and the pool gives up those over the budget.
TEST(RenderPool, HelpersKeptOnABusyMachineGoOnceItFallsIdle) {
  RenderPool pool(8, budgeted(kDefaultRenderCpuBudget, Machine::Busy));
  for (int i = 0; i < 2000; ++i) draw_frame(pool, 1'500'000, Machine::Busy);
  ASSERT_EQ(pool.threads(), 8u);
  int frames = 0;
  while (frames < 3000 && draw_frame(pool, 1'500'000, Machine::Idle) != 2) ++frames;
  EXPECT_LT(frames, 3000);
  for (int i = 0; i < 2000; ++i) draw_frame(pool, 1'500'000, Machine::Idle);
  EXPECT_EQ(pool.threads(), 2u);
}

// Without a budget a frame's start wakes the helpers, so that its first
// passes find them awake; with one they sleep on until a pass pays for them.
TEST(RenderPool, HelpersWakeAsAFrameBeginsOrIsExpectedOnlyWithoutABudget) {
  for (const double budget : {0.0, kDefaultRenderCpuBudget}) {
    RenderPool pool(4, {.clock = virtual_clock, .cpu_budget = budget});
    // A budget starts the frames on the main thread alone: frames that
    // helpers draw sooner at no cost bring them in.
    for (int i = 0; i < 2000 && pool.threads() < 4; ++i) {
      const RenderPool::FrameMark frame(pool);
      virtual_ns.fetch_add(16 * kMs / pool.threads());
    }
    ASSERT_EQ(pool.threads(), 4u);
    // A pass whose first task shows long work, which every helper joins:
    // all of them have started.
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> joined;
    pool.run(16, [&](std::size_t i) {
      const auto all_joined = [&] {
        const std::lock_guard lock(mutex);
        return joined.size() == 3;
      };
      if (std::this_thread::get_id() != caller) {
        {
          const std::lock_guard lock(mutex);
          joined.insert(std::this_thread::get_id());
        }
        EXPECT_TRUE(wait_until(all_joined));
        return;
      }
      virtual_ns.fetch_add(kMs);
      if (i > 0) { EXPECT_TRUE(wait_until(all_joined)); }
    });
    // Then they go to sleep within a spin: their time awake stops growing.
    const auto awake = [&] { return pool.figures().helpers_awake_ns; };
    std::int64_t before = 0;
    const auto until_asleep = [&] {
      before = awake();
      for (int still = 0; still < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int64_t now = awake();
        still = now == before ? still + 1 : 0;
        before = now;
      }
    };
    // A frame wakes them, and so does a frame within it (the 3D view's
    // within the window's) that begins after they went back to sleep.
    until_asleep();
    {
      const RenderPool::FrameMark frame(pool);
      for (int nested = 0; nested < 2; ++nested) {
        std::optional<RenderPool::FrameMark> inner;
        if (nested == 1) {
          until_asleep();
          inner.emplace(pool);
        }
        if (budget == 0) {
          EXPECT_TRUE(wait_until([&] { return awake() > before; })) << nested;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          EXPECT_EQ(awake(), before) << nested;
        }
      }
    }
    // A turn of the loop that expects a frame wakes them before it begins;
    // once a turn brought no frame, the next leaves them asleep.
    for (const bool after_a_frame : {true, false}) {
      until_asleep();
      pool.expect_frame();
      if (budget == 0 && after_a_frame) {
        EXPECT_TRUE(wait_until([&] { return awake() > before; }));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(awake(), before) << after_a_frame;
      }
    }
  }
}

TEST(RenderPool, RowBandsCoverTheRowsOnceAndSumTheirCountsInOrder) {
  struct Case {
    unsigned threads;
    std::int64_t first, last;
  };
  // Heights that the band count does not divide, a single row and an empty range.
  const Case cases[] = {{1, 0, 479}, {2, 0, 479}, {3, -5, 1430}, {8, 3, 1442}, {8, 7, 7}, {8, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} threads, rows {}..{}", c.threads, c.first, c.last));
    RenderPool pool(c.threads, kEveryPass);
    const std::int64_t rows = std::max<std::int64_t>(0, c.last - c.first + 1);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
    RenderStats total;
    total.horizon_ground_spans = 5;
    pool.run_row_bands(c.first, c.last, total, [&](std::int64_t y0, std::int64_t y1, RenderStats& stats) {
      for (std::int64_t y = y0; y <= y1; ++y) seen[static_cast<std::size_t>(y - c.first)].fetch_add(1);
      stats.horizon_ground_spans += static_cast<std::uint32_t>(y1 - y0 + 1);
    });
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    EXPECT_EQ(total.horizon_ground_spans, 5 + rows);
  }
}

// Bands cut by the work of each row: every row once, every band non-empty,
// and a busy strip of the screen shared among many bands rather than left
// to one or two.
TEST(RenderPool, WeightedRowBandsCoverTheRowsOnceAndSplitTheBusyRows) {
  struct Case {
    const char* name;
    unsigned threads;
    std::int64_t first, rows;
    std::int64_t busy_first, busy_last;  // rows with work; none when first > last
    std::size_t min_busy_bands;
  };
  const Case cases[] = {
      {"no work anywhere", 8, 0, 480, 1, 0, 0},    {"a strip", 8, 0, 1440, 812, 1021, 24},
      {"one row", 8, -3, 300, 150, 150, 1},        {"everywhere", 3, 5, 479, 5, 483, 12},
      {"fewer rows than bands", 8, 0, 5, 0, 4, 5}, {"one thread", 1, 0, 100, 40, 60, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPool pool(c.threads, kEveryPass);
    std::vector<float> work(static_cast<std::size_t>(c.rows), 0.0f);
    for (std::int64_t y = c.busy_first; y <= c.busy_last; ++y) work[static_cast<std::size_t>(y - c.first)] = 3.5f;
    std::vector<std::atomic<int>> seen(work.size());
    std::atomic<std::size_t> busy_bands{0};
    RenderStats total;
    pool.run_weighted_row_bands(c.first, work, total, [&](std::int64_t y0, std::int64_t y1, RenderStats& stats) {
      ASSERT_LE(y0, y1);
      for (std::int64_t y = y0; y <= y1; ++y) seen[static_cast<std::size_t>(y - c.first)].fetch_add(1);
      if (y0 <= c.busy_last && y1 >= c.busy_first) busy_bands.fetch_add(1);
      stats.horizon_ground_spans += static_cast<std::uint32_t>(y1 - y0 + 1);
    });
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    EXPECT_EQ(total.horizon_ground_spans, c.rows);
    EXPECT_GE(busy_bands.load(), c.min_busy_bands);
  }
}

TEST(RenderPool, ThreadCountComesFromTheEnvironmentOrTheHardware) {
  struct Case {
    const char* value;  // nullptr: unset
    unsigned hardware;
    unsigned want;
  };
  const Case cases[] = {
      {nullptr, 8, 8}, {nullptr, 32, kDefaultRenderThreads}, {nullptr, 0, 1}, {"1", 8, 1},   {"3", 8, 3},
      {"+5", 2, 5},    {"1000", 8, kMaxRenderThreads},       {"0", 4, 4},     {"two", 4, 4}, {" 2", 4, 4},
  };
  for (const Case& c : cases) {
    testing_env::Vars vars;
    if (c.value != nullptr) vars["TAVU_RENDER_THREADS"] = c.value;
    EXPECT_EQ(render_thread_count(testing_env::lookup_of(vars), c.hardware), c.want)
        << (c.value ? c.value : "unset") << " on " << c.hardware;
  }
}

// Splats over a random depth buffer, and the skyline blend over a ragged
// skyline, each drawn with helpers against the calling thread alone.
TEST(RenderThreads, SplatsAndTheSkylineBlendMatchOneThread) {
  constexpr std::uint32_t kWidth = 301, kHeight = 203;
  constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFFu);
  std::uniform_int_distribution<int> column(-20, kWidth + 20), row(-20, kHeight + 20), size(0, 40);
  std::uniform_real_distribution<float> near(1000.0f, 900000.0f);
  PixelLayer start;
  size_layer(start, kWidth, kHeight);
  std::vector<float> depths(kPixels);
  // Sky above a ragged skyline, far and near terrain below it.
  for (std::uint32_t x = 0; x < kWidth; ++x) {
    const std::uint32_t skyline = 40 + word(rng) % 100;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      const std::size_t i = std::size_t{y} * kWidth + x;
      depths[i] = y < skyline ? std::numeric_limits<float>::infinity() : (y < skyline + 4 ? 2e6f : near(rng));
      start.pixels[i] = word(rng) | (i % 5 == 0 ? 0u : 0xFF000000u);
    }
  }
  std::vector<ParticleSplat> splats(400);
  for (ParticleSplat& p : splats) p = {column(rng), row(rng), near(rng), size(rng), size(rng), word(rng)};
  const ViewportRect view{0, 0, kWidth, kHeight};
  SkylineEdgeBlendSettings blend;
  blend.enabled = true;
  const auto draw = [&](RenderPool* pool) {
    PixelLayer layer = start;
    Renderer renderer;
    PassTarget target{renderer};
    target.pool = pool;
    EXPECT_TRUE(draw_particle_pass(layer, depths, view, splats, target));
    const std::uint32_t changed = blend_skyline_edges(layer, kWidth, kHeight, depths, blend, pool);
    return std::pair{layer.pixels, changed};
  };
  const auto want = draw(nullptr);
  EXPECT_GT(want.second, 100u);
  EXPECT_NE(want.first, start.pixels);
  for (const unsigned threads : {2u, 3u, 8u}) {
    RenderPool pool(threads, kEveryPass);
    EXPECT_EQ(draw(&pool), want) << threads << " threads";
  }
}

// Depth-tested lines and structure commands (bars, outlines, dots) over a
// random depth buffer at every brush size, drawn in row bands against the
// calling thread alone: lines steep and flat, running up and down, partly
// behind the eye or off the viewport, which sits off the screen's origin.
TEST(RenderThreads, DepthLinesAndStructureCommandsMatchOneThread) {
  constexpr std::uint32_t kWidth = 263, kHeight = 197;
  constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFFu);
  std::uniform_real_distribution<float> across(-90000.0f, 90000.0f), ahead(-20000.0f, 250000.0f),
      near(1000.0f, 300000.0f);
  std::uniform_int_distribution<int> column(-30, kWidth + 30), row(-30, kHeight + 30), kind(0, 5), size(0, 30);
  PixelLayer start;
  size_layer(start, kWidth, kHeight);
  std::vector<float> depths(kPixels);
  for (std::uint32_t x = 0; x < kWidth; ++x) {
    const std::uint32_t skyline = 30 + word(rng) % 90;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      const std::size_t i = std::size_t{y} * kWidth + x;
      depths[i] = y < skyline ? std::numeric_limits<float>::infinity() : near(rng);
      start.pixels[i] = word(rng) | (i % 7 == 0 ? 0u : 0xFF000000u);
    }
  }
  ViewProjection view;
  view.viewport_x = 9;
  view.viewport_y = -4;
  view.viewport_width = kWidth;
  view.viewport_height = kHeight;
  view.right = {1, 0, 0};
  view.forward = {0, 1, 0};
  view.up = {0, 0, 1};
  view.focal_x = 140.0f;
  view.focal_y = 127.0f;
  std::vector<WorldSegment> segments(400);
  for (WorldSegment& s : segments) {
    s = {{across(rng), ahead(rng), across(rng)}, {across(rng), ahead(rng), across(rng)}, word(rng)};
  }
  // Then short ones crowded into a strip, as an aircraft's edges: the bands
  // cut by work are narrower there than the lines are tall.
  std::uniform_real_distribution<float> nudge(-2500.0f, 2500.0f);
  for (int i = 0; i < 300; ++i) {
    const Vec3 at{nudge(rng) * 8.0f, 40000.0f + nudge(rng), 3000.0f + nudge(rng)};
    segments.push_back({at, {at[0] + nudge(rng), at[1] + nudge(rng), at[2] + nudge(rng)}, word(rng)});
  }
  std::vector<StructureCommand> commands(400);
  for (StructureCommand& c : commands) {
    c.kind = static_cast<std::uint16_t>(kind(rng));
    c.value = static_cast<std::uint16_t>(word(rng));
    c.x0 = column(rng) + view.viewport_x;
    c.y0 = row(rng) + view.viewport_y;
    c.x1 = c.x0 + size(rng) - 15;
    c.y1 = c.y0 + size(rng) - 15;
    c.z0 = near(rng);
    c.z1 = near(rng);
    c.size = static_cast<float>(size(rng));
    c.colour = word(rng);
  }
  const auto draw = [&](RenderPool* pool) {
    PixelLayer layer = start;
    Renderer renderer;
    PassTarget target{renderer};
    target.pool = pool;
    EXPECT_TRUE(draw_depth_segment_pass(layer, depths, view, segments, target));
    EXPECT_TRUE(draw_depth_primitive_pass(layer, depths, view.viewport(), commands, target));
    return std::pair{layer.pixels, without_durations(renderer.stats())};
  };
  for (const std::uint8_t scale : {0, 1, 2, 3}) {
    view.screen = ui2d::Screen(scale);
    const auto want = draw(nullptr);
    EXPECT_GT(std::count(want.first.begin(), want.first.end(), 0xFF040404u), 100) << "outlines at scale " << +scale;
    EXPECT_GT(std::inner_product(want.first.begin(), want.first.end(), start.pixels.begin(), std::size_t{0},
                                 std::plus<>(), std::not_equal_to<>()),
              kPixels / 20)
        << "scale " << +scale;
    for (const unsigned threads : {2u, 3u, 8u}) {
      RenderPool pool(threads, kEveryPass);
      EXPECT_EQ(draw(&pool), want) << threads << " threads at scale " << +scale;
    }
  }
}

// Random aircraft over sky and ground: a cluster of triangles, from specks
// to ones larger than the view (an aircraft just in front of the eye),
// drawn far first with the silhouette mask and then edge blended.
TEST(RenderThreads, AircraftPassAndEdgeBlendMatchOneThread) {
  struct Case {
    std::uint32_t width, height;
    float spread, size;  // cluster radius and triangle extent, in pixels
    int triangles;
  };
  const Case cases[] = {{640, 480, 150, 40, 600}, {1283, 957, 500, 300, 400}, {1920, 1440, 400, 1400, 200}};
  std::mt19937 rng(31);
  std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFFu);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), near(3.0f, 4000.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{}, {} triangles", c.width, c.height, c.triangles));
    const std::size_t pixels = std::size_t{c.width} * c.height;
    const float cx = static_cast<float>(c.width) * 0.5f, cy = static_cast<float>(c.height) * 0.45f;
    std::vector<ScreenTriangle> triangles(static_cast<std::size_t>(c.triangles));
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      ScreenTriangle& t = triangles[i];
      const float x = cx + c.spread * unit(rng), y = cy + c.spread * unit(rng);
      // Most triangles are small; every fifth is of the full extent.
      const float extent = i % 5 == 0 ? c.size : c.size * 0.1f;
      for (ScreenVertex& v : t.vertices) v = {x + extent * unit(rng), y + extent * unit(rng)};
      for (int k = 1; k < 4; ++k) t.depths[k] = near(rng);
      t.depths[0] = (t.depths[1] + t.depths[2] + t.depths[3]) / 3.0f;
      t.colour = word(rng) | 0xFF000000u;
      if (i % 3 == 1) t.vertex_colours = std::array<std::uint32_t, 3>{t.colour, word(rng), word(rng)};
      t.subpixel = i % 2 == 0;
      t.order_key = i;
    }
    sort_far_first(triangles);
    // Sky above the horizon row, ground farther than every aircraft below.
    PixelLayer start;
    size_layer(start, c.width, c.height);
    std::vector<float> start_depths(pixels, std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < pixels; ++i) {
      start.pixels[i] = word(rng) | 0xFF000000u;
      if (i / c.width > c.height * 2 / 3) start_depths[i] = 9000.0f;
    }
    const ViewportRect view{0, 0, c.width, c.height};
    struct Drawn {
      std::vector<std::uint32_t> pixels;
      std::vector<float> depths;
      RenderStats stats;
      std::vector<std::uint8_t> flags;
      std::uint32_t blended = 0;
    };
    const auto draw = [&](RenderPool* pool) {
      Drawn d{{}, start_depths, {}, {}, 0};
      PixelLayer layer = start;
      CoverageSet mask;
      mask.reset(pixels);
      Renderer renderer;
      PassTarget target{renderer};
      target.pool = pool;
      EXPECT_TRUE(draw_depth_polygon_pass(layer, d.depths, view, triangles, &mask, target));
      d.stats = renderer.stats();
      d.blended = run_aircraft_edge_blend(layer, c.width, c.height, d.depths, mask, AircraftEdgeBlendSettings{}, pool);
      d.pixels = std::move(layer.pixels);
      d.flags = std::move(mask.flags);
      return d;
    };
    RenderPool one(1), four(4, kEveryPass);
    const Drawn want = draw(&one);
    EXPECT_GT(want.blended, 100u);
    EXPECT_GT(want.stats.depth_pixel_writes, pixels / 8);
    const Drawn got = draw(&four);
    EXPECT_TRUE(got.pixels == want.pixels);
    EXPECT_EQ(0, std::memcmp(got.depths.data(), want.depths.data(), pixels * sizeof(float)));
    EXPECT_EQ(without_durations(got.stats), without_durations(want.stats));
    EXPECT_TRUE(got.flags == want.flags);
    EXPECT_EQ(got.blended, want.blended);
  }
}

// Runs of random triangles (empty runs among them; small and huge ones, in
// front of the eye, behind it and across the view's edges, so one triangle
// can clip into several pieces) clipped in chunks on the pool, appended to a
// list that already holds items: the same list, keys and counts as one
// thread clipping them in order.
TEST(RenderThreads, ChunkedClippingGivesTheSequentialList) {
  struct Run {
    std::vector<Triangle3> triangles;
    bool cull = false;
  };
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), ahead(-2000.0f, 60000.0f);
  std::uniform_int_distribution<int> size(0, 3);
  const ViewProjection view = testing::axis_view({0, 0, 0}, 300.0f, 640, 480);
  std::vector<Run> runs;
  for (const std::size_t count : {0, 1, 700, 0, 37, 2500, 3}) {
    Run run;
    run.cull = runs.size() % 2 == 0;
    for (std::size_t i = 0; i < count; ++i) {
      const float extent = std::array{300.0f, 3000.0f, 30000.0f, 200000.0f}[size(rng)];
      const Vec3 centre{ahead(rng), unit(rng) * 40000.0f, unit(rng) * 30000.0f};
      Triangle3 t;
      for (Vec3& v : t)
        v = {centre[0] + extent * unit(rng), centre[1] + extent * unit(rng), centre[2] + extent * unit(rng)};
      run.triangles.push_back(t);
    }
    runs.push_back(std::move(run));
  }
  const auto clip = [&](RenderPool* pool) {
    TriangleRuns<const Run*> chunked;
    for (const Run& run : runs) chunked.add(&run, run.triangles.size());
    std::vector<ScreenTriangle> items(5);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].order_key = i << 2;
    RenderStats stats;
    stats.submitted = 9;
    chunked.clip(pool, items, stats,
                 [&](RenderStats& counts, std::vector<ScreenTriangle>& out, std::uint64_t sequence, const Run* run,
                     std::size_t t) {
                   draw_clipped_triangle(counts, out, view, view, run->triangles[t],
                                         0xFF000000u | static_cast<std::uint32_t>(t), sequence, run->cull, t % 3 != 0);
                 });
    return std::pair{items, stats};
  };
  const auto want = clip(nullptr);
  // Pieces past the fourth of one triangle, whose keys share bits with its sequence number.
  EXPECT_TRUE(std::any_of(want.first.begin(), want.first.end(),
                          [](const ScreenTriangle& t) { return (t.order_key & 3) == 3; }));
  EXPECT_GT(want.second.straddle, 500u);
  EXPECT_GT(want.second.backface_culled, 100u);
  for (const unsigned threads : {2u, 3u, 8u}) {
    RenderPool pool(threads, kEveryPass);
    const auto got = clip(&pool);
    EXPECT_TRUE(got.first == want.first) << threads << " threads";
    EXPECT_EQ(got.second, want.second) << threads << " threads";
  }
}

// Many objects over hilly ground, their triangles clipped in chunks on the
// pool: structures at every detail (meshes seen from inside and out, bars,
// points) with damaged or disabled slots, their shadows, and aircraft at
// near and mid detail with shadow meshes and the wireframe on top. Shadows,
// structures and aircraft are drawn as a frame draws them, with helpers
// against the calling thread alone: the frame layer, the depth buffer (as
// bits) and every count.
TEST(RenderThreads, ObjectPassesMatchOneThread) {
  using client_assets::Rgba8;
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> ahead(-40000.0f, 400000.0f), across(-250000.0f, 250000.0f), turn(-3.2f, 3.2f),
      half(0.2f, 0.6f), scale(1000.0f, 30000.0f);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 5), degrees(-180000, 180000);
  const assets::CanonicalWorld world = testing::small_world(
      48, 48, 20000, 480000,
      [](std::uint32_t x, std::uint32_t y) { return static_cast<std::int32_t>((x * 37 + y * 91) % 9000); });
  client_assets::ClientAssetSet assets = testing::builtin_assets();
  assets.world_objects.clear();
  const char* keys[] = {"world/airfield_structure_a", "world/airfield_structure_b", "world/taxi_strip"};
  for (int i = 0; i < 160; ++i) {
    const Rgba8 colour{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng) % 40),
                       static_cast<std::uint8_t>(byte(rng)), 255};
    const auto mesh = testing::box_mesh(half(rng), half(rng), half(rng), colour);
    const int kind = pick(rng);
    auto p = kind < 4 ? testing::tied_placement("f1", "s1", keys[kind % 3], mesh, scale(rng), ahead(rng), across(rng))
                      : testing::free_placement(kind == 4 ? client_assets::WorldObjectGroup::airfield_hangar
                                                          : client_assets::WorldObjectGroup::vegetation_cluster,
                                                client_assets::WorldObjectConfidence::high, mesh, scale(rng),
                                                ahead(rng), across(rng));
    p.yaw = turn(rng);
    p.shadow = client_assets::ScaledMesh{testing::box_mesh(0.8f, 0.8f, 0.01f, Rgba8{}), p.mesh.scale};
    assets.world_objects.push_back(std::move(p));
  }
  // Aircraft from 20 m to 450 m ahead, a few within 200 m at near detail.
  std::vector<protocol::AircraftSnapshot> records;
  for (int i = 0; i < 40; ++i) {
    const auto x = static_cast<std::int32_t>(20000 + i * 11000), y = static_cast<std::int32_t>(across(rng) / 2);
    records.push_back(
        testing::make_aircraft({"a" + std::to_string(i), x, y, 26000 + (i % 7) * 3000, degrees(rng), degrees(rng) / 4,
                                degrees(rng), i % 2 ? "aircraft/type_b" : "aircraft/type_a"}));
  }
  std::vector<FrameAircraftEntry> list;
  for (auto it = records.rbegin(); it != records.rend(); ++it) list.push_back({&*it, 0xFF3366CCu, 0.0f});
  for (auto& [id, set] : assets.aircraft) set.mesh_shadow = set.mesh_mid;

  struct Drawn {
    std::vector<std::uint32_t> pixels;
    std::vector<float> depths;
    RenderStats stats;
  };
  for (const auto& [current, disabled] : {std::pair{std::uint16_t{400}, false}, std::pair{std::uint16_t{0}, true}}) {
    const auto runtime = testing::runtime_with_slot("f1", "s1", current, disabled, 100000, 0, 600000);
    const auto draw = [&](RenderPool* pool) {
      testing::FrameLayerScope frame(640, 480);
      PassTarget target = frame.target();
      target.pool = pool;
      StructureCache cache;
      StructureScene scene;
      scene.world = &world;
      scene.view = testing::axis_view({0, 0, 30000}, 320.0f, 640, 480);
      scene.assets = &assets;
      scene.runtime = &runtime;
      scene.cache = &cache;
      AircraftPassInput in;
      in.assets = &assets;
      in.view = scene.view;
      in.list = list;
      in.shade = MeshShade{FlatShadeSettings{}, true};
      in.wireframe_overlay = true;
      EXPECT_TRUE(draw_ground_shadows(scene, list, target));
      EXPECT_TRUE(draw_airfield_structures(scene, target));
      EXPECT_TRUE(draw_aircraft(in, target));
      return Drawn{frame.layer().pixels, frame.renderer.depth(), without_durations(frame.renderer.stats())};
    };
    SCOPED_TRACE(disabled ? "disabled slot" : "damaged slot");
    const Drawn want = draw(nullptr);
    // Enough triangles for many chunks, and every kind of structure drawn.
    EXPECT_GT(want.stats.tris_submitted(), 10000u);
    EXPECT_GT(want.stats.world_mesh(), 20u);
    EXPECT_GT(want.stats.world_impostor() + want.stats.world_point(), 5u);
    EXPECT_GT(std::count_if(want.pixels.begin(), want.pixels.end(), [](std::uint32_t p) { return p != 0; }),
              640 * 480 / 20);
    for (const unsigned threads : {2u, 3u, 8u}) {
      RenderPool pool(threads, kEveryPass);
      const Drawn got = draw(&pool);
      EXPECT_TRUE(got.pixels == want.pixels) << threads << " threads";
      ASSERT_EQ(got.depths.size(), want.depths.size());
      EXPECT_EQ(0, std::memcmp(got.depths.data(), want.depths.data(), want.depths.size() * sizeof(float)))
          << threads << " threads";
      EXPECT_EQ(got.stats, want.stats) << threads << " threads";
    }
  }
}

void expect_same_frame(const testing::FullFrame& want, const testing::FullFrame& got) {
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  EXPECT_TRUE(got.pixels == want.pixels);
  EXPECT_TRUE(got.layer == want.layer);
  ASSERT_EQ(got.depths.size(), want.depths.size());
  EXPECT_EQ(0, std::memcmp(got.depths.data(), want.depths.data(), want.depths.size() * sizeof(float)));
  const RenderStats a = without_durations(got.stats), b = without_durations(want.stats);
  EXPECT_EQ(a, b);
}

// A frame from a fresh terrain state (the scene's frame builds its terrain
// afresh), so that both drawings build the same terrain blocks rather than
// the second reusing the first's.
std::expected<testing::FullFrame, std::string> fresh_frame(const char* scene, std::uint32_t width, std::uint32_t height,
                                                           const testing_env::Vars& env, RenderPool* pool) {
  return testing::render_full_frame_scene(scene, width, height, env, pool);
}

// Each scene at a size whose rows the bands divide and at sizes they do not,
// with 2, 3 and 8 threads against the main thread alone. Above 640x480 the
// cockpit's overlay and glow copies are stretched in row bands too.
TEST(RenderThreads, WholeFramesMatchTheSequentialDrawing) {
  struct Case {
    const char* scene;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"takeoff_amanty", 640, 480},
      {"takeoff_amanty", 1021, 767},
      // The benchmark's size, with the widest brush on the structure outlines.
      {"takeoff_amanty", 1920, 1440},
      {"cockpit_forward", 640, 480},
      {"cockpit_forward", 1283, 957},
  };
  RenderPool one(1);
  for (const Case& c : cases) {
    const auto want = fresh_frame(c.scene, c.width, c.height, {}, &one);
    ASSERT_TRUE(want.has_value()) << want.error();
    ASSERT_GT(want->stats.terrain_depth_pixel_writes(), 0u);
    for (const unsigned threads : {2u, 3u, 4u, 8u}) {
      SCOPED_TRACE(fmt::format("{} {}x{}, {} threads", c.scene, c.width, c.height, threads));
      RenderPool pool(threads, kEveryPass);
      const auto got = fresh_frame(c.scene, c.width, c.height, {}, &pool);
      ASSERT_TRUE(got.has_value()) << got.error();
      expect_same_frame(*want, *got);
    }
  }
}

// Random cameras over the built-in world (the debug camera placing eye and
// target), some low over the ground, some high and looking down or up.
TEST(RenderThreads, RandomViewsMatchTheSequentialDrawing) {
  std::mt19937 rng(58);
  std::uniform_real_distribution<float> xy(-60000000.0f, 60000000.0f), height(10000.0f, 2500000.0f),
      reach(-3000000.0f, 3000000.0f), rise(-800000.0f, 400000.0f);
  std::uniform_int_distribution<int> pick(0, 2);
  const std::uint32_t sizes[][2] = {{640, 480}, {997, 613}, {1024, 768}};
  RenderPool one(1), two(2, kEveryPass), three(3, kEveryPass), eight(8, kEveryPass);
  RenderPool* pools[] = {&two, &three, &eight};
  int with_terrain = 0;
  for (int i = 0; i < 9; ++i) {
    const float ex = xy(rng), ey = xy(rng), ez = height(rng);
    const std::string camera = fmt::format("eye={},{},{};target={},{},{}", ex, ey, ez, ex + reach(rng), ey + reach(rng),
                                           std::max(0.0f, ez + rise(rng)));
    const auto& size = sizes[i % 3];
    const testing_env::Vars env{{"TAVU_DEBUG_CAMERA", camera}};
    SCOPED_TRACE(fmt::format("{} at {}x{}", camera, size[0], size[1]));
    const auto want = fresh_frame("takeoff_amanty", size[0], size[1], env, &one);
    ASSERT_TRUE(want.has_value()) << want.error();
    with_terrain += want->stats.terrain_depth_pixel_writes() > 0 ? 1 : 0;
    RenderPool* pool = pools[pick(rng)];
    const auto got = fresh_frame("takeoff_amanty", size[0], size[1], env, pool);
    ASSERT_TRUE(got.has_value()) << got.error();
    expect_same_frame(*want, *got);
  }
  EXPECT_GE(with_terrain, 6);
}

// The terrain geometry of one frame as the stage leaves it for the raster
// pass: the draw list, the distant-visual list and the counts.
struct TerrainLists {
  std::vector<ScreenTriangle> list, distant;
  RenderStats stats;
};
TerrainLists terrain_stage_lists(TerrainCaches& caches, const testing::TerrainScene& scene, const ViewProjection& view,
                                 const testing_env::Vars& env, RenderPool& pool) {
  const ViewSettings settings = read_view_settings(testing_env::lookup_of(env));
  const TerrainSettings& terrain = settings.terrain;
  const float radius = terrain_phase_radius(*scene.world, view, terrain);
  const auto window = terrain_view_window(*scene.world, view.eye[0], view.eye[1], radius, terrain);
  TerrainLists out;
  if (!window) return out;
  const TerrainStageFrame frame{scene.world, scene.rivers_present,     view,         view.viewport(),
                                *window,     terrain.river_mode,       terrain.ring, settings.terrain_switches,
                                terrain,     settings.sky.ground_fill, &pool};
  const SkylineSmoothSettings smoothing = skyline_smooth_for_view(terrain.skyline, view, terrain.ring.ring_mode);
  render_terrain_stage(out.stats, caches, frame, smoothing, terrain.distant, out.list, out.distant);
  return out;
}

// Terrain scenes of over a thousand patches over the built-in world (the
// demo's): ring mode and plain mode (with the distant layer, and with the
// skyline smoothed through its cache), the skyline diagnostics on in some
// (so the triangles carry their diagnostics), drawn for a few frames from
// kept terrain state while the camera flies on, so blocks enter and leave
// ring 0, stitch entries are built and reused, and later frames cut their
// chunks by the earlier frames' work. With 2, 3 and 8 threads against one:
// the draw lists item for item, the layer, the depths, the presented pixels,
// every counter and the clip offender list.
TEST(RenderThreads, TerrainScenesMatchOneThreadFrameAfterFrame) {
  struct Case {
    const char* scene;
    testing_env::Vars env;
    std::uint32_t width, height;
    float step;  // mm flown along the view between frames
    float roll;  // degrees
  };
  const testing_env::Vars diag{{"TAVU_TERRAIN_SKYLINE_DIAG", "1"}, {"TAVU_TERRAIN_RING_DIAG", "1"}};
  const testing_env::Vars plain{{"TAVU_TERRAIN_RING_LOD", "off"}, {"TAVU_TERRAIN_SKYLINE_DIAG", "1"}};
  const Case cases[] = {
      {"terrain_takeoff", diag, 1920, 1440, 700000.0f, 25.0f},
      {"terrain_river_low_pass", {}, 1021, 767, 400000.0f, 0.0f},
      {"terrain_high_plain", diag, 1283, 957, 900000.0f, -30.0f},
      {"terrain_river_low_pass", plain, 1920, 1440, 300000.0f, 15.0f},
      {"terrain_takeoff", plain, 1283, 957, 500000.0f, 0.0f},
  };
  constexpr int kFrames = 3;
  const unsigned thread_counts[] = {1, 2, 3, 8};
  for (const Case& c : cases) {
    const auto scene = testing::terrain_scene(c.scene, c.width, c.height);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    testing_env::Vars env = scene->env;
    for (const auto& [k, v] : c.env) env[k] = v;
    const bool ring_mode = !env.contains("TAVU_TERRAIN_RING_LOD");
    // Each thread count keeps its own terrain state, for the frames and for the lists.
    std::vector<std::unique_ptr<RenderPool>> pools;
    std::vector<std::unique_ptr<TerrainCaches>> frame_caches, list_caches;
    for (const unsigned threads : thread_counts) {
      pools.push_back(std::make_unique<RenderPool>(threads, kEveryPass));
      frame_caches.push_back(std::make_unique<TerrainCaches>());
      list_caches.push_back(std::make_unique<TerrainCaches>());
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      SCOPED_TRACE(fmt::format("{} {}x{}, frame {}", c.scene, c.width, c.height, frame));
      ViewProjection view = scene->view;
      const float roll = c.roll * 3.14159265f / 180.0f;
      for (std::size_t k = 0; k < 3; ++k) {
        view.eye[k] += view.forward[k] * c.step * static_cast<float>(frame);
        view.right[k] = std::cos(roll) * scene->view.right[k] + std::sin(roll) * scene->view.up[k];
        view.up[k] = std::cos(roll) * scene->view.up[k] - std::sin(roll) * scene->view.right[k];
      }
      const auto draw = [&](std::size_t i) {
        return testing::render_scene_frame(*frame_caches[i], scene->world, scene->rivers_present, view, env,
                                           pools[i].get());
      };
      const auto want = draw(0);
      ASSERT_TRUE(want.has_value()) << want.error();
      const TerrainLists want_lists = terrain_stage_lists(*list_caches[0], *scene, view, env, *pools[0]);
      const RenderStats& s = want->stats;
      EXPECT_GT(ring_mode ? s.terrain_ring1_cells + s.terrain_ring1_pinned_cells : s.terrain_raw_cells, 300u);
      EXPECT_GT(s.terrain_quads_culled, 1000u);
      EXPECT_GT(s.terrain_depth_pixel_writes(), std::uint32_t{c.width} * c.height / 8);
      if (!ring_mode) { EXPECT_GT(s.terrain_skyline_cache_hits, 1000u); }
      if (env.contains("TAVU_TERRAIN_SKYLINE_DIAG")) {
        EXPECT_TRUE(std::any_of(want_lists.list.begin(), want_lists.list.end(),
                                [](const ScreenTriangle& t) { return t.terrain_diag.has_value(); }));
      }
      EXPECT_EQ(without_durations(want_lists.stats).submitted, s.submitted);
      for (std::size_t i = 1; i < pools.size(); ++i) {
        SCOPED_TRACE(fmt::format("{} threads", thread_counts[i]));
        const TerrainLists lists = terrain_stage_lists(*list_caches[i], *scene, view, env, *pools[i]);
        EXPECT_TRUE(lists.list == want_lists.list);
        EXPECT_TRUE(lists.distant == want_lists.distant);
        EXPECT_EQ(without_durations(lists.stats), without_durations(want_lists.stats));
        const auto got = draw(i);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_TRUE(got->layer.pixels == want->layer.pixels);
        ASSERT_EQ(got->depth.size(), want->depth.size());
        EXPECT_EQ(0, std::memcmp(got->depth.data(), want->depth.data(), want->depth.size() * sizeof(float)));
        EXPECT_TRUE(got->presented == want->presented);
        EXPECT_EQ(without_durations(got->stats), without_durations(want->stats));
        EXPECT_TRUE(got->skyline_samples == want->skyline_samples);
      }
    }
  }
}

}  // namespace
}  // namespace tavu::view3d
