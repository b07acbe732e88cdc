// Replay playback beside a reference that applies the same recorded frames
// straight through the session state's dispatcher, with no clock and no seek
// logic, timed in pairs within each iteration (thread CPU time) so both see
// the same load:
// - the per-frame clock at 1x and 4x (60 Hz frames), in µs per frame, against
//   applying the one or four frames such a frame passes;
// - stepping to random targets (a seek), at keyframe spacings of 600 and
//   3600 ticks, against applying the same keyframe and frames.
// "ratio" is ours over the reference (mean), "p50_ratio" the same of the
// medians; p50 and p99 are ours. The clock also flies the weapon visuals
// tick by tick, which the reference does not: while a burst's rounds are in
// the air (120 ticks after each) a clock step costs more than its frames.
// Recordings come from the demo generator (two minutes at 60 Hz) with 8 or 32
// aircraft, loaded by the real loader.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <variant>

#include <fmt/format.h>

#include "assets/bundle_source.h"
#include "client/replay/demo/demo_recording.h"
#include "client/replay/replay_load.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_seek.h"
#include "client/state/update_apply.h"

namespace {

namespace fs = std::filesystem;
using namespace tavu;
using namespace tavu::replay;

constexpr std::uint32_t kSeconds = 120;
constexpr std::chrono::nanoseconds kFrame60{16'666'667};

struct Recording {
  fs::path dir;
  ReplaySession session;
  // The frames as the dispatcher takes them, for the reference.
  std::vector<protocol::UpdateDownlinkFrame> updates;
  ~Recording() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

protocol::UpdateDownlinkFrame as_update(const ReplayFrame& f) {
  if (const auto* k = std::get_if<ReplayKeyframe>(&f)) return k->snapshot;
  if (const auto* d = std::get_if<ReplayDelta>(&f)) return d->update;
  const auto& e = std::get<ReplayEventFrame>(f);
  protocol::SessionReplicatedUpdate u;
  u.session_id = e.session_id;
  u.tick = e.tick;
  u.events = e.events;
  return u;
}

const Recording& recording(std::uint32_t aircraft, std::uint32_t spacing) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<Recording>> cache;
  auto& slot = cache[{aircraft, spacing}];
  if (slot) return *slot;
  slot = std::make_unique<Recording>();
  std::string pattern = (fs::temp_directory_path() / "tavu_bench_playback_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  slot->dir = pattern;
  demo::DemoOptions options;
  options.seconds = kSeconds;
  options.aircraft = aircraft;
  options.ticks_per_chunk = spacing;
  if (!demo::write_demo_recording(slot->dir / "bundle", options)) std::abort();
  ReplayLoadOptions load;
  load.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto s = load_replay_session(slot->dir / "bundle" / "manifest.json", assets::embedded_release_bundle_source(), load);
  if (!s) std::abort();
  slot->session = std::move(*s);
  for (const ReplayFrameEntry& e : slot->session.frames) slot->updates.push_back(as_update(e.frame));
  return *slot;
}

state::ClientState fresh_state() { return state::new_client_session_state("bench", "local_default", "/tmp/bench"); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// This thread's CPU time: the machine is shared, and time spent switched
// out would land on whichever side happened to be running.
struct Clock {
  using time_point = std::int64_t;
  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
  }
};

double ms_since(Clock::time_point t) { return static_cast<double>(Clock::now() - t) / 1e6; }

void report(benchmark::State& st, const std::vector<double>& ours, const std::vector<double>& reference,
            double unit_scale, const char* unit) {
  double a = 0, b = 0;
  for (double v : ours) a += v;
  for (double v : reference) b += v;
  const auto n = static_cast<double>(std::max<std::size_t>(ours.size(), 1));
  st.counters[fmt::format("mean_{}", unit)] = a / n * unit_scale;
  st.counters[fmt::format("ref_mean_{}", unit)] = b / n * unit_scale;
  st.counters["ratio"] = b > 0 ? a / b : 0.0;
  const double ref_p50 = percentile(reference, 0.50);
  st.counters["p50_ratio"] = ref_p50 > 0 ? percentile(ours, 0.50) / ref_p50 : 0.0;
  st.counters[fmt::format("p50_{}", unit)] = percentile(ours, 0.50) * unit_scale;
  st.counters[fmt::format("p99_{}", unit)] = percentile(ours, 0.99) * unit_scale;
  st.counters[fmt::format("ref_p99_{}", unit)] = percentile(reference, 0.99) * unit_scale;
}

// ---- the per-frame clock -------------------------------------------------

// Each iteration: one 60 Hz clock step, then the reference applies the same
// frames (copied, through the dispatcher) to its own state. Timed in pairs
// so both see the same load on the machine.
void BM_PlaybackFrame(benchmark::State& st) {
  const auto aircraft = static_cast<std::uint32_t>(st.range(0));
  const auto speed = static_cast<std::uint64_t>(st.range(1));
  const Recording& rec = recording(aircraft, 600);
  ReplaySession session = rec.session;
  state::ClientState state = fresh_state();
  state::StateServices services;
  state::ClientState reference = fresh_state();
  state::StateServices reference_services;
  seek_replay_to_start(session, state, services);
  for (std::size_t i = 0; i < session.cursor; ++i)
    state::apply_downlink_frame(reference, reference_services, rec.updates[i]);
  session.speed_index = speed;
  std::vector<double> ours, theirs;
  ours.reserve(1 << 16);
  theirs.reserve(1 << 16);
  std::size_t frames = 0;
  for (auto _ : st) {
    if (!session.playing) {
      restart_replay(session, state, services);
      for (std::size_t i = 0; i < session.cursor; ++i)
        state::apply_downlink_frame(reference, reference_services, rec.updates[i]);
    }
    const std::size_t from = session.cursor;
    auto t = Clock::now();
    const ReplayAdvance a = advance_replay_playback(session, kFrame60, state, services, nullptr);
    ours.push_back(ms_since(t));
    frames += a.reports.size();
    t = Clock::now();
    for (std::size_t i = from; i < session.cursor; ++i) {
      benchmark::DoNotOptimize(state::apply_downlink_frame(reference, reference_services, rec.updates[i]));
    }
    theirs.push_back(ms_since(t));
  }
  report(st, ours, theirs, 1000.0, "us");
  st.counters["applied_per_frame"] = static_cast<double>(frames) / static_cast<double>(st.iterations());
  st.SetLabel(fmt::format("{} aircraft, {}", aircraft, REPLAY_SPEEDS[speed].label));
}
BENCHMARK(BM_PlaybackFrame)->ArgsProduct({{8, 32}, {2, 4}})->Unit(benchmark::kMicrosecond)->Iterations(7000);

// ---- seeking ---------------------------------------------------------------

// Each iteration: a step to a random target, then the reference applies the
// keyframe at or before it and the frames up to it to its own state.
void BM_SeekStep(benchmark::State& st) {
  const auto aircraft = static_cast<std::uint32_t>(st.range(0));
  const auto spacing = static_cast<std::uint32_t>(st.range(1));
  const Recording& rec = recording(aircraft, spacing);
  ReplaySession session = rec.session;
  state::ClientState state = fresh_state();
  state::StateServices services;
  state::ClientState reference = fresh_state();
  state::StateServices reference_services;
  seek_replay_to_start(session, state, services);
  const auto& frames = rec.session.frames;
  const ReplayRange range = replay_playback_range(session);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::uint32_t> pick(range.first, range.last);
  std::vector<double> ours, theirs;
  for (auto _ : st) {
    const std::uint32_t target = pick(rng);
    auto t = Clock::now();
    benchmark::DoNotOptimize(step_replay_ticks(
        session, static_cast<std::int32_t>(target) - static_cast<std::int32_t>(session.tick), state, services));
    ours.push_back(ms_since(t));
    t = Clock::now();
    const auto end = static_cast<std::size_t>(
        std::upper_bound(frames.begin(), frames.end(), target,
                         [](std::uint32_t x, const ReplayFrameEntry& e) { return x < replay_frame_tick(e.frame); }) -
        frames.begin());
    std::size_t k = end;
    while (k > 0 && frames[k - 1].frame.kind() != ReplayFrameKind::Keyframe) --k;
    k = k > 0 ? k - 1 : 0;
    for (std::size_t j = k; j < end; ++j) {
      benchmark::DoNotOptimize(state::apply_downlink_frame(reference, reference_services, rec.updates[j]));
    }
    theirs.push_back(ms_since(t));
  }
  report(st, ours, theirs, 1.0, "ms");
  st.SetLabel(fmt::format("{} aircraft, keyframe every {} ticks", aircraft, spacing));
}
BENCHMARK(BM_SeekStep)->ArgsProduct({{8, 32}, {600, 3600}})->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
