// One 3D frame drawn by render_3d_view_frame with the program's phase table
// onto SDL's software renderer, per-phase times from RenderStats as
// counters: the load case (200 aircraft of both types around the local one,
// 2000 smoke puffs, 1000 rounds of every kind and state, 32 decals, trails
// on) and a single aircraft 150 m from the camera, at the four render
// targets; and the whole-frame scenes of the view tests over the built-in
// world (takeoff on Amanty in the chase camera, the powered forward cockpit
// with its glow), with the program's cockpit drawing in the overlay steps.
// The canvas draws into the target surface directly where SDL would draw
// the same pixels, as the program's canvas does on a software window.
// No reference: no packaged renderer draws these passes.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/view3d_common/view3d_bench.h"
#include "client/assets/client_asset_set.h"
#include "client/state/client_state.h"
#include "client/state/view_scene.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/raster/render_stats.h"
#include "client/ui2d/screen.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/frame/view_frame.h"
#include "client/view3d/passes/renderer.h"
#include "tests/view3d/support/full_frame_scenes.h"
#include "tests/view3d/support/terrain_scenes.h"
#include "tests/common/first_screen.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;

void add_aircraft(state::ClientState& s, const std::string& id, protocol::FixedVec3 at, std::int32_t yaw,
                  const char* profile) {
  protocol::AircraftSnapshot a;
  a.aircraft_id = id;
  a.aircraft_profile_id = profile;
  a.is_spawned = true;
  a.position = at;
  a.attitude = {0, 0, yaw};
  protocol::SessionMemberSnapshot m;
  m.player_id = "p" + id;
  m.aircraft_id = id;
  m.side_id = id.size() % 2 ? "side_a" : "side_b";
  s.session.members[m.player_id] = m;
  s.fleet.aircraft[id] = std::move(a);
}

// World trails on, and the debug camera when given.
support::EnvLookup scene_env(const char* camera) {
  return [camera](std::string_view name) -> std::optional<std::string> {
    if (name == "TAVU_WORLD_TRAILS") return "1";
    if (name == "TAVU_DEBUG_CAMERA" && camera != nullptr) return camera;
    return std::nullopt;
  };
}

constexpr const char* kNearCamera = "eye=-120000,-90000,60000;target=0,0,60000";

std::unique_ptr<state::ClientState> empty_scene() {
  return std::make_unique<state::ClientState>(state::new_client_session_state("bench", "builtin", "/nonexistent"));
}

std::unique_ptr<state::ClientState> load_scene() {
  auto s = empty_scene();
  std::uint32_t seed = 99;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::int32_t>(seed >> 8) % 400000 - 200000;
  };
  for (int i = 0; i < 200; ++i) {
    const std::string id = "a" + std::to_string(i);
    add_aircraft(*s, id, {i == 0 ? 0 : next() * 2, i == 0 ? 0 : next() * 2, 60000 + next() / 10}, next() * 1000,
                 i % 2 ? "aircraft/type_b" : "aircraft/type_a");
    s->fleet.aircraft_trails[id] = {{0, 0, 60000}, {1000 * i, 0, 60000}, {1000 * i, 1000 * i, 61000}};
  }
  s->session.local_player_id = "pa0";
  for (int i = 0; i < 2000; ++i) {
    state::SmokePuff p;
    p.position = {next(), next(), 60000 + next() / 10};
    p.size = static_cast<std::uint16_t>(1000 + i);
    p.shade = static_cast<std::uint8_t>(i);
    s->effects.smoke_puffs.push_back(p);
  }
  for (int i = 0; i < 1000; ++i) {
    state::LocalShotVisual v;
    if (i % 4 != 0) v.owner_aircraft_id = "a" + std::to_string(i % 200);
    v.origin = {next(), next(), 60000};
    v.previous = {v.origin.x + 500, v.origin.y, 60000};
    v.current = {v.origin.x + 1000, v.origin.y + next() / 100, 60000};
    v.age = static_cast<std::uint32_t>(i % 8);
    v.weapon = i % 10 == 0 ? protocol::WeaponSlot::Secondary : protocol::WeaponSlot::Primary;
    v.flight_state = static_cast<state::ShotFlightState>(i % 3);
    v.linger = static_cast<std::uint8_t>(i % 9);
    s->weapons.local_shot_visuals.push_back(v);
  }
  for (int i = 0; i < 32; ++i)
    s->weapons.bomb_impact_markers.push_back({{next(), next(), 0}, static_cast<std::uint8_t>(i * 3)});
  return s;
}

std::unique_ptr<state::ClientState> near_scene() {
  auto s = empty_scene();
  add_aircraft(*s, "b1", {0, 0, 60000}, 127000, "aircraft/type_b");
  return s;
}

void frame(benchmark::State& state, const state::ClientState& s, support::EnvLookup env, int width, int height,
           ViewOptions options = {}, const ViewOverlayServices* overlays = nullptr) {
  bench::SdlSurface target(width, height);
  ui2d::SdlCanvas canvas(target.renderer, target.surface);
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const ViewPhases phases = default_view_phases();
  TerrainCaches terrain;
  Renderer renderer;
  ViewFrameServices services;
  services.renderer = &renderer;
  services.phases = &phases;
  services.overlays = overlays;
  services.terrain = &terrain;
  // The frame's switches and the view's start-up settings, both from `env`.
  services.startup = read_view_startup_settings(env, 1);
  options.switches = read_view_switches(env);
  ReticleCueState reticle;
  const client_assets::ClientAssetSet& assets = bench::builtin_assets();
  const ViewportRect viewport{
      0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
      testing_screen::screen_of_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))};
  services.pool = bench::frame_pool(std::uint64_t{viewport.width} * viewport.height);
  // Each frame builds its scene from the state, as the shell does, so the
  // scene's cost counts in the frame's.
  const assets::CanonicalWorld* world = assets.world ? &assets.world->canonical_world : nullptr;
  const auto draw = [&] {
    const scene::ViewScene view_scene = state::build_view_scene(s, world, options.camera_kind() == CameraKind::Bomb);
    return render_3d_view_frame(cache, canvas, view_scene, assets, viewport, options, nullptr, reticle, {}, services);
  };
  // The scenes over the world time warm frames: the terrain caches and the
  // cockpit textures are built by a first frame outside the timing.
  if (overlays != nullptr && !draw()) {
    state.SkipWithError("frame failed");
    return;
  }
  RenderStats total{};
  if (!bench::time_frames(state, target.renderer, renderer.stats(), total, draw)) return;
  bench::set_phase_counters(state, total);
  if (overlays != nullptr)
    state.counters["cockpit_ms"] = bench::ms(total.cockpit_ms) / static_cast<double>(state.iterations());
}

// A whole-frame scene of the view tests at the UI scale of its size, seeing
// only the scene's environment, with the program's cockpit drawing.
// With a camera, the scene is seen from that camera instead of its own.
void scene_frame(benchmark::State& state, const char* name, int width, int height,
                 std::optional<CameraKind> camera = std::nullopt) {
  auto scene = testing::full_frame_scene(name);
  if (!scene) {
    state.SkipWithError(scene.error().c_str());
    return;
  }
  static const ViewOverlayServices kCockpit = cockpit_overlay_services();
  ViewOverlayServices overlays = kCockpit;
  overlays.diag_lines = [](std::string_view) {};
  if (camera) scene->options.camera_family = static_cast<std::uint8_t>(*camera);
  frame(state, scene->state, testing_env::lookup_of(scene->env), width, height, scene->options, &overlays);
}

int register_all() {
  static const auto load = load_scene();
  static const auto near = near_scene();
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}, std::pair{1280, 960}, std::pair{1920, 1440}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("objects/load/" + size).c_str(), [w = w, h = h](benchmark::State& s) {
      frame(s, *load, scene_env(nullptr), w, h);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("objects/aircraft_near/" + size).c_str(), [w = w, h = h](benchmark::State& s) {
      frame(s, *near, scene_env(kNearCamera), w, h);
    })->Unit(benchmark::kMillisecond);
    for (const char* scene : {"takeoff_amanty", "cockpit_forward"}) {
      benchmark::RegisterBenchmark(("frame/" + std::string(scene) + "/" + size).c_str(), [w = w, h = h,
                                                                                          scene](benchmark::State& s) {
        scene_frame(s, scene, w, h);
      })->Unit(benchmark::kMillisecond);
    }
    // The cockpit scene from the chase camera: the same world, aircraft and
    // rounds, so the two differ by the view alone.
    benchmark::RegisterBenchmark(("frame/cockpit_forward_from_chase/" + size).c_str(), [w = w,
                                                                                        h = h](benchmark::State& s) {
      scene_frame(s, "cockpit_forward", w, h, CameraKind::Chase);
    })->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int kEnvironment = bench::set_bench_environment(false);
const int kRegistered = register_all();

}  // namespace
