#include "client/view3d/raster/render_pool.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include <emmintrin.h>

namespace tavu::view3d {

namespace {

// How long a thread with nothing to do looks for more before it sleeps: the
// main thread for the helpers' last tasks, a helper for the next pass.
// Waking a sleeping thread costs the waker a system call and the sleeper a
// median 4 us on an idle 8-core machine (30 us at a load of 20, and woken
// helpers of the pool started 50 us late on average there); a spin of
// about that length costs at most twice what sleeping at once would
// whatever the wait. Within a frame a helper looks longer: a frame at
// 1920x1440 hands its helpers some 40 passes, 96 % of the gaps between them
// are under 200 us (86 % under 100 us), and helpers that stay awake through
// them start each pass at once rather than a few wake-ups late: 0.37 of one
// thread's frame time at 1920x1440 on the idle machine, against 0.52 with
// 100 us and 0.36 with 500 us. Without a budget a helper spins after every
// pass of a frame, up to that bound: long gaps and short ones alternate
// there, and a helper that slept after a long one cost the main thread a
// wake-up (15-40 us in a virtual machine) for the short one after it, in
// a third of a frame's passes. Under a budget it spins only while its
// passes have been coming within its bound. Either stops at the end of the
// frame. Timed
// rather than counted, as a pause lasts from a few cycles to over a hundred
// on different processors.
constexpr std::int64_t kSpinNs = 20'000;
constexpr std::int64_t kFrameSpinNs = 200'000;
constexpr int kChecksPerClockRead = 32;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Spins until ready() holds (true) or `longest` has passed, or `shorter`
// has passed once longer() no longer holds (false).
template <class Ready, class Longer>
bool spin_until(Ready&& ready, std::int64_t shorter, std::int64_t longest, Longer&& longer) {
  const std::int64_t from = steady_ns();
  for (;;) {
    for (int i = 0; i < kChecksPerClockRead; ++i) {
      if (ready()) return true;
      _mm_pause();
    }
    const std::int64_t spun = steady_ns() - from;
    if (spun >= longest || (spun >= shorter && !longer())) return ready();
  }
}

// A helper is woken only for work that pays for its wake-up and hand-over:
// at least this much of the pass (at the pace so far) for each helper, or
// as much as woken helpers have lately been starting late, whichever is
// more.
constexpr std::int64_t kHelperWorkNs = 20'000;

// Frames between two trials of another number of helpers: before the first
// (which tries none against all, or under a budget a few against none), after
// a change, then four times longer after each trial that changes nothing,
// up to the longest (about 17 s at 60 frames a second), which also follows
// a trial whose larger number is over the budget or draws later than the
// number in force (the machine gives helpers no time, and frames drawn with
// them cost the most there; frames drawn slower still bring the next trial
// forward). Where the number in force is some helpers, though, a larger
// number that draws later is followed soon by a trial of fewer: those kept
// may no longer pay either, or have been kept on a chance spread of frames.
// The trial frames drawn with the worse number cost a few per
// cent of the frames in between at first, well under one per cent in the
// long run.
constexpr std::size_t kFirstTrialWait = 30;
// Helpers a budgeted pool's trial from none tries first: one alone rarely
// draws clearly sooner.
constexpr unsigned kFirstHelpersTried = 3;
constexpr std::size_t kTrialWait = 60;
constexpr std::size_t kLongestTrialWait = 1024;
// Frames drawn this much slower than the chosen number drew them in its
// last trial (the machine got busier, or the scene harder) bring the next
// trial forward, though no sooner than kTrialWait frames after the last,
// once most of the latest frames are: on a busy machine a frame now and
// then takes several times as long, which is no reason for a trial (whose
// frames with the other number would cost far more than the hiccups).
constexpr std::int64_t kSlowerPercent = 150;
constexpr int kSlowerOfLatest = 12;  // of the latest 16
// A trial decides once the two numbers' mean frame times differ by this
// many standard errors, or after its last round. The larger number is kept
// only where it draws clearly faster (and, under a processor-time budget,
// where its frames' processor time stays within it), else the smaller. On
// an idle 8-core machine all helpers draw a 1920x1440 frame in 0.4 of one
// thread's time, but one helper already costs 1.3 to 1.5 times one
// thread's processor time there: the share of a pass that a band's
// triangles cost however few of its rows they cover, the wake-ups, and the
// waits at the end of each pass.
constexpr double kClearErrors = 2.0;

// Call sites remembered (a frame has a few dozen), in an open-addressed
// table: a site is found wherever another site's hash put it first.
constexpr unsigned kSiteBits = 6;
constexpr std::size_t kSites = std::size_t{1} << kSiteBits;

constexpr std::uint64_t bits_of(std::uint32_t generation) { return std::uint64_t{generation} << 32; }

// A trial's frame times of one number: their mean without the highest and
// the lowest sixth (a stray hiccup of the machine), and its standard error.
struct Mean {
  double mean, error;
};
Mean mean_of(std::int64_t* times, std::size_t n) {
  std::sort(times, times + n);
  const std::size_t cut = n / 6, m = n - 2 * cut;
  double sum = 0;
  for (std::size_t i = cut; i < cut + m; ++i) sum += static_cast<double>(times[i]);
  const double mean = sum / static_cast<double>(m);
  double squares = 0;
  for (std::size_t i = cut; i < cut + m; ++i)
    squares += (static_cast<double>(times[i]) - mean) * (static_cast<double>(times[i]) - mean);
  return {mean, std::sqrt(squares / static_cast<double>(m - 1) / static_cast<double>(m))};
}

}  // namespace

RenderPool::RenderPool(unsigned threads, RenderPoolOptions options) : options_(options) {
  const unsigned helpers = threads > 1 ? std::min(threads, kMaxRenderThreads) - 1 : 0;
  // Under a processor-time budget the frames start on the main thread
  // alone and trials add helpers while they pay: trying all of them first
  // would cost a busy machine its slowest frames.
  budget_ = options_.cpu_budget > 0 ? 0 : helpers;
  trial_.chosen = budget_;
  trial_.first_up = std::min(kFirstHelpersTried, helpers);
  trial_.wait = kFirstTrialWait;
  sites_.resize(kSites);
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) helpers_.push_back(std::make_unique<Helper>());
  for (unsigned i = 0; i < helpers; ++i) helpers_[i]->thread = std::thread([this, i] { helper_loop(i); });
}

RenderPool::~RenderPool() {
  if (helpers_.empty()) return;
  stop_.store(true, std::memory_order_seq_cst);
  for (const auto& h : helpers_) {
    { const std::lock_guard lock(h->mutex); }
    h->called.notify_one();
  }
  for (const auto& h : helpers_) h->thread.join();
}

RenderPoolFigures RenderPool::figures() const {
  return {passes_, shared_passes_, helper_tasks_, trial_frames_, changes_, budget_, helpers_awake()};
}

std::int64_t RenderPool::helpers_awake() const {
  if (options_.helpers_awake != nullptr) return options_.helpers_awake();
  const std::int64_t at = steady_ns();
  std::int64_t total = 0;
  for (const auto& h : helpers_) {
    const std::int64_t v = h->awake.load(std::memory_order_relaxed);
    total += v < 0 ? at + v : v;
  }
  return total;
}

std::int64_t RenderPool::now() const { return options_.clock != nullptr ? options_.clock() : steady_ns(); }

bool RenderPool::open_to(unsigned index) const {
  const std::uint64_t w = claim_.load(std::memory_order_seq_cst);
  return (w & kFieldMask) < ((w >> kCountShift) & kFieldMask) && index < ((w >> kAllowedShift) & kAllowedMask);
}

RenderPool::Site& RenderPool::site_of(Call call) {
  // Code addresses share their low bits: the multiply spreads them. In a
  // direct-mapped table two sites of one frame took each other's slot, so
  // each of their passes began alone, the main thread drawing most of it.
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(call);
  const std::size_t home = static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15u) >> (64 - kSiteBits));
  for (std::size_t k = 0; k < kSites; ++k) {
    Site& site = sites_[(home + k) % kSites];
    if (site.call == call || site.call == nullptr) return site;
  }
  // More sites than slots: the newcomer takes over its home slot.
  return sites_[home];
}

namespace {

// Which number the frame `k` of a trial round draws with (1: the other):
// the numbers take turns in runs of four frames, in the order chosen,
// other, other, chosen, so that frames growing steadily quicker or slower
// favour neither, and what one number's frames cost the machine a little
// later (a busy machine gives the program back the time its helpers took)
// falls mostly on that number's own frames.
std::size_t trial_arm(std::size_t k) { return ((k / 4 + 1) / 2) % 2; }

}  // namespace

void RenderPool::begin_frame() {
  if (frame_depth_++ == 0) {
    in_frame_.store(true, std::memory_order_relaxed);
    expecting_.store(false, std::memory_order_relaxed);
    began_since_expect_ = true;
    if (trial_.left > 0) {
      const std::size_t arm = trial_arm(2 * Trial::kRound - trial_.left);
      budget_ = arm == 0 ? trial_.chosen : trial_.other;
      count_idle(arm);
    }
    frame_start_ = now();
    frame_helpers_start_ = helpers_awake();
  }
  // Without a budget, helpers are woken as the frame begins, so that its
  // first passes find them at work rather than a few wake-ups late, and
  // again as a frame within it begins (the 3D view's within the window's),
  // as whatever came between may have outlasted their spin; with a budget,
  // the spin until the first pass would cost more than it saves.
  if (wakes_for_frames()) wake_for_frame();
}

bool RenderPool::wakes_for_frames() const {
  return options_.cpu_budget <= 0 && !options_.share_every_pass && budget_ > 0;
}

void RenderPool::expect_frame() {
  const bool turns_bring_frames = std::exchange(began_since_expect_, false);
  expecting_.store(false, std::memory_order_relaxed);
  if (!turns_bring_frames || frame_depth_ > 0 || !wakes_for_frames()) return;
  // Woken helpers wait for the first pass as they wait within a frame.
  expecting_.store(true, std::memory_order_relaxed);
  wake_for_frame();
}

void RenderPool::wake_for_frame() {
  frame_helpers_.store(std::min(budget_, static_cast<unsigned>(helpers_.size())), std::memory_order_relaxed);
  wake_for_frame(0, 1);
}

void RenderPool::wake_for_frame(unsigned first, unsigned end) {
  for (unsigned i = first; i < end; ++i) {
    Helper& h = *helpers_[i];
    if (!h.asleep.load(std::memory_order_seq_cst)) continue;
    {
      const std::lock_guard lock(h.mutex);
      if (!h.asleep.load(std::memory_order_relaxed)) continue;
      h.frame_call = true;
    }
    h.called.notify_one();
  }
}

void RenderPool::end_frame() {
  if (frame_depth_ == 0 || --frame_depth_ > 0) return;
  in_frame_.store(false, std::memory_order_relaxed);
  if (helpers_.empty() || options_.share_every_pass) return;
  const std::int64_t time = now() - frame_start_;
  // Helpers awake through the frame's passes count too, though they have
  // not gone to sleep yet.
  const std::int64_t awake = helpers_awake() - frame_helpers_start_;
  Trial& t = trial_;
  if (t.left > 0) {
    // Frames of the two numbers alternate, so that a scene or a machine
    // that changes meanwhile weighs on both alike.
    const std::size_t arm = trial_arm(2 * Trial::kRound - t.left);
    t.times[arm][t.counted[arm]++] = time;
    t.awake[arm] += awake;
    trial_frames_ += arm;
    if (--t.left == 0) settle_trial();
    return;
  }
  t.slow = static_cast<std::uint16_t>(t.slow << 1 | (time * 100 > t.chosen_time * kSlowerPercent ? 1 : 0));
  ++t.waited;
  const bool slower = t.chosen_time > 0 && t.waited >= kTrialWait && std::popcount(t.slow) >= kSlowerOfLatest;
  if (t.waited < t.wait && !slower) return;
  t.other = next_other();
  t.left = 2 * Trial::kRound;
  t.counted[0] = t.counted[1] = 0;
  t.awake[0] = t.awake[1] = 0;
  t.idle[0] = t.idle[1] = 0;
  t.idle_known = options_.idle_processors != nullptr;
  t.idle_mark = -1;
  t.waited = 0;
}

unsigned RenderPool::next_other() const {
  // One step down the numbers 0, 1, 3, 7, ... or up them (the first, none
  // against all, or under a budget first_up against none). Under a budget
  // a step down goes to none: that trial measures what the chosen number
  // costs on the machine as it is now, where a step between two numbers of
  // helpers would carry a cost measured when it was busier.
  const Trial& t = trial_;
  const auto helpers = static_cast<unsigned>(helpers_.size());
  const bool budgeted = options_.cpu_budget > 0;
  if (t.chosen == 0 || (t.chosen < helpers && t.try_more)) {
    return budgeted && t.chosen == 0 ? t.first_up : std::min(2 * t.chosen + 1, helpers);
  }
  return budgeted || t.chosen_time == 0 ? 0 : (t.chosen + 1) / 2 - 1;
}

void RenderPool::count_idle(std::size_t arm) {
  Trial& t = trial_;
  if (!t.idle_known) return;
  const std::int64_t at = options_.idle_processors();
  if (at < 0 || (t.idle_mark >= 0 && at < t.idle_mark)) {
    t.idle_known = false;
    return;
  }
  if (t.idle_mark >= 0) t.idle[t.idle_arm] += at - t.idle_mark;
  t.idle_mark = at;
  t.idle_arm = arm;
}

void RenderPool::settle_trial() {
  Trial& t = trial_;
  const Mean a = mean_of(t.times[0], t.counted[0]), b = mean_of(t.times[1], t.counted[1]);
  const bool clear = std::abs(b.mean - a.mean) > kClearErrors * std::hypot(a.error, b.error);
  const bool fewer = t.other < t.chosen;
  const Mean& small = fewer ? b : a;
  const Mean& large = fewer ? a : b;
  // Another round only while the larger number draws sooner so far: one
  // that draws later is not kept however many rounds follow, and on a busy
  // machine its frames are the ones that cost.
  if (!clear && large.mean < small.mean && t.counted[0] < Trial::kRound * Trial::kRounds) {
    t.left = 2 * Trial::kRound;
    return;
  }
  count_idle(0);  // the last frame's share
  const auto chosen = static_cast<std::int64_t>(a.mean), other = static_cast<std::int64_t>(b.mean);
  // The frames' processor time: the main thread's and the helpers'; and
  // each number's over that of the main thread alone, measured where the
  // trial has none, else carried from the trial that chose this number.
  const auto n = static_cast<double>(t.counted[0]);
  double cpu_chosen = a.mean + static_cast<double>(t.awake[0]) / n;
  double cpu_other = b.mean + static_cast<double>(t.awake[1]) / n;
  // The larger number's processor time beyond the smaller's counts only as
  // far as the processors stood idle while the smaller drew: the rest was
  // taken from other programs.
  if (t.idle_known) {
    double& large_cpu = fewer ? cpu_chosen : cpu_other;
    const double small_cpu = fewer ? cpu_other : cpu_chosen;
    large_cpu = std::min(large_cpu, small_cpu + static_cast<double>(t.idle[fewer ? 1 : 0]) / n);
  }
  const double ratio_chosen = t.chosen == 0      ? 1.0
                              : t.other == 0     ? cpu_chosen / cpu_other
                              : t.chosen_cpu > 0 ? t.chosen_cpu
                                                 : 1.0;
  const double ratio_other = t.other == 0 ? 1.0 : ratio_chosen * cpu_other / cpu_chosen;
  // Whether the larger number pays for itself.
  const bool within = options_.cpu_budget <= 0 || (fewer ? ratio_chosen : ratio_other) <= options_.cpu_budget;
  const bool larger_sooner = clear && large.mean < small.mean;
  const bool larger_pays = larger_sooner && within;
  const bool change = fewer != larger_pays;
  // After a change the next trial goes on the same way, else the other way.
  t.try_more = change == !fewer;
  if (change) {
    t.chosen = t.other;
    t.chosen_time = other;
    t.chosen_cpu = ratio_other;
    t.wait = kTrialWait;
    ++changes_;
  } else {
    t.chosen_time = chosen;
    t.chosen_cpu = ratio_chosen;
    if (!fewer && !within) {
      // A larger number over the budget stays over it while the machine
      // stays as it is (frames drawn slower bring the next trial forward),
      // but fewer helpers that draw sooner may keep within it: from none,
      // try half as many soon, else all of first_up again much later.
      const bool halve = t.chosen == 0 && larger_sooner && t.other > 1;
      t.first_up = halve ? (t.other + 1) / 2 - 1 : std::min(kFirstHelpersTried, static_cast<unsigned>(helpers_.size()));
      t.wait = halve ? kTrialWait : kLongestTrialWait;
    } else if (!fewer && large.mean >= small.mean) {
      t.wait = t.chosen > 0 ? kTrialWait : kLongestTrialWait;
    } else {
      t.wait = std::min(std::max(4 * t.wait, kTrialWait), kLongestTrialWait);
    }
  }
  t.slow = 0;
  budget_ = t.chosen;
}

void RenderPool::run_tasks(std::size_t tasks, Call call, void* ctx) {
  ++passes_;
  call_ = call;
  ctx_ = ctx;
  unfinished_.store(tasks, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  const unsigned cap = std::min(budget_, static_cast<unsigned>(helpers_.size()));
  // How many helpers `work` (ns on one thread) pays for, of those allowed,
  // with `left` tasks left; and how many of them it pays to wake (those
  // already awake join at no cost), as late as woken helpers start.
  struct Share {
    unsigned helpers = 0, woken = 0;
  };
  const auto share_for = [&](std::int64_t work, std::size_t left) {
    const auto most = static_cast<std::int64_t>(std::min<std::size_t>(cap, left - 1));
    if (options_.share_every_pass) return Share{static_cast<unsigned>(most), static_cast<unsigned>(most)};
    const std::int64_t latency = wake_latency_.load(std::memory_order_relaxed);
    const auto helpers = static_cast<unsigned>(std::min(most, work / kHelperWorkNs));
    const auto woken = static_cast<unsigned>(std::min<std::int64_t>(helpers, work / std::max(kHelperWorkNs, latency)));
    // The lateness is learnt only from wake-ups: let it fade while it
    // keeps helpers asleep.
    if (woken < helpers) wake_latency_.store(latency - latency / 16, std::memory_order_relaxed);
    return Share{helpers, woken};
  };
  // A pass of a site whose last pass paid for helpers is shared at once;
  // any other starts on this thread alone.
  Site& site = site_of(call);
  const bool known = options_.share_every_pass || site.call == call;
  Share share = known ? share_for(site.work, tasks) : Share{};
  unsigned allowed = share.helpers;
  // The cursor first: a helper woken for the last pass wakes no one for this.
  wake_cursor_.store(bits_of(generation), std::memory_order_relaxed);
  wake_limit_.store(share.woken, std::memory_order_relaxed);
  // The release publishes call_, ctx_ and unfinished_ to whoever takes a task.
  claim_.store(bits_of(generation) | (std::uint64_t{allowed} << kAllowedShift) | (std::uint64_t{tasks} << kCountShift),
               std::memory_order_seq_cst);
  if (allowed > 0) {
    ++shared_passes_;
    wake_helpers(generation, 2);
  }
  const std::int64_t start = now();
  std::int64_t busy_end = start;
  std::size_t mine = 0;
  for (;;) {
    const std::size_t ran = take_tasks(kCaller);
    if (ran == 0) break;
    mine += ran;
    busy_end = now();
    if (allowed > 0 || cap == 0) continue;
    // Alone so far: hand the rest over once its time at this pace pays for
    // waking helpers.
    const std::uint64_t taken = claim_.load(std::memory_order_relaxed) & kFieldMask;
    const std::size_t left = tasks - static_cast<std::size_t>(taken);
    if (left < 2) continue;
    const std::int64_t ahead = (busy_end - start) * static_cast<std::int64_t>(left) / static_cast<std::int64_t>(taken);
    share = share_for(ahead, left);
    allowed = share.helpers;
    if (allowed == 0) continue;
    ++shared_passes_;
    wake_limit_.store(share.woken, std::memory_order_relaxed);
    claim_.fetch_add(std::uint64_t{allowed} << kAllowedShift, std::memory_order_seq_cst);
    wake_helpers(generation, 2);
  }
  // Only the tasks helpers are running are waited for: a helper that has not
  // begun finds every task taken.
  if (unfinished_.fetch_sub(mine, std::memory_order_seq_cst) != mine) {
    const auto done = [this] { return unfinished_.load(std::memory_order_seq_cst) == 0; };
    if (!spin_until(done, kSpinNs, kSpinNs, [] { return false; })) {
      std::unique_lock lock(caller_mutex_);
      caller_asleep_.store(true, std::memory_order_seq_cst);
      pass_done_.wait(lock, done);
      caller_asleep_.store(false, std::memory_order_relaxed);
    }
  }
  helper_tasks_ += tasks - mine;
  // The pass's time on one thread, as the main thread's share of it shows.
  if (mine > 0) {
    site = {call, (busy_end - start) * static_cast<std::int64_t>(tasks) / static_cast<std::int64_t>(mine)};
  }
}

void RenderPool::wake_helpers(std::uint32_t generation, unsigned count) {
  std::uint64_t cursor = wake_cursor_.load(std::memory_order_relaxed);
  unsigned woken = 0;
  while (woken < count) {
    const std::uint64_t w = claim_.load(std::memory_order_seq_cst);
    if (w >> kGenerationShift != generation || cursor >> kGenerationShift != generation) return;
    const auto i = static_cast<unsigned>(cursor & 0xFFFF'FFFF);
    // A helper woken for the last task would find it taken by the threads
    // already at work.
    if (i >=
            std::min<std::uint64_t>((w >> kAllowedShift) & kAllowedMask, wake_limit_.load(std::memory_order_relaxed)) ||
        (w & kFieldMask) + 2 > ((w >> kCountShift) & kFieldMask)) {
      return;
    }
    if (!wake_cursor_.compare_exchange_weak(cursor, cursor + 1, std::memory_order_relaxed)) continue;
    ++cursor;
    Helper& h = *helpers_[i];
    // A helper still spinning finds the pass itself.
    if (!h.asleep.load(std::memory_order_seq_cst)) continue;
    {
      const std::lock_guard lock(h.mutex);
      if (!h.asleep.load(std::memory_order_relaxed)) continue;
      h.call = true;
      h.called_for = generation;
      h.called_at = now();
    }
    h.called.notify_one();
    ++woken;
  }
}

std::size_t RenderPool::take_tasks(unsigned index) {
  std::size_t ran = 0;
  std::uint64_t w = claim_.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t task = w & kFieldMask;
    if (task >= ((w >> kCountShift) & kFieldMask)) return ran;
    if (index != kCaller && index >= ((w >> kAllowedShift) & kAllowedMask)) return ran;
    if (!claim_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // Holding a task keeps its pass open, so the main thread cannot hand the
    // next pass over (and rewrite call_ and ctx_) before this one ends.
    call_(ctx_, static_cast<std::size_t>(task));
    ++ran;
    if (index != kCaller && unfinished_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        caller_asleep_.load(std::memory_order_seq_cst)) {
      { const std::lock_guard lock(caller_mutex_); }
      pass_done_.notify_one();
    }
    // The caller takes one task at a time, to decide on helpers after each.
    if (index == kCaller) return ran;
    w = claim_.load(std::memory_order_acquire);
  }
}

void RenderPool::helper_loop(unsigned index) {
  Helper& h = *helpers_[index];
  const auto ready = [&] { return stop_.load(std::memory_order_relaxed) || open_to(index); };
  // Under a budget, or between frames, a helper spins only while the passes
  // it takes part in come within a spin of each other; where its last pass
  // came later it sleeps at once: a spin that ends in sleep anyway costs its
  // whole length.
  bool spin = true;
  std::int64_t done_at = steady_ns(), awake_from = done_at, awake_total = 0;
  h.awake.store(-awake_from, std::memory_order_relaxed);
  const auto in_frame = [this] {
    return in_frame_.load(std::memory_order_relaxed) || expecting_.load(std::memory_order_relaxed);
  };
  // Under a budget a helper spins no longer within a frame than between
  // frames: beside a load on every processor, two threads drew 1024x768
  // frames in 1.27 of one thread's time with the frame's spin and in 1.00
  // with none; the short spin keeps most of what starting at once is worth
  // there (eight threads at 1280x960: 0.64, against 0.70 with none).
  const std::int64_t frame_spin = options_.cpu_budget > 0 ? kSpinNs : kFrameSpinNs;
  for (;;) {
    std::uint32_t called_for = 0;
    bool called = false, called_for_frame = false;
    if (!(spin && spin_until(ready, kSpinNs, frame_spin, in_frame))) {
      awake_total += steady_ns() - awake_from;
      h.awake.store(awake_total, std::memory_order_relaxed);
      std::unique_lock lock(h.mutex);
      h.asleep.store(true, std::memory_order_seq_cst);
      h.called.wait(lock, [&] { return h.call || h.frame_call || ready(); });
      h.asleep.store(false, std::memory_order_relaxed);
      called_for_frame = std::exchange(h.frame_call, false);
      if (h.call) {
        h.call = false;
        called = true;
        called_for = h.called_for;
        // An average that a stray late start (the system's own hiccup) moves
        // little but a run of them soon raises.
        const std::int64_t average = wake_latency_.load(std::memory_order_relaxed);
        const std::int64_t late = std::clamp<std::int64_t>(now() - h.called_at, 0, 2 * average + kSpinNs);
        wake_latency_.store(average + (late - average) / 8, std::memory_order_relaxed);
      }
      awake_from = steady_ns();
      h.awake.store(awake_total - awake_from, std::memory_order_relaxed);
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    // Woken for a pass: wake the next sleepers in turn, so that the main
    // thread pays for two wake-ups whatever the number of helpers.
    if (called) wake_helpers(called_for, 2);
    if (called_for_frame) {
      // The first woken wakes the rest, then all wait for the frame's first
      // pass as they wait between its passes.
      if (index == 0) wake_for_frame(1, frame_helpers_.load(std::memory_order_relaxed));
      spin = true;
      done_at = steady_ns();
    }
    const std::int64_t found_at = steady_ns();
    const bool through_frame = options_.cpu_budget <= 0 && in_frame();
    if (take_tasks(index) > 0) {
      spin = through_frame || found_at - done_at < (in_frame() ? frame_spin : kSpinNs);
      done_at = steady_ns();
    } else if (called && through_frame) {
      spin = true;
    }
  }
}

std::size_t RenderPool::row_band_count(std::int64_t first, std::int64_t last) const {
  if (last < first) return 0;
  const unsigned n = threads();
  if (n <= 1) return 1;
  // rows may be close to 2^63 for a huge range: count in unsigned.
  const std::uint64_t rows = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
  const std::uint64_t wanted = std::uint64_t{n} * 4;
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(wanted, rows / kMinBandRows)));
}

std::span<const std::int64_t> RenderPool::weighted_row_band_edges(std::span<const float> work) {
  const auto rows = static_cast<std::int64_t>(work.size());
  const unsigned n = threads();
  if (n <= 1 || rows <= 1) {
    band_edges_.assign({0, rows});
  } else {
    weighted_band_edges(work, static_cast<std::size_t>(std::min<std::int64_t>(rows, n * 4)), band_edges_);
  }
  return band_edges_;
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

namespace {

std::optional<unsigned> asked_render_threads(const support::EnvLookup& lookup) {
  if (const auto set = support::env_unsigned_value(lookup, "TAVU_RENDER_THREADS"); set && *set >= 1) {
    return static_cast<unsigned>(std::min<std::uint64_t>(*set, kMaxRenderThreads));
  }
  return std::nullopt;
}

}  // namespace

unsigned render_thread_count(const support::EnvLookup& lookup, unsigned hardware_threads) {
  return asked_render_threads(lookup).value_or(std::clamp(hardware_threads, 1u, kDefaultRenderThreads));
}

double render_cpu_budget(const support::EnvLookup& lookup) {
  return asked_render_threads(lookup) ? 0.0 : kDefaultRenderCpuBudget;
}

}  // namespace tavu::view3d
