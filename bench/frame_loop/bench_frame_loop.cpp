// The whole frame of the run loop beside the same frame's work called
// without the loop, at the four render targets (software renderer on SDL's
// dummy video driver), a replay of 16 aircraft from the demo generator:
// - "loop": `FrameLoop::run_frame` of a replay run (events, replay clock,
//   sounds, prediction, draw, title, diagnostics gathering, present);
// - "work": the same recording and view driven by hand: the replay clock
//   step (apply), `draw_game_frame`, present;
// - "present": one streaming texture of the target's size updated, copied
//   and presented.
// The three run in turn within each iteration, timed on this thread's CPU
// clock, so all see the same load on a shared machine. The renderer's
// helper threads draw on other CPUs, so the loop is also timed on the wall
// clock ("wall_mean_ms", "wall_p99_ms"), the figure to read when
// TAVU_RENDER_THREADS is not 1. The second argument is the camera: 0 chase,
// 2 cockpit. "ratio" is the
// loop's mean over the work's mean, "present_ratio" the loop's over the
// present-only frame; mean and p99 are also given as shares of the 60 Hz
// period (16.667 ms).
//
// BM_FrameCpu runs the loop's frames alone, each followed by a rest of 1 ms
// as a paced frame has (the renderer's helpers go to sleep in it), and gives
// what the frames cost the machine beside how long they take: "cpu_ms", the
// process's user and system time (every thread's) over the frames and their
// rests per frame, beside "wall_ms" (median), "wall_mean_ms" and
// "wall_p99_ms" of each frame without its rest. "cpu_per_wall" is their
// quotient (about 1 for one thread), "shared_passes" the renderer's passes
// per frame handed to helpers, "trial_frames" the share of frames drawn
// with another number of helpers to compare, "changes" how often the
// number changed, "helper_budget" the helpers its passes may use at the
// end, and "helper_awake_ms" the helpers' time awake per frame (spinning
// included). The frames counted are TAVU_BENCH_FRAMES (default 300) after
// 120 unmeasured ones (two seconds of play, in which the pool makes its
// first comparisons); the threads come from TAVU_RENDER_THREADS.
//
// BM_FramePair draws the same frames as BM_FrameCpu on two loops in one
// process, one on the main thread alone and one with the process's threads,
// taking turns frame by frame (one, threads, threads, one, ...), each frame
// followed by the same rest. On a busy machine one thread's frame time moves
// by up to a fifth from process to process (which processor the main thread
// shares, and with what), so two processes compared are as often apart by
// that as by what the threads do; frames taken in turns see the same
// machine. "wall_over_one" is the quotient of the two loops' median frame
// times, "wall_mean_over_one" that of their means (a pool whose frames now
// and then wait long for a helper shows there), beside each loop's figures.
// It is the figure for a busy machine. Beside a load on every processor a
// frame at 1024x768 takes one of two times, about 3.7 or 7.5 ms on the
// machine we measure on (whether the main thread has a processor to itself
// or waits for one), frame by frame and in stretches of many frames; where
// about half of the frames take each, the two loops' medians can fall on
// different levels, and a round has read 0.52 or 1.89 with its mean
// quotient within a tenth of 1: read the two together. On an idle machine
// the helpers sleep through the other loop's frames, and some machines (the
// 8-core virtual machine we measure on) wake processors that stood idle
// that long slowly for dozens of frames: eight threads drew 1920x1440 in
// 0.6 of one thread's time there in turns, 0.42 in runs of 100 frames,
// 0.36-0.44 in a process of their own; BM_FrameCpu gives the idle figures.
// scripts/bench-frame-cpu runs the matrix (--paired: the pairs).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "assets/bundle_source.h"
#include "client/hud/game_frame.h"
#include "client/replay/demo/demo_recording.h"
#include "client/replay/replay_load.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_seek.h"
#include "client/replay/replay_status.h"
#include "client/shell/frame_loop.h"
#include "support/os_cpus.h"
#include "client/ui2d/screen.h"
#include "client/state/view_scene.h"
#include "client/view3d/frame/view_frame.h"

namespace {

namespace fs = std::filesystem;
using namespace tavu;

constexpr std::uint32_t kAircraft = 16;
constexpr std::uint32_t kSeconds = 40;  // longer than the frames run, so playback never stops
constexpr std::chrono::nanoseconds kPeriod{16'666'667};
constexpr double kPeriodMs = 16.667;

struct Target {
  int width, height;
};
constexpr std::array<Target, 4> kTargets{{{640, 480}, {1024, 768}, {1280, 960}, {1920, 1440}}};

support::EnvLookup no_env() {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// The view reads its switches from no environment, but its start-up
// settings (the threads: TAVU_RENDER_THREADS) from the process's.
view3d::ViewStartupSettings bench_view_startup() {
  return view3d::read_view_startup_settings(support::process_env(), support::os::usable_cpu_count());
}

struct Recording {
  fs::path dir;
  assets::AssetBundleSource source = assets::embedded_release_bundle_source();
  replay::ReplaySession session;
  ~Recording() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const Recording& recording() {
  static std::unique_ptr<Recording> slot;
  if (slot) return *slot;
  slot = std::make_unique<Recording>();
  std::string pattern = (fs::temp_directory_path() / "tavu_bench_frame_loop_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  slot->dir = pattern;
  if (!replay::demo::write_demo_recording(slot->dir / "bundle", {.seconds = kSeconds, .aircraft = kAircraft}))
    std::abort();
  auto s = replay::load_replay_session(slot->dir / "bundle" / "manifest.json", slot->source, {.env = no_env()});
  if (!s) std::abort();
  slot->session = std::move(*s);
  return *slot;
}

const client_assets::ClientAssetSet& assets() {
  static const auto loaded = client_assets::load_client_assets(assets::embedded_release_bundle_source());
  if (!loaded) std::abort();
  return *loaded;
}

// This thread's CPU time: the machine is shared, and time spent switched
// out would land on whichever side happened to be running.
std::int64_t cpu_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
double ms_since(std::int64_t t) { return static_cast<double>(cpu_now() - t) / 1e6; }
double wall_ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The whole process's CPU time, user and system, every thread's.
double process_cpu_ms() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// The loop's clock: a steady 60 Hz, never sleeping (the loop is not paced here).
class SteppedClock final : public shell::LoopClock {
 public:
  std::chrono::nanoseconds now() override { return t; }
  void sleep_for(std::chrono::nanoseconds d) override { t += d; }
  std::chrono::nanoseconds t{std::chrono::seconds(10)};
};

// One SDL window with a software renderer at a render target's logical size.
struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  explicit Screen(Target t) {
    window = SDL_CreateWindow("bench", 0, 0, t.width, t.height, SDL_WINDOW_HIDDEN);
    if (window == nullptr) std::abort();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) std::abort();
    SDL_RenderSetLogicalSize(renderer, t.width, t.height);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  }
  ~Screen() {
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
  }
};

// A replay run's frame loop on its own session, state and view.
struct LoopSide {
  Screen screen;
  ui2d::SdlCanvas canvas{screen.renderer};
  shell::ShellView3d view3d;
  hud::MapRasterCache map_cache;
  input::InputDevices devices;
  input::FlightControlState controls;
  state::ClientState state = state::new_client_session_state("bench", "embedded_release", "<bench>");
  state::StateServices services;
  audio::AudioOutput audio = audio::AudioOutput::disabled("bench");
  replay::ReplaySession session = recording().session;
  SteppedClock clock;
  std::optional<shell::FrameLoop> loop;

  LoopSide(Target t, std::uint8_t camera, ui2d::Screen layout,
           const view3d::ViewStartupSettings& startup = bench_view_startup())
      : screen(t), view3d{canvas, assets(), no_env(), startup} {
    services.env = no_env();
    (void)replay::seek_replay_to_start(session, state, services);
    view3d.reset_camera_state(camera);
    loop.emplace(shell::FrameLoopParts{.clock = clock,
                                       .pace = false,
                                       .window = screen.window,
                                       .screen = layout,
                                       .canvas = canvas,
                                       .devices = devices,
                                       .controls = controls,
                                       .state = state,
                                       .services = services,
                                       .assets = assets(),
                                       .audio = audio,
                                       .map_cache = map_cache,
                                       .view3d = view3d,
                                       .network = std::nullopt,
                                       .replay_run = true,
                                       .replay = &session,
                                       .start_view = {.map_open = false, .camera = camera},
                                       .immediate_map = false,
                                       .tuning = {},
                                       .env = no_env(),
                                       .after_frame = {}},
                 clock.now());
  }
  void frame() {
    clock.t += kPeriod;
    if (!loop->run_frame()) std::abort();
  }
};

view3d::ViewServices lent(view3d::RenderPool& pool) {
  view3d::ViewServices services;
  services.pool = &pool;
  return services;
}

// The same frame's work without the loop: apply, draw, present. It draws
// with the loop's threads, as one client has one set.
struct WorkSide {
  Screen screen;
  ui2d::SdlCanvas canvas{screen.renderer};
  shell::ShellView3d view3d;
  hud::MapRasterCache map_cache;
  input::FlightControlState controls;
  state::ClientState state = state::new_client_session_state("bench", "embedded_release", "<bench>");
  state::StateServices services;
  replay::ReplaySession session = recording().session;

  std::uint8_t camera;
  ui2d::Screen layout;

  WorkSide(Target t, std::uint8_t camera_kind, ui2d::Screen screen_layout, view3d::RenderPool& pool)
      : screen(t),
        view3d(canvas, assets(), no_env(), bench_view_startup(), nullptr, lent(pool)),
        camera(camera_kind),
        layout(screen_layout) {
    services.env = no_env();
    (void)replay::seek_replay_to_start(session, state, services);
    view3d.reset_camera_state(camera);
  }
  void frame() {
    const auto* world = assets().world ? &assets().world->canonical_world : nullptr;
    benchmark::DoNotOptimize(replay::advance_replay_playback(session, kPeriod, state, services, world));
    hud::GameFrameInputs in(state, controls);
    in.screen = layout;
    in.assets_flag = assets().has_cockpit_glyph_sheets();
    in.content_label = assets().bundle_id;
    in.world = view3d::frame_world(state::build_view_scene(state, world, false), assets());
    in.view = hud::FrameViewState{camera, 6, kPeriod};
    in.now = std::chrono::steady_clock::now();
    const auto status = replay::replay_status_view<hud::ReplayStatusView>(replay::replay_playback_status(session));
    in.replay = &status;
    hud::GameFrameSeams seams;
    seams.view3d = &view3d;
    seams.env = no_env();
    if (!hud::draw_game_frame(canvas, map_cache, in, seams)) std::abort();
    SDL_RenderPresent(screen.renderer);
  }
};

// One streaming texture of the target's size updated, copied and presented.
struct PresentSide {
  Screen screen;
  SDL_Texture* texture = nullptr;
  std::vector<std::uint32_t> pixels;
  int width;
  explicit PresentSide(Target t) : screen(t), width(t.width) {
    texture =
        SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, t.width, t.height);
    if (texture == nullptr) std::abort();
    pixels.assign(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height), 0xff336699u);
  }
  ~PresentSide() { SDL_DestroyTexture(texture); }
  void frame() {
    ++pixels[0];
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    SDL_RenderCopy(screen.renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(screen.renderer);
  }
};

struct SdlVideo {
  SdlVideo() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) std::abort();
  }
};

std::string case_label(Target target, std::uint8_t camera) {
  return fmt::format("{}x{}, {}, {} aircraft, replay", target.width, target.height,
                     camera == shell::kCameraPov ? "cockpit" : "chase", kAircraft);
}

void BM_FrameLoop(benchmark::State& st) {
  static SdlVideo video;
  const auto preset = static_cast<std::uint8_t>(st.range(0));
  const Target target = kTargets[preset];
  const auto camera = static_cast<std::uint8_t>(st.range(1));
  const ui2d::Screen layout(preset);
  LoopSide loop(target, camera, layout);
  WorkSide work(target, camera, layout, loop.view3d.pool());
  PresentSide present(target);
  std::vector<double> ours, theirs, bare, wall;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    auto t = cpu_now();
    loop.frame();
    ours.push_back(ms_since(t));
    wall.push_back(wall_ms_since(start));
    t = cpu_now();
    work.frame();
    theirs.push_back(ms_since(t));
    t = cpu_now();
    present.frame();
    bare.push_back(ms_since(t));
  }
  const double m = mean(ours), w = mean(theirs), b = mean(bare);
  st.counters["ratio"] = w > 0 ? m / w : 0.0;
  st.counters["present_ratio"] = b > 0 ? m / b : 0.0;
  st.counters["mean_ms"] = m;
  st.counters["p99_ms"] = percentile(ours, 0.99);
  st.counters["mean_share"] = m / kPeriodMs;
  st.counters["p99_share"] = percentile(ours, 0.99) / kPeriodMs;
  st.counters["work_mean_ms"] = w;
  st.counters["work_p99_ms"] = percentile(theirs, 0.99);
  st.counters["present_mean_ms"] = b;
  st.counters["wall_mean_ms"] = mean(wall);
  st.counters["wall_p99_ms"] = percentile(wall, 0.99);
  st.counters["threads"] = loop.view3d.pool().size();
  st.SetLabel(case_label(target, camera));
}
BENCHMARK(BM_FrameLoop)
    ->ArgsProduct({{0, 1, 2, 3}, {shell::kCameraChase, shell::kCameraPov}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);

constexpr int kWarmFrames = 120;
constexpr std::chrono::milliseconds kRest{1};

int measured_frames() {
  const char* v = std::getenv("TAVU_BENCH_FRAMES");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 300;
}

void BM_FrameCpu(benchmark::State& st) {
  static SdlVideo video;
  const auto preset = static_cast<std::uint8_t>(st.range(0));
  const Target target = kTargets[preset];
  const auto camera = static_cast<std::uint8_t>(st.range(1));
  LoopSide loop(target, camera, ui2d::Screen(preset));
  for (int i = 0; i < kWarmFrames; ++i) {
    loop.frame();
    std::this_thread::sleep_for(kRest);
  }
  const view3d::RenderPoolFigures before = loop.view3d.pool().figures();
  std::vector<double> wall;
  const double cpu_start = process_cpu_ms();
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    loop.frame();
    wall.push_back(wall_ms_since(start));
    std::this_thread::sleep_for(kRest);
  }
  const double cpu = (process_cpu_ms() - cpu_start) / static_cast<double>(std::max<std::size_t>(wall.size(), 1));
  const view3d::RenderPoolFigures after = loop.view3d.pool().figures();
  const auto per_frame = [&](std::uint64_t a, std::uint64_t b) {
    return static_cast<double>(b - a) / static_cast<double>(std::max<std::size_t>(wall.size(), 1));
  };
  st.counters["wall_ms"] = percentile(wall, 0.5);
  st.counters["wall_mean_ms"] = mean(wall);
  st.counters["wall_p99_ms"] = percentile(wall, 0.99);
  st.counters["cpu_ms"] = cpu;
  st.counters["cpu_per_wall"] = mean(wall) > 0 ? cpu / mean(wall) : 0.0;
  st.counters["passes"] = per_frame(before.passes, after.passes);
  st.counters["shared_passes"] = per_frame(before.shared_passes, after.shared_passes);
  st.counters["trial_frames"] = per_frame(before.trial_frames, after.trial_frames);
  st.counters["changes"] = static_cast<double>(after.changes - before.changes);
  st.counters["helper_tasks"] = per_frame(before.helper_tasks, after.helper_tasks);
  st.counters["helper_budget"] = after.helper_budget;
  st.counters["helper_awake_ms"] = static_cast<double>(after.helpers_awake_ns - before.helpers_awake_ns) / 1e6 /
                                   static_cast<double>(std::max<std::size_t>(wall.size(), 1));
  st.counters["threads"] = loop.view3d.pool().size();
  st.SetLabel(case_label(target, camera));
}
BENCHMARK(BM_FrameCpu)
    ->ArgsProduct({{0, 1, 2, 3}, {shell::kCameraChase, shell::kCameraPov}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(measured_frames());

// The process's view settings with every frame drawn on the main thread.
view3d::ViewStartupSettings one_thread_startup() {
  view3d::ViewStartupSettings s = bench_view_startup();
  s.render_threads = 1;
  s.render_cpu_budget = 0;
  return s;
}

void BM_FramePair(benchmark::State& st) {
  static SdlVideo video;
  const auto preset = static_cast<std::uint8_t>(st.range(0));
  const Target target = kTargets[preset];
  const auto camera = static_cast<std::uint8_t>(st.range(1));
  // The loops lie in memory in the order they are built; in one set of runs
  // beside stress-ng, with the same code on both, the one built second drew
  // a few tenths of a per cent sooner. TAVU_BENCH_PAIR_ORDER=pool-first
  // builds the pool's first, and the script takes the two orders in turn by
  // round, so that such a lean falls on neither.
  const char* order = std::getenv("TAVU_BENCH_PAIR_ORDER");
  const bool pool_first = order != nullptr && std::string_view(order) == "pool-first";
  std::optional<LoopSide> one_loop, pool_loop;
  if (pool_first) pool_loop.emplace(target, camera, ui2d::Screen(preset));
  one_loop.emplace(target, camera, ui2d::Screen(preset), one_thread_startup());
  if (!pool_first) pool_loop.emplace(target, camera, ui2d::Screen(preset));
  const std::array<LoopSide*, 2> sides{&*one_loop, &*pool_loop};
  const auto frame = [&](std::size_t side) {
    const auto start = std::chrono::steady_clock::now();
    sides[side]->frame();
    const double ms = wall_ms_since(start);
    std::this_thread::sleep_for(kRest);
    return ms;
  };
  for (int i = 0; i < kWarmFrames; ++i) {
    frame(0);
    frame(1);
  }
  const view3d::RenderPoolFigures before = sides[1]->view3d.pool().figures();
  std::array<std::vector<double>, 2> wall;
  std::size_t turn = 0;
  for (auto _ : st) {
    const std::size_t first = turn++ % 2;
    wall[first].push_back(frame(first));
    wall[1 - first].push_back(frame(1 - first));
  }
  const view3d::RenderPoolFigures after = sides[1]->view3d.pool().figures();
  const double one = percentile(wall[0], 0.5), one_mean = mean(wall[0]);
  const double pooled = percentile(wall[1], 0.5), pooled_mean = mean(wall[1]);
  st.counters["one_wall_ms"] = one;
  st.counters["one_wall_mean_ms"] = one_mean;
  st.counters["wall_ms"] = pooled;
  st.counters["wall_mean_ms"] = pooled_mean;
  st.counters["wall_over_one"] = one > 0 ? pooled / one : 0.0;
  st.counters["wall_mean_over_one"] = one_mean > 0 ? pooled_mean / one_mean : 0.0;
  st.counters["trial_frames"] = static_cast<double>(after.trial_frames - before.trial_frames) /
                                static_cast<double>(std::max<std::size_t>(wall[1].size(), 1));
  st.counters["helper_budget"] = after.helper_budget;
  st.counters["threads"] = sides[1]->view3d.pool().size();
  st.counters["pool_built_first"] = pool_first ? 1 : 0;
  st.SetLabel(case_label(target, camera) + fmt::format(", one thread beside {}", sides[1]->view3d.pool().size()));
}
BENCHMARK(BM_FramePair)
    ->ArgsProduct({{0, 1, 2, 3}, {shell::kCameraChase, shell::kCameraPov}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(measured_frames());

}  // namespace
