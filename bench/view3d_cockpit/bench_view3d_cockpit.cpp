// One cockpit frame as the driver draws it after the 3D layers (the forward
// overlay copied over the view, both glow passes, the fully powered panel)
// through SDL's software renderer at 640x480 and 1920x1440, with the
// texture cache warm; the same frame as the program's canvas draws it on a
// software surface (straight into the surface where SDL would draw the same
// pixels, the full-view copies in row bands on a pool of 1 and of 4
// threads); the panel alone on the recording canvas (the cost of the
// drawing code without pixels); and the one-time computation of both glow
// textures of the built-in forward overlay.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "bench/view3d_common/view3d_bench.h"
#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/view3d/cockpit/cockpit_overlay_textures.h"
#include "client/view3d/cockpit/instrument_panel.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/recording_canvas.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;

const client_assets::OverlayBitmap& forward_overlay() {
  const auto* aircraft = client_assets::find_aircraft_assets(tavu::bench::builtin_assets(), "aircraft/type_a");
  if (aircraft == nullptr || !aircraft->overlay_forward) std::abort();
  return *aircraft->overlay_forward;
}

// The own aircraft of the powered scene.
const protocol::AircraftSnapshot& own_aircraft() {
  static const protocol::AircraftSnapshot own = [] {
    protocol::AircraftSnapshot a;
    a.aircraft_id = "own";
    a.is_spawned = true;
    a.attitude.yaw = 30000;
    a.linear_velocity = {60000, 20000, 0};
    a.height_above_ground_mm = 450000;
    a.fuel_remaining_milli = 72000;
    a.primary_ammo_remaining = 480;
    a.bombs_remaining = 3;
    return a;
  }();
  return own;
}

// The own aircraft flying, its ignition on for 300 ticks.
scene::ViewScene powered_scene() {
  const protocol::AircraftSnapshot& own = own_aircraft();
  scene::ViewScene s;
  s.aircraft.push_back({own.aircraft_id, &own, &own, {}, std::nullopt, std::nullopt, true});
  s.local_aircraft_id = own.aircraft_id;
  s.own = s.own_record = s.viewed = &own;
  s.ignition_on_since_tick = 100;
  s.tick = 400;
  return s;
}

// Draws the cockpit frame at `width` x 3/4 `width` through SDL, or through
// the canvas's direct path with row bands on `pool` when one is given.
void cockpit_frames(benchmark::State& bench, RenderPool* pool) {
  const int width = static_cast<int>(bench.range(0)), height = width * 3 / 4;
  const tavu::bench::SdlSurface target(width, height);
  {
    ui2d::SdlCanvas canvas(target.renderer);
    if (pool != nullptr) {
      canvas.set_target_surface(target.surface);
      canvas.set_row_bands(canvas_row_bands(*pool));
    }
    OverlayTextureCache cache = new_overlay_texture_cache(canvas);
    const scene::ViewScene scene = powered_scene();
    const ViewportRect view{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const ReactionPoint muzzle{248 * width / 640, 279 * height / 480, 0};
    const auto& sheets = *tavu::bench::builtin_assets().cockpit_glyph_sheets;
    for (auto _ : bench) {
      auto ok = forward_overlay_texture(cache, canvas, view, forward_overlay());
      if (ok) ok = cockpit_reaction_texture(cache, canvas, view, forward_overlay(), muzzle, 255);
      if (ok) ok = draw_instrument_panel(canvas, view, scene, sheets, 0);
      if (!ok) bench.SkipWithError(ok.error().c_str());
    }
  }
}

void BM_CockpitFrameSdl(benchmark::State& bench) { cockpit_frames(bench, nullptr); }

// Second argument: the pool's threads.
void BM_CockpitFrameDirect(benchmark::State& bench) {
  RenderPool pool(static_cast<unsigned>(bench.range(1)));
  cockpit_frames(bench, &pool);
}

void BM_InstrumentPanelRecorded(benchmark::State& bench) {
  const scene::ViewScene scene = powered_scene();
  const auto& sheets = *tavu::bench::builtin_assets().cockpit_glyph_sheets;
  ui2d::RecordingCanvas canvas;
  canvas.reserve(20000);
  for (auto _ : bench) {
    canvas.clear_record();
    if (!draw_instrument_panel(canvas, {0, 0, 640, 480}, scene, sheets, 0)) bench.SkipWithError("panel failed");
  }
  bench.counters["calls"] = static_cast<double>(canvas.calls().size());
}

void BM_ReactionGlowBuild(benchmark::State& bench) {
  const ViewportRect view{0, 0, 640, 480};
  for (auto _ : bench) {
    auto narrow = reaction_glow_pixels(forward_overlay(), view, {248, 279, 0}, ReactionPass::Narrow);
    auto wide = reaction_glow_pixels(forward_overlay(), view, {248, 279, 0}, ReactionPass::Wide);
    benchmark::DoNotOptimize(narrow.data());
    benchmark::DoNotOptimize(wide.data());
  }
}

}  // namespace

BENCHMARK(BM_CockpitFrameSdl)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CockpitFrameDirect)->ArgsProduct({{640, 1920}, {1, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstrumentPanelRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReactionGlowBuild)->Unit(benchmark::kMillisecond);
