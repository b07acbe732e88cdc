// One 3D frame of the built-in world with 16 aircraft of both types around a
// chase camera, drawn by render_3d_view_frame onto SDL's software renderer,
// at the four render-target sizes; per-phase times from RenderStats as
// counters. Side by side: Mesa llvmpipe (one core) drawing the same frame's
// depth-tested triangles (terrain, structures, aircraft) with a depth test at
// the same size.
//
// Phases: the program's own table (sky, terrain, shadows, structures,
// aircraft, smoke, weapon visuals), the edge blend and the presentation.
// Rows `.../stand_in` keep the earlier measure: a row-gradient sky and the
// built-in near meshes through the clipper and the aircraft draw list.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/view3d_common/view3d_bench.h"
#include "client/assets/client_asset_set.h"
#include "client/state/client_state.h"
#include "client/state/view_scene.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/passes/aircraft_silhouette.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/raster/polygon_list.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/frame/view_frame.h"

#if TAVU_BENCH_LLVMPIPE
#include "bench/raster_fill/llvmpipe_reference.h"
#endif

namespace {

using namespace tavu;
using namespace tavu::view3d;

// Builds the same 16 aircraft on every call, a10 to a25, alternating the two profiles and sides.
// Nothing is random, so runs draw the same picture and their digests can be compared.
std::unique_ptr<state::ClientState> scene() {
  auto s = std::make_unique<state::ClientState>(state::new_client_session_state("bench", "builtin", "/nonexistent"));
  s->session.world.terrain_enabled = true;
  s->session.world.world_id = bench::builtin_assets().world->canonical_world.definition.world_id;
  for (int i = 0; i < 16; ++i) {
    protocol::AircraftSnapshot a;
    a.aircraft_id = "a" + std::to_string(10 + i);
    a.aircraft_profile_id = i % 2 ? "aircraft/type_b" : "aircraft/type_a";
    a.is_spawned = true;
    // The local aircraft first, the others spread ahead of and around it.
    const float angle = static_cast<float>(i) * 0.9f;
    // Distances cycle through five rings, 9000 to 37000. For i = 1 the distance is 16000 at 0.9
    // rad, which puts the aircraft near (29945, 12533) at height 401500; i = 0 stays at (20000,
    // 0).
    const float distance = i == 0 ? 0.0f : 9000.0f + 7000.0f * static_cast<float>(i % 5);
    a.position = {static_cast<std::int32_t>(20000.0f + distance * std::cos(angle)),
                  static_cast<std::int32_t>(distance * std::sin(angle)), 400000 + 1500 * (i % 4)};
    // The first two angles repeat with periods 3 and 5, while the third grows with i: i = 7 gives
    // 4000, 0 and 161000.
    a.attitude = {(i % 3) * 4000, (i % 5) * 9000 - 18000, i * 23000};
    protocol::SessionMemberSnapshot m;
    m.player_id = "p" + a.aircraft_id;
    m.aircraft_id = a.aircraft_id;
    m.side_id = i % 2 ? "side_a" : "side_b";
    s->session.members[m.player_id] = m;
    // std::move is just a cast, so the key is read from the intact id before the assignment takes
    // the contents. The member record above needs the id too, so this step comes last.
    s->fleet.aircraft[a.aircraft_id] = std::move(a);
  }
  // Selects the member made for i = 0, whose id is "p" followed by "a10".
  s->session.local_player_id = "pa10";
  return s;
}

// Every depth-tested triangle of a frame goes through fill_polygon_rows or
// fill_triangle_list; the link wraps both (see CMakeLists.txt) so the bench
// can count the frame's triangles and hand llvmpipe the same ones.
struct CapturedTriangle {
  // Positions are in pixels of the viewport and depths are kept per corner; llvmpipe() turns both
  // back into clip coordinates.
  ScreenVertex vertices[3];
  float depths[3];
  std::uint32_t colours[3];
};
// Holds the triangles of one frame. llvmpipe() empties it before switching the capture on,
// otherwise the triangles of an earlier size would be drawn as well.
std::vector<CapturedTriangle> g_last_triangles;
// On for one untimed frame; during the timed frames of ours() the wrappers count without copying
// triangles.
bool g_capture = false;
// True while the real list fill runs, so that a polygon fill made from inside it is not counted a
// second time.
bool g_in_list = false;
// Runs on across frames; ours() sets it to zero after the warm-up frame and divides it by the
// iterations.
std::uint64_t g_filled = 0;

// Counting comes before the early return, so the triangle counter works with the capture off.
void capture(const ScreenVertex (&vertices)[3], const float (&depths)[3], const TrianglePaint& paint) {
  ++g_filled;
  if (!g_capture) return;
  CapturedTriangle t{};
  for (int k = 0; k < 3; ++k) {
    t.vertices[k] = vertices[k];
    t.depths[k] = depths[k];
    // A flat paint has its colour in slot 0, which is repeated for all three corners so that the
    // reference can treat every triangle as shaded per vertex.
    t.colours[k] = paint.per_vertex ? paint.colours[static_cast<std::size_t>(k)] : paint.colours[0];
  }
  g_last_triangles.push_back(t);
}

}  // namespace

namespace tavu::view3d {
// The wrapped symbols' two names, spelled out for the linker.
#define TAVU_FILL_SYMBOL                                                                                           \
  "_ZN4tavu6view3d17fill_polygon_rowsERNS0_10PixelLayerERKNS0_12ViewportRectERA3_KNS0_12ScreenVertexERA3_KfRKNS0_" \
  "13TrianglePaintEbmSt4spanIfLm18446744073709551615EERKSt8optionalINS0_18TerrainHorizonClipEEbPNS0_11CoverageSetE"
// Both strings are mangled names, which encode the namespace, the function name and the parameter
// types. Changing a parameter of either function changes its symbol, and the string and the
// declarations below must then change with it.
#define TAVU_LIST_SYMBOL                                                                                 \
  "_ZN4tavu6view3d18fill_triangle_listERNS0_19TriangleListScratchERNS0_10PixelLayerERKNS0_12ViewportRec" \
  "tESt4spanIKNS0_14ScreenTriangleELm18446744073709551615EES8_IKSt8optionalINS0_18TerrainHorizonClipEEL" \
  "m18446744073709551615EEmS8_IfLm18446744073709551615EEbS8_INS0_12RowFillStatsELm18446744073709551615E" \
  "EPNS0_10RenderPoolEPNS0_11CoverageSetE"
// With the linker's wrap option, a __real_ name resolves to the program's own function. The asm
// label ties this declaration to that name.
RowFillStats real_fill_polygon_rows(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                                    const float (&depths)[3], const TrianglePaint& paint, bool precise,
                                    std::size_t depth_stride, std::span<float> depth_buffer,
                                    const std::optional<TerrainHorizonClip>& clip, bool terrain_mode,
                                    CoverageSet* coverage) __asm__("__real_" TAVU_FILL_SYMBOL);
// Calls that the linker redirects arrive at the __wrap_ name. The label needs a declaration of its
// own because a function definition cannot carry one.
RowFillStats counted_fill_polygon_rows(PixelLayer& layer, const ViewportRect& viewport,
                                       const ScreenVertex (&vertices)[3], const float (&depths)[3],
                                       const TrianglePaint& paint, bool precise, std::size_t depth_stride,
                                       std::span<float> depth_buffer, const std::optional<TerrainHorizonClip>& clip,
                                       bool terrain_mode, CoverageSet* coverage) __asm__("__wrap_" TAVU_FILL_SYMBOL);
RowFillStats counted_fill_polygon_rows(PixelLayer& layer, const ViewportRect& viewport,
                                       const ScreenVertex (&vertices)[3], const float (&depths)[3],
                                       const TrianglePaint& paint, bool precise, std::size_t depth_stride,
                                       std::span<float> depth_buffer, const std::optional<TerrainHorizonClip>& clip,
                                       bool terrain_mode, CoverageSet* coverage) {
  // Triangles of a list were already captured by the list wrapper before it set the flag. The
  // arguments are passed on unchanged, so the picture stays that of the real fill.
  if (!g_in_list) capture(vertices, depths, paint);
  return real_fill_polygon_rows(layer, viewport, vertices, depths, paint, precise, depth_stride, depth_buffer, clip,
                                terrain_mode, coverage);
}
// Same pairing of __real_ and __wrap_ names as for the polygon fill.
void real_fill_triangle_list(TriangleListScratch& scratch, PixelLayer& layer, const ViewportRect& viewport,
                             std::span<const ScreenTriangle> triangles,
                             std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                             std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats,
                             RenderPool* pool, CoverageSet* coverage) __asm__("__real_" TAVU_LIST_SYMBOL);
void counted_fill_triangle_list(TriangleListScratch& scratch, PixelLayer& layer, const ViewportRect& viewport,
                                std::span<const ScreenTriangle> triangles,
                                std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                                std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats,
                                RenderPool* pool, CoverageSet* coverage) __asm__("__wrap_" TAVU_LIST_SYMBOL);
// Records the whole list first, on the calling thread, and then forwards it. The plain globals are
// therefore not written by this wrapper while the pool may be at work.
void counted_fill_triangle_list(TriangleListScratch& scratch, PixelLayer& layer, const ViewportRect& viewport,
                                std::span<const ScreenTriangle> triangles,
                                std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                                std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats,
                                RenderPool* pool, CoverageSet* coverage) {
  const std::size_t n = std::min(triangles.size(), stats.size());
  // The count ends at the shortest of the spans, where empty clips set no limit: 10 triangles with
  // 8 stats and 6 clips count 6, and with no clips 8.
  for (std::size_t i = 0; i < n && (clips.empty() || i < clips.size()); ++i) {
    const ScreenTriangle& t = triangles[i];
    // The corner depths stand at indices 1 to 3 of the triangle's array, so index 0 is left out.
    const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
    capture(t.vertices, depths,
            t.vertex_colours
                ? TrianglePaint::vertex((*t.vertex_colours)[0], (*t.vertex_colours)[1], (*t.vertex_colours)[2])
                : TrianglePaint::flat(t.colour));
  }
  // The flag must enclose the real call exactly: set later, inner fills would count twice; left
  // set, later single polygons would not count at all.
  g_in_list = true;
  real_fill_triangle_list(scratch, layer, viewport, triangles, clips, depth_stride, depth_buffer, terrain_mode, stats,
                          pool, coverage);
  g_in_list = false;
}
}  // namespace tavu::view3d

namespace {

PresentResult sky(ViewFrameContext& frame) {
  // Every pixel is written, so the frame layer needs no second clear.
  return with_pass_layer(*frame.renderer, frame.viewport.width, frame.viewport.height, false, [&](PixelLayer& layer) {
    for (std::size_t y = 0; y < layer.height; ++y) {
      // The blend factor runs from 0 in the top row to just under 1 in the last: 479/480 at a
      // height of 480.
      const std::uint32_t c =
          lerp_argb(0xFF8CB4E6u, 0xFFD2E1F0u, static_cast<float>(y) / static_cast<float>(layer.height));
      // Rows lie back to back in the layer, so row y starts at y * width.
      std::fill_n(layer.pixels.begin() + static_cast<std::ptrdiff_t>(y * layer.width), layer.width, c);
    }
    return PresentResult{};
  });
}

// Clips the near meshes of all aircraft into one triangle list and hands it over in a single call,
// so the aircraft are drawn together and not one by one.
PresentResult aircraft(ViewFrameContext& frame) {
  std::vector<ScreenTriangle> triangles;
  for (const FrameAircraftEntry& e : frame.aircraft) {
    const auto set = frame.assets->aircraft.find(e.aircraft->aircraft_profile_id);
    // An aircraft whose profile has no assets is left out of the frame.
    if (set == frame.assets->aircraft.end()) continue;
    const client_assets::ScaledMesh& mesh = set->second.mesh_near;
    const AircraftFrame f = aircraft_frame(*e.aircraft);
    const auto place = [&](const client_assets::ModelPosition& m) {
      Vec3 out = f.position;
      // Model x runs along the aircraft's forward axis, y along right and z along up. At scale 2
      // the model point (1, 0, 0) lands at the position plus twice the forward vector.
      for (int k = 0; k < 3; ++k) out[k] += (f.forward[k] * m.x + f.right[k] * m.y + f.up[k] * m.z) * mesh.scale;
      return out;
    };
    for (const client_assets::MeshTriangle& t : mesh.mesh.triangles) {
      // The size is read before the call, so it is the number of screen triangles already in the
      // list, not the index of the mesh triangle.
      draw_clipped_triangle(frame.renderer->stats(), triangles, frame.projection, frame.projection,
                            {place(t.a), place(t.b), place(t.c)}, t.colour.word(), triangles.size(), true, true);
    }
  }
  return with_aircraft_draw_list(std::move(triangles), frame.projection, {}, {}, {}, frame.pass_target());
}

// The stand-in table of the earlier measure; null: the program's phases.
const ViewPhases* stand_in_phases() {
  // The table is static because the registered benchmarks keep its address and run long after
  // registration has returned.
  static const ViewPhases phases = [] {
    ViewPhases p;
    p.horizon = sky;
    p.aircraft = aircraft;
    return p;
  }();
  return &phases;
}

// The scene at the size through SDL's software renderer, with the phases
// (null: the program's), seeing no environment.
struct SceneFrame {
  // The declaration order matters: the canvas is made from the target's renderer and the cache
  // from the canvas. Destruction runs the other way, so both are gone before the renderer and
  // surface are.
  bench::SdlSurface target;
  ui2d::SdlCanvas canvas;
  OverlayTextureCache cache;
  std::unique_ptr<state::ClientState> s = scene();
  ViewFrameServices services;  // start-up settings of no environment
  ViewOptions options;         // no switch set
  StructureCache structures;
  TerrainCaches terrain;
  Renderer renderer;
  ReticleCueState reticle;
  const client_assets::ClientAssetSet& assets = bench::builtin_assets();
  const ViewportRect viewport;

  SceneFrame(int width, int height, const ViewPhases* phases)
      : target(width, height),
        canvas(target.renderer),
        cache(new_overlay_texture_cache(canvas)),
        viewport{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)} {
    // services points at members of this same object, so a SceneFrame has to stay where it was
    // built. The deleted copy of SdlSurface already rules out copying or moving it.
    services.phases = phases;
    services.structures = &structures;
    services.terrain = &terrain;
    services.renderer = &renderer;
    // The width is widened first, so the product is computed in 64 bits; 1920x1440 gives 2764800
    // pixels.
    services.pool = bench::frame_pool(std::uint64_t{viewport.width} * viewport.height);
    options.look_direction = 6;
  }
  // The scene is built each frame, as the shell builds it: its cost is part of the frame's.
  PresentResult draw() {
    const scene::ViewScene view_scene = state::build_view_scene(
        *s, assets.world ? &assets.world->canonical_world : nullptr, options.camera_kind() == CameraKind::Bomb);
    return render_3d_view_frame(cache, canvas, view_scene, assets, viewport, options, nullptr, reticle, {}, services);
  }
};

// One frame at the size, its result ignored (the capture for llvmpipe).
void draw_one_frame(int width, int height, const ViewPhases* phases) { (void)SceneFrame(width, height, phases).draw(); }

// Draws one warm-up frame, times the following ones on the same SceneFrame with its caches filled,
// and then reports the sums as means per frame.
void ours(benchmark::State& state, int width, int height, const ViewPhases* phases) {
  SceneFrame frame(width, height, phases);
  // The first frame builds the terrain stage's caches: not timed.
  (void)frame.draw();
  RenderStats total{};
  // Drops the warm-up frame's triangles, which would otherwise raise the mean.
  g_filled = 0;
  // On failure the benchmark is already marked as failed, so no counters are added.
  if (!bench::time_frames(state, frame.target.renderer, frame.renderer.stats(), total, [&] { return frame.draw(); }))
    return;
  const double n = static_cast<double>(state.iterations());
  bench::set_phase_counters(state, total);
  // The terrain phase split: geometry (cells to screen triangles) and raster.
  if (total.terrain_build_ms != TimeSpan{}) {
    state.counters["terrain_geometry_ms"] = bench::ms(total.terrain_build_ms) / n;
    state.counters["terrain_raster_ms"] = bench::ms(total.terrain_raster_ms) / n;
    // Both cell counts are added in 64 bits before the division.
    state.counters["terrain_cells"] =
        static_cast<double>(std::uint64_t{total.terrain_raw_cells} + total.terrain_ring1_cells) / n;
    state.counters["terrain_culled"] = static_cast<double>(total.terrain_quads_culled) / n;
  }
  // Index 5 is the aircraft phase, in the order of the names in set_phase_counters; it has to move
  // if the phases are reordered.
  state.counters["aircraft_pixel_tests"] = static_cast<double>(total.phase_depth_pixel_tests[5]) / n;
  state.counters["submitted"] = static_cast<double>(total.submitted) / n;
  state.counters["backface_culled"] = static_cast<double>(total.backface_culled) / n;
  state.counters["triangles"] = static_cast<double>(g_filled) / n;
  // A digest of the presented picture, so a faster frame can be checked to
  // draw the very same pixels (FNV-1a over the target surface).
  std::uint32_t digest = 2166136261u;
  // The pixels can be read directly because time_frames flushes the renderer after each frame;
  // they are those of the last timed frame.
  const SDL_Surface& surface = *frame.target.surface;
  const auto* bytes = static_cast<const std::uint8_t*>(surface.pixels);
  // Pitch times height covers the rows as they lie in memory, with any padding, so digests compare
  // between runs of the same size and byte order.
  for (std::size_t i = 0; i < static_cast<std::size_t>(surface.pitch) * surface.h; ++i) {
    digest = (digest ^ bytes[i]) * 16777619u;
  }
  // A double holds every 32-bit integer exactly, so the conversion loses no bits.
  state.counters["picture_digest"] = static_cast<double>(digest);
}

#if TAVU_BENCH_LLVMPIPE
// Captures the triangles of one frame, converts them to clip coordinates and times their drawing
// alone. The contexts are kept per size, so both phase tables share one, and repeated calls do not
// open it again.
void llvmpipe(benchmark::State& state, int width, int height, const ViewPhases* phases) {
  static std::map<std::pair<int, int>, std::unique_ptr<tavu::bench::LlvmpipeReference>> contexts;
  auto& gl = contexts[{width, height}];
  if (!gl) {
    gl = std::make_unique<tavu::bench::LlvmpipeReference>();
    const std::string error = gl->open(width, height);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      // Leaves the map slot null, so the next run at this size tries to open it again.
      gl.reset();
      return;
    }
  }
  // The frame's own triangles: draw one frame of ours at this size first.
  g_last_triangles.clear();
  // This frame comes from a fresh SceneFrame and lies outside the timed loop.
  g_capture = true;
  draw_one_frame(width, height, phases);
  g_capture = false;
  std::vector<tavu::bench::GlVertex> vertices;
  for (const CapturedTriangle& t : g_last_triangles) {
    for (int k = 0; k < 3; ++k) {
      // Depth serves as w. The floor of 1000 avoids a division by zero and matches the near plane
      // used for nz below.
      const float w = std::max(t.depths[k], 1000.0f);
      // Pixels become the range -1 to 1, with y flipped because rows count downwards: in 640x480
      // the point (160, 120) becomes (-0.5, 0.5).
      const float nx = t.vertices[k].x / static_cast<float>(width) * 2.0f - 1.0f;
      const float ny = 1.0f - t.vertices[k].y / static_cast<float>(height) * 2.0f;
      // Depth 1000 gives -1, 4000 gives 0.5, and larger depths approach 1, so nearer triangles
      // keep the smaller value in the depth test.
      const float nz = 1.0f - 2.0f * 1000.0f / w;
      const std::uint32_t c = t.colours[k];
      // The coordinates are multiplied by w because GL divides by it again. Colour bytes go in
      // from the lowest up: 0xFF8CB4E6 gives E6, B4, 8C, then a fixed 255.
      vertices.push_back({nx * w, ny * w, nz * w, w, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                          static_cast<std::uint8_t>(c >> 16), 255});
    }
  }
  state.SetLabel(gl->renderer_name());
  for (auto _ : state) gl->draw(vertices);
  // Not divided by the iterations, as the list is that of a single frame.
  state.counters["triangles"] = static_cast<double>(g_last_triangles.size());
}
#endif

int register_all() {
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}, std::pair{1280, 960}, std::pair{1920, 1440}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The cast gives both list elements the same type, which the range-for over a braced list
    // needs.
    for (const ViewPhases* phases : {static_cast<const ViewPhases*>(nullptr), stand_in_phases()}) {
      const std::string tail = phases == nullptr ? "" : "/stand_in";
      // The captures w = w and h = h make plain copies, as structured bindings could not be
      // captured by name before C++20. The copies also outlive the loop.
      benchmark::RegisterBenchmark(("frame/" + size + "/ours" + tail).c_str(), [w = w, h = h,
                                                                                phases](benchmark::State& s) {
        ours(s, w, h, phases);
      })->Unit(benchmark::kMillisecond);
#if TAVU_BENCH_LLVMPIPE
      benchmark::RegisterBenchmark(("frame/" + size + "/llvmpipe" + tail).c_str(), [w = w, h = h,
                                                                                    phases](benchmark::State& s) {
        llvmpipe(s, w, h, phases);
      })->Unit(benchmark::kMillisecond);
#endif
    }
  }
  return 0;
}

// Constants in one source file are initialised in order, so the environment is set before
// registration and before a benchmark first touches SDL or EGL. Keep this line above the next.
const int kEnvironment = bench::set_bench_environment(true);
const int kRegistered = register_all();

}  // namespace
