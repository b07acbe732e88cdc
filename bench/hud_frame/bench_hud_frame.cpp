// The game frame's overlays and the tactical map's terrain raster.
//
// Compose: a busy flight frame and a ready-room frame (map closed, 3D view
// stubbed) on SDL's software renderer at presets 0 and 3; `Reference`
// replays the same frame's recorded calls straight through the SDL canvas,
// so the difference is the composer's own work. Target: at most 1.25x.
//
// Raster: the terrain fill of one map frame on the built-in world at
// presets 0 and 3; `Reference` runs one terrain query per pixel. Target: at
// most 0.25x. `RasterMissFrame` is a whole cache-miss map frame at each preset
// (fill, upload, copy and overlays) against the 16.7 ms frame. Both share
// their rows out over the renderer's pool (TAVU_RENDER_THREADS).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "assets/bundle_source.h"
#include "assets/world_loader.h"
#include "client/hud/game_frame.h"
#include "client/hud/tactical_map.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "client/view3d/frame/view_frame.h"
#include "client/view3d/raster/render_pool.h"
#include "support/env.h"
#include "support/os_cpus.h"
#include "tests/hud/frame_scenes.h"

namespace {

using namespace tavu;

struct Scene {
  explicit Scene(bool ready_room) : state(state::new_client_session_state("ace", "local_default", "/tmp/bench")) {
    hud::scenes::fill_busy_session(state, ready_room);
    controls.view_banner_hidden = false;
    seams.env = [](std::string_view) { return std::optional<std::string>(); };
  }
  hud::GameFrameInputs inputs() {
    hud::GameFrameInputs in{state, controls};
    in.assets_flag = true;
    in.content_label = "builtin";
    in.map_zoom = 2;
    in.notice = "autopilot level";
    in.replay = &replay;
    return in;
  }
  state::ClientState state;
  input::FlightControlState controls;
  hud::ReplayStatusView replay = hud::scenes::scene_replay_status();
  hud::GameFrameSeams seams;
  hud::MapRasterCache cache;
};

void compose(benchmark::State& bench, bool ready_room) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  Scene scene(ready_room);
  auto in = scene.inputs();
  in.screen = screen;
  std::size_t calls = 0;
  for (auto _ : bench) {
    auto report = hud::draw_game_frame(target->canvas(), scene.cache, in, scene.seams);
    benchmark::DoNotOptimize(report);
  }
  ui2d::RecordingCanvas count;
  (void)hud::draw_game_frame(count, scene.cache, in, scene.seams);
  calls = count.call_count();
  bench.counters["calls_per_frame"] = static_cast<double>(calls);
  bench.counters["fills_per_frame"] = static_cast<double>(count.count(ui2d::CanvasCallKind::FillRect));
}

void compose_reference(benchmark::State& bench, bool ready_room) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  Scene scene(ready_room);
  ui2d::RecordingCanvas recording;
  auto in = scene.inputs();
  in.screen = screen;
  (void)hud::draw_game_frame(recording, scene.cache, in, scene.seams);
  for (auto _ : bench) {
    auto r = recording.replay_onto(target->canvas());
    benchmark::DoNotOptimize(r);
  }
  bench.counters["calls_per_frame"] = static_cast<double>(recording.call_count());
}

void BM_ComposeFlight(benchmark::State& s) { compose(s, false); }
void BM_ComposeFlightReference(benchmark::State& s) { compose_reference(s, false); }
void BM_ComposeReadyRoom(benchmark::State& s) { compose(s, true); }
void BM_ComposeReadyRoomReference(benchmark::State& s) { compose_reference(s, true); }
BENCHMARK(BM_ComposeFlight)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeFlightReference)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeReadyRoom)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeReadyRoomReference)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

const assets::CanonicalWorld& builtin_world() {
  static const assets::CanonicalWorld world = [] {
    auto loaded = assets::load_canonical_world(assets::embedded_release_bundle_source());
    if (!loaded || !*loaded) std::abort();
    return std::move(**loaded);
  }();
  return world;
}

hud::MapView raster_view(std::uint8_t preset) {
  const ui2d::Screen screen(preset);
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/tmp/bench");
  s.session.world.terrain_bounds_min_mm = {-48'000'000, -36'000'000};
  s.session.world.terrain_bounds_max_mm = {48'000'000, 36'000'000};
  return hud::compute_map_view(s, 2, {0, 0, screen.width(), screen.height()});
}

// The benchmark's own threads, as many as a view would draw with
// (TAVU_RENDER_THREADS, else the processors, at most 8).
view3d::RenderPool& bench_pool() {
  static view3d::RenderPool pool(view3d::render_thread_count(support::process_env(), support::os::usable_cpu_count()));
  return pool;
}

template <bool Reference>
void raster(benchmark::State& bench) {
  const auto& world = builtin_world();
  const hud::MapView view = raster_view(static_cast<std::uint8_t>(bench.range(0)));
  const auto table = hud::build_terrain_colour_table(world.palette);
  std::vector<std::uint32_t> pixels(std::size_t(view.rect.w) * view.rect.h);
  const ui2d::RowBands bands = view3d::canvas_row_bands(bench_pool());
  for (auto _ : bench) {
    if constexpr (Reference) {
      hud::fill_terrain_raster_per_pixel(world, view, table, pixels);
    } else {
      hud::fill_terrain_raster(world, view, table, pixels, bands);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  bench.counters["pixels"] = static_cast<double>(pixels.size());
  bench.counters["threads"] = Reference ? 1 : bench_pool().size();
}

void BM_RasterFill(benchmark::State& s) { raster<false>(s); }
void BM_RasterFillReference(benchmark::State& s) { raster<true>(s); }
BENCHMARK(BM_RasterFill)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterFillReference)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// A whole map frame that misses the cache every time: the own aircraft
// moves a little each frame, as in flight.
void BM_RasterMissFrame(benchmark::State& bench) {
  const auto& world = builtin_world();
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/tmp/bench");
  hud::scenes::fill_busy_session(s, false);
  s.session.world.world_id = world.definition.world_id;
  auto& own = s.fleet.aircraft.find(std::string("own"))->second;
  hud::MapRasterCache cache;
  const hud::MonotonicClock clock = hud::steady_monotonic_clock();
  const SDL_Rect rect{0, 0, screen.width(), screen.height()};
  // As in the shell: the fill and the canvas's upload and copy share the pool.
  const ui2d::RowBands bands = view3d::canvas_row_bands(bench_pool());
  target->canvas().set_row_bands(bands);
  double fill_ms = 0, upload_ms = 0;
  for (auto _ : bench) {
    own.position.x += 1000;
    auto t = hud::draw_tactical_map(target->canvas(), screen, cache, s, &world, 2, false, rect, clock, bands);
    if (!t || t->terrain_cache_misses != 1) {
      bench.SkipWithError("expected a cache miss");
      break;
    }
    fill_ms += t->terrain_raster.nanos / 1e6;
    upload_ms += t->texture_upload.nanos / 1e6;
  }
  hud::reset_cached_textures(cache, target->canvas());
  target->canvas().set_row_bands({});
  const double n = static_cast<double>(bench.iterations());
  bench.counters["fill_ms"] = n > 0 ? fill_ms / n : 0;
  bench.counters["upload_copy_ms"] = n > 0 ? upload_ms / n : 0;
  bench.counters["threads"] = bench_pool().size();
}
BENCHMARK(BM_RasterMissFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
