// The overlay steps of one cockpit frame, drawn by draw_view_overlays onto
// SDL's software renderer at the four render-target sizes: 32 aircraft with
// nameplates ahead of the own aircraft, 50 projectile bursts of every age,
// the reticle and a lead cue pinned to the edge of its box. Side by side
// ("present"): present_frame_layer showing the same frame's layer, the one
// step every 3D frame takes before its overlays. Target: overlays at most
// half of present in the same run.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/view3d_common/view3d_bench.h"
#include "client/assets/client_asset_set.h"
#include "client/state/client_state.h"
#include "client/state/view_scene.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/scene/frame_aircraft.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/overlays/view_overlays.h"
#include "client/view3d/scene/view_settings.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;

// Stores one aircraft in the fleet and one session member that names it. The two are linked by
// ids: aircraft "own" gets the pilot id "pown", which scene() later sets as the local player. The
// position casts drop any fraction, and an id used twice overwrites the earlier entry in both
// maps.
void add_aircraft(state::ClientState& s, const std::string& id, const Vec3& at, const char* profile) {
  protocol::AircraftSnapshot a;
  a.aircraft_id = id;
  a.pilot_id = "p" + id;
  a.aircraft_profile_id = profile;
  a.is_spawned = true;
  a.position = {static_cast<std::int32_t>(at[0]), static_cast<std::int32_t>(at[1]), static_cast<std::int32_t>(at[2])};
  protocol::SessionMemberSnapshot m;
  m.player_id = a.pilot_id;
  m.callsign = "pilot" + id;
  m.aircraft_id = id;
  s.session.members[m.player_id] = m;
  s.fleet.aircraft[id] = std::move(a);
}

// The own aircraft goes in first because its position and axes are the origin from which the 32
// others are placed.
std::unique_ptr<state::ClientState> scene() {
  auto s = std::make_unique<state::ClientState>(state::new_client_session_state("bench", "builtin", "/nonexistent"));
  add_aircraft(*s, "own", {0, 0, 400000}, "aircraft/type_a");
  s->session.local_player_id = "pown";
  s->session.tick = 1000;
  s->fleet.ignition_on_since_tick = 0;
  const AircraftFrame own = aircraft_frame(s->fleet.aircraft.at("own"));
  // The lead cue's target first (well left of the nose: an Edge cue), then a
  // spread of aircraft ahead beyond gun range but within nameplate range.
  for (int i = 0; i < 32; ++i) {
    // Bearings are radians off the nose, negative to the left: i = 1 gives -0.468 and i = 31 gives
    // 0.492. Aircraft 0 breaks the pattern with -0.35.
    const float bearing = i == 0 ? -0.35f : -0.5f + static_cast<float>(i) * 0.032f;
    // Since i is signed, i % 5 - 2 runs through -2 to 2, so elevations step from -0.1 to 0.1 and
    // neighbouring aircraft do not sit on one line.
    const float elevation = static_cast<float>(i % 5 - 2) * 0.05f;
    // Aircraft 0 stands at 60000, the rest from 326000 (i = 1) to 356000 (i = 31), so no two of
    // those share a range.
    const float range = i == 0 ? 60000.0f : 325000.0f + 1000.0f * static_cast<float>(i);
    const Vec3 dir = vadd(vadd(vscale(own.forward, std::cos(bearing)), vscale(own.right, std::sin(bearing))),
                          vscale(own.up, elevation));
    // Starting at 10 keeps the ids two digits long ("a10" to "a41"), which gives these aircraft
    // callsigns of equal length.
    add_aircraft(*s, "a" + std::to_string(10 + i), vadd(own.position, vscale(dir, range)),
                 i % 2 ? "aircraft/type_b" : "aircraft/type_a");
  }
  return s;
}

// Passes every call on to the renderer's canvas, counting the calls and
// what the fills and points cover (the benchmark's counters per frame).
class CountingCanvas final : public ui2d::Canvas2D {
 public:
  explicit CountingCanvas(ui2d::Canvas2D& inner) : inner_(inner) {}
  // A batch adds one to calls however many shapes it holds. Outlines, lines and texture copies
  // show up in calls alone, not in pixels.
  std::uint64_t calls = 0, rects = 0, dots = 0, pixels = 0;

  // The comma operator counts first and then returns the inner canvas's result unchanged, so a
  // call that fails is counted too. The other counted overrides follow the same pattern.
  ui2d::DrawResult set_draw_color(ui2d::CanvasColor c) override { return ++calls, inner_.set_draw_color(c); }
  std::expected<SDL_BlendMode, std::string> blend_mode() override { return ++calls, inner_.blend_mode(); }
  ui2d::DrawResult set_blend_mode(SDL_BlendMode m) override { return ++calls, inner_.set_blend_mode(m); }
  ui2d::DrawResult clear() override { return ++calls, inner_.clear(); }
  ui2d::DrawResult fill_rect(const SDL_Rect& r) override {
    // Wraps the single rectangle in a one-element span so that it shares the arithmetic of the
    // batch overloads.
    count({&r, 1});
    return ++calls, inner_.fill_rect(r);
  }
  ui2d::DrawResult outline_rect(const SDL_Rect& r) override { return ++calls, inner_.outline_rect(r); }
  ui2d::DrawResult line(int x1, int y1, int x2, int y2) override { return ++calls, inner_.line(x1, y1, x2, y2); }
  ui2d::DrawResult lines(std::span<const SDL_Point> p) override { return ++calls, inner_.lines(p); }
  ui2d::DrawResult point(int x, int y) override {
    ++dots;
    return ++calls, inner_.point(x, y);
  }
  ui2d::DrawResult points(std::span<const SDL_Point> p) override {
    dots += p.size();
    return ++calls, inner_.points(p);
  }
  ui2d::DrawResult fill_rects(std::span<const SDL_Rect> r) override {
    count(r);
    return ++calls, inner_.fill_rects(r);
  }
  ui2d::DrawResult fill_rect_layers(std::span<const ui2d::RectLayer> layers, const ui2d::AddTile* tile) override {
    // Layers are summed one by one, so an area covered by two layers counts twice.
    for (const ui2d::RectLayer& layer : layers) count(layer.rects);
    return ++calls, inner_.fill_rect_layers(layers, tile);
  }
  ui2d::DrawResult set_clip(std::optional<SDL_Rect> r) override { return ++calls, inner_.set_clip(r); }
  std::expected<std::optional<SDL_Rect>, std::string> clip() override { return ++calls, inner_.clip(); }
  ui2d::DrawResult read_pixels(const SDL_Rect& r, std::span<std::uint32_t> out) override {
    return ++calls, inner_.read_pixels(r, out);
  }
  std::expected<ui2d::TextureHandle, std::string> create_texture(int w, int h, ui2d::TextureAccess a) override {
    return ++calls, inner_.create_texture(w, h, a);
  }
  ui2d::DrawResult update_texture(ui2d::TextureHandle t, std::span<const std::uint8_t> p, int pitch) override {
    return ++calls, inner_.update_texture(t, p, pitch);
  }
  ui2d::DrawResult set_texture_blend_mode(ui2d::TextureHandle t, SDL_BlendMode m) override {
    return ++calls, inner_.set_texture_blend_mode(t, m);
  }
  ui2d::DrawResult set_texture_alpha_mod(ui2d::TextureHandle t, std::uint8_t a) override {
    return ++calls, inner_.set_texture_alpha_mod(t, a);
  }
  ui2d::DrawResult copy_texture(ui2d::TextureHandle t, std::optional<SDL_Rect> d) override {
    return ++calls, inner_.copy_texture(t, d);
  }
  // Passed on without being counted, so freeing textures does not show in calls.
  void destroy_texture(ui2d::TextureHandle t) override { inner_.destroy_texture(t); }

 private:
  // A 10 x 4 rectangle adds 1 to rects and 40 to pixels. The sides are widened before multiplying,
  // so large areas do not overflow int, but they must not be negative: a negative side would
  // become a huge unsigned number. Clipping is not taken into account.
  void count(std::span<const SDL_Rect> r) {
    rects += r.size();
    for (const SDL_Rect& rect : r) pixels += static_cast<std::uint64_t>(rect.w) * static_cast<std::uint64_t>(rect.h);
  }
  // Borrowed, so the wrapped canvas must outlive this object.
  ui2d::Canvas2D& inner_;
};

// Everything one timed frame needs, built once. Members initialise in declaration order and that
// order matters: the canvas uses the target's renderer and surface, the cache is made from the
// canvas, and the view scene is built from the state. The context holds pointers to sibling
// members, so a Frame must stay where it was constructed; a copy's context would still point into
// the original.
struct Frame {
  bench::SdlSurface target;
  ui2d::SdlCanvas canvas;
  OverlayTextureCache cache;
  std::unique_ptr<state::ClientState> state;
  scene::ViewScene view_scene;  // the state's, built once: the steps are what is timed
  // The lookup answers nullopt for any name, so the settings do not vary with the environment of
  // the machine running the benchmark.
  ViewSettings no_env = read_view_settings([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  ViewFrameContext context;
  ViewportRect viewport;
  Renderer renderer;

  Frame(std::uint8_t preset, int w, int h)
      : target(w, h),
        canvas(target.renderer, target.surface),
        cache(new_overlay_texture_cache(canvas)),
        state(scene()),
        view_scene(state::build_view_scene(*state, nullptr)) {
    viewport = {0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ui2d::Screen(preset)};
    // The layer has to get its size before the fill below, which walks its width and height.
    renderer.reset_frame_layer(viewport.width, viewport.height);
    PixelLayer& layer = renderer.frame_layer();
    for (std::size_t y = 0; y < layer.height; ++y) {
      std::fill_n(layer.pixels.begin() + static_cast<std::ptrdiff_t>(y * layer.width), layer.width,
                  y < layer.height / 2 ? 0xFF1C2A44u : 0xFFB8C4A0u);
    }
    ViewFrameContext& f = context;
    f.renderer = &renderer;
    f.cache = &cache;
    f.canvas = &canvas;
    f.scene = &view_scene;
    f.assets = &bench::builtin_assets();
    f.settings = &no_env;
    f.viewport = viewport;
    f.options.camera_family = static_cast<std::uint8_t>(CameraKind::Pov);
    f.options.look_direction = kLookForward;
    f.options.lead_cue = true;
    f.options.nameplates = true;
    f.effective_kind = CameraKind::Pov;
    // The view sits at the own aircraft's position and looks along its nose, so the bearings
    // chosen in scene() are also angles from the view's centre line.
    const AircraftFrame own = aircraft_frame(state->fleet.aircraft.at("own"));
    ViewProjection& p = f.projection;
    p.viewport_width = viewport.width;
    p.viewport_height = viewport.height;
    p.eye = own.position;
    p.forward = own.forward;
    p.right = own.right;
    p.up = own.up;
    // Focal lengths grow with the target: 350 and 317 at 640x480 become 1050 and 951 at 1920x1440.
    // The field of view is therefore the same at the four sizes, and so is what falls inside it.
    p.focal_x = 350.0f * static_cast<float>(w) / 640.0f;
    p.focal_y = 317.0f * static_cast<float>(h) / 480.0f;
    f.local_aircraft_id = view_scene.local_aircraft_id;
    // Needs p.eye, so the projection must be filled in first.
    f.aircraft = collect_aircraft_markers(CameraKind::Pov, false, view_scene, p.eye);
    sort_far_first(f.aircraft);
    // Integer division: widths 640 and 1024 give 1, 1280 gives 2 and 1920 gives 3, making the
    // burst size 12, 12, 24 or 36.
    const std::int32_t k = w / 640;
    for (std::uint32_t i = 0; i < 50; ++i) {
      MuzzleFlashMark m;
      // Steps of 97 and 61 wrapped to the target scatter the bursts without a random source, so
      // runs draw the same picture. At width 640, i = 7 gives 679, which wraps to 39.
      m.x = static_cast<std::int32_t>((i * 97) % static_cast<std::uint32_t>(w));
      m.y = static_cast<std::int32_t>((i * 61) % static_cast<std::uint32_t>(h));
      m.dx = 3;
      m.dy = -1;
      // Using i + 1 keeps the first seed from being zero. The product may wrap, which is well
      // defined for unsigned values, and the odd multiplier keeps the seeds distinct.
      m.seed = 0x9E3779B97F4A7C15ull * (i + 1);
      m.size = 12 * k;
      m.age = i % 6;
      m.preset = preset;
      f.muzzle_flashes.push_back(m);
    }
  }
};

void overlays(benchmark::State& bench, std::uint8_t preset, int w, int h) {
  Frame frame(preset, w, h);
  ReticleCueLog no_log;
  ViewOverlayServices services;
  services.cue_log = &no_log;
  services.skyline_diag_enabled = [] { return false; };
  // Kept across iterations, so the latch checked after the loop reflects the frames that were
  // timed.
  ReticleCueState cue;
  for (auto _ : bench) {
    if (!draw_view_overlays(frame.context, cue, services)) {
      bench.SkipWithError("overlay failed");
      return;
    }
    // SDL may queue render commands; flushing inside the loop makes the drawing itself part of the
    // measured time.
    SDL_RenderFlush(frame.target.renderer);
  }
  // Guards the scenario: without a latched edge cue the timings would not cover the case this
  // benchmark is meant to include.
  if (!cue.edge_latch) bench.SkipWithError("no Edge cue");
  // One more frame, counted: what reaches the renderer per frame.
  CountingCanvas counting(frame.canvas);
  // Only the copy's canvas pointer is changed. It still shares the cache with the timed frames, so
  // the counts describe a frame drawn with that cache already used, and the counting wrapper adds
  // nothing to the timings.
  ViewFrameContext counted = frame.context;
  counted.canvas = &counting;
  if (!draw_view_overlays(counted, cue, services)) bench.SkipWithError("overlay failed");
  bench.counters["calls"] = static_cast<double>(counting.calls);
  bench.counters["rects"] = static_cast<double>(counting.rects);
  bench.counters["fill_px"] = static_cast<double>(counting.pixels);
  bench.counters["points"] = static_cast<double>(counting.dots);
  bench.counters["direct"] = frame.canvas.draws_directly() ? 1 : 0;
}

// Uses the same Frame as overlays() so that the two times compare like with like. The layer is
// filled once by the constructor and not redrawn here, which leaves the showing of it as the
// measured work.
void present(benchmark::State& bench, std::uint8_t preset, int w, int h) {
  Frame frame(preset, w, h);
  for (auto _ : bench) {
    if (!present_frame_layer(frame.renderer, frame.cache, frame.canvas, frame.viewport)) {
      bench.SkipWithError("present failed");
      return;
    }
    SDL_RenderFlush(frame.target.renderer);
  }
}

// Returns a value so that it can initialise a namespace-scope constant.
int register_all() {
  const struct {
    std::uint8_t preset;
    int w, h;
  } sizes[] = {{0, 640, 480}, {1, 1024, 768}, {2, 1280, 960}, {3, 1920, 1440}};
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    // The size is captured by value because the benchmark runs long after this loop and its array
    // are gone.
    benchmark::RegisterBenchmark(("overlays/" + size).c_str(), [s](benchmark::State& b) {
      overlays(b, s.preset, s.w, s.h);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("present/" + size).c_str(), [s](benchmark::State& b) {
      present(b, s.preset, s.w, s.h);
    })->Unit(benchmark::kMicrosecond);
  }
  return 0;
}

// Constants in one source file initialise from top to bottom, so the environment is set before the
// benchmarks are registered. Keep these two in this order.
const int kEnvironment = bench::set_bench_environment(false);
const int kRegistered = register_all();

}  // namespace
