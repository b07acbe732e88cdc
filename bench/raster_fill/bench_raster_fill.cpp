// Pixels and triangles per second of the depth rasteriser (flat + depth,
// colour planes + depth, terrain fast path) on fixed soups of small, medium
// and large triangles at 640x480 and 1920x1440 (one by one, `ours`, and as a
// list, `ours_list`, the passes' entry), beside SDL's software
// geometry (vertex colours, no depth test) and Mesa llvmpipe on one core
// (depth test, glFinish) drawing the same triangles; and the layer
// presentation beside a bare SDL_UpdateTexture + SDL_RenderCopy.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/view3d_common/view3d_bench.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/raster/polygon_list.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/renderer.h"

#if TAVU_BENCH_LLVMPIPE
#include "llvmpipe_reference.h"
#endif

namespace {

using namespace tavu::view3d;

// A triangle in screen space; v, z and colours share the corner index, and a larger z is farther
// away. The one-by-one fill takes it as it is, the other benchmarks convert it before their timed
// loop.
struct SoupTriangle {
  ScreenVertex v[3];
  float z[3];
  std::uint32_t colours[3];  // 0xAABBGGRR, opaque
};

struct Soup {
  int width = 0, height = 0;
  std::vector<SoupTriangle> triangles;
  double covered_pixels = 0;  // sum of triangle areas, for pixels per second
};

// Triangles of roughly `area` pixels spread over the screen, fixed by the seed.
Soup make_soup(int width, int height, double area, std::size_t count) {
  Soup soup{width, height, {}, 0};
  // The seed depends on width and area, for example 640 * 31 + 100 = 19940, so repeated runs draw
  // the same triangles.
  std::mt19937 rng(static_cast<unsigned>(width * 31 + area));
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // With two equal legs the area is side^2 / 2, so side is sqrt(2 * area): 20000 pixels give legs
  // of 200, 100 pixels about 14.1.
  const float side = static_cast<float>(std::sqrt(area * 2.0));
  for (std::size_t i = 0; i < count; ++i) {
    // Keeps the centre, which is the middle of the longest edge, at least side / 2 from the
    // borders. The corners lie about 0.71 * side from it, so a turned triangle can still reach
    // past an edge.
    const float cx = u(rng) * (width - side) + side * 0.5f, cy = u(rng) * (height - side) + side * 0.5f;
    const float angle = u(rng) * 6.2831853f;
    SoupTriangle t;
    // A right triangle of legs `side` turned by `angle`: area side^2 / 2.
    const float c = std::cos(angle) * side * 0.5f, s = std::sin(angle) * side * 0.5f;
    // The edges leaving v[0] are (2c, 2s) and (-2s, 2c): equally long, at right angles, and with
    // the same winding for every angle. With side 200 and angle 0, v[0] is 100 left of and 100
    // above the centre.
    t.v[0] = {cx - c + s, cy - s - c};
    t.v[1] = {cx + c + s, cy + s - c};
    t.v[2] = {cx - c - s, cy - s + c};
    for (int k = 0; k < 3; ++k) {
      // Each corner draws its own depth between 2000 and 42000, so triangles can cut through one
      // another and depth has to be interpolated.
      t.z[k] = 2000.0f + u(rng) * 40000.0f;
      t.colours[k] = 0xFF000000u | static_cast<std::uint32_t>(rng() & 0xFFFFFF);
    }
    soup.triangles.push_back(t);
    // The nominal area is added whole, so overlapped and hidden pixels count too.
    soup.covered_pixels += area;
  }
  return soup;
}

enum Size { Small, Medium, Large };
// Indexed by Size, so the order must match the enum, as must size_names in register_all.
constexpr double kArea[] = {100, 2000, 20000};

// Builds a soup at first use and returns the stored one afterwards, so the renderers compared draw
// the same triangles. The reference stays valid when more soups are added, since std::map does not
// move its elements.
const Soup& soup(Size size, int width, int height) {
  static std::map<std::tuple<int, int, int>, Soup> soups;
  const auto key = std::make_tuple(static_cast<int>(size), width, height);
  auto it = soups.find(key);
  if (it == soups.end()) {
    // About twelve screens of pixels per pass, so every size does the same work.
    const double total = 12.0 * width * height;
    // At 640x480 this gives 36864 small, 1843 medium or 184 large triangles; the fraction is
    // dropped.
    const auto count = static_cast<std::size_t>(total / kArea[size]);
    it = soups.emplace(key, make_soup(width, height, kArea[size], count)).first;
  }
  return it->second;
}

void report(benchmark::State& state, const Soup& s) {
  // kIsRate divides by the measured time: ten passes of 3686400 pixels in 20 ms give about 1.84e9
  // pixels per second.
  state.counters["pixels_per_s"] =
      benchmark::Counter(s.covered_pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles_per_s"] = benchmark::Counter(
      static_cast<double>(s.triangles.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// FlatDepth and TerrainFast both paint with the first corner's colour and differ in the flag
// passed to the fill; ColourPlanes uses the colours of all three corners.
enum Mode { FlatDepth, ColourPlanes, TerrainFast };

void ours(benchmark::State& state, Size size, int width, int height, Mode mode) {
  const Soup& s = soup(size, width, height);
  PixelLayer layer;
  size_layer(layer, width, height);
  std::vector<float> depth(static_cast<std::size_t>(width) * height);
  const ViewportRect vp{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  for (auto _ : state) {
    // Cleared in every pass, as part of the timing. Depths left from the previous pass would make
    // the same triangles meet their own values, and later passes would do different work from the
    // first.
    std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
    for (const SoupTriangle& t : s.triangles) {
      const TrianglePaint paint = mode == ColourPlanes ? TrianglePaint::vertex(t.colours[0], t.colours[1], t.colours[2])
                                                       : TrianglePaint::flat(t.colours[0]);
      benchmark::DoNotOptimize(fill_polygon_rows(layer, vp, t.v, t.z, paint, true, width, depth, std::nullopt,
                                                 mode == TerrainFast, nullptr));
    }
    benchmark::ClobberMemory();
  }
  report(state, s);
}

// The same soups through the list entry the passes use (band by band on
// layers beyond the caches); per-triangle counters land in a list.
void ours_list(benchmark::State& state, Size size, int width, int height, Mode mode) {
  const Soup& s = soup(size, width, height);
  // Filled before the loop, so converting the soup is not timed.
  std::vector<ScreenTriangle> list(s.triangles.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SoupTriangle& t = s.triangles[i];
    ScreenTriangle& out = list[i];
    for (int k = 0; k < 3; ++k) {
      out.vertices[k] = t.v[k];
      // Corner depths go to slots 1 to 3; slot 0 keeps its default.
      out.depths[k + 1] = t.z[k];
    }
    out.colour = t.colours[0];
    // Set for this mode alone; the flat modes leave it at its default and rely on colour.
    if (mode == ColourPlanes)
      out.vertex_colours = std::array<std::uint32_t, 3>{t.colours[0], t.colours[1], t.colours[2]};
    out.subpixel = true;
  }
  PixelLayer layer;
  size_layer(layer, width, height);
  std::vector<float> depth(static_cast<std::size_t>(width) * height);
  std::vector<RowFillStats> stats(list.size());
  const ViewportRect vp{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  TriangleListScratch scratch;
  for (auto _ : state) {
    std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
    fill_triangle_list(scratch, layer, vp, list, {}, static_cast<std::size_t>(width), depth, mode == TerrainFast,
                       stats);
    benchmark::DoNotOptimize(stats.data());
    benchmark::ClobberMemory();
  }
  report(state, s);
}

// The targets keep the renderer's own draw blend mode (none), as SDL starts it.
using tavu::bench::SdlSurface;
constexpr bool kBlend = false;

// This path has no depth test, so triangles are drawn in soup order and later ones cover earlier
// ones.
void sdl_geometry(benchmark::State& state, Size size, int width, int height) {
  const Soup& s = soup(size, width, height);
  SdlSurface target(width, height, kBlend);
  if (target.renderer == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::vector<SDL_Vertex> vertices;
  for (const SoupTriangle& t : s.triangles) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t c = t.colours[k];
      // Unpacks 0xAABBGGRR from the low byte up: 0xFF102030 gives red 0x30, green 0x20 and blue
      // 0x10.
      vertices.push_back({{t.v[k].x, t.v[k].y},
                          {static_cast<Uint8>(c), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c >> 16), 255},
                          {0, 0}});
    }
  }
  for (auto _ : state) {
    SDL_SetRenderDrawColor(target.renderer, 0, 0, 0, 0);
    SDL_RenderClear(target.renderer);
    SDL_RenderGeometry(target.renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
    // SDL may queue render commands; the flush makes the drawing happen inside the timed pass.
    SDL_RenderFlush(target.renderer);
  }
  report(state, s);
}

#if TAVU_BENCH_LLVMPIPE
tavu::bench::LlvmpipeReference* llvmpipe(int width, int height, std::string& error) {
  // Contexts are kept by target size, so the small, medium and large runs of one size share one.
  static std::map<std::pair<int, int>, std::unique_ptr<tavu::bench::LlvmpipeReference>> contexts;
  auto& slot = contexts[{width, height}];
  if (!slot) {
    slot = std::make_unique<tavu::bench::LlvmpipeReference>();
    error = slot->open(width, height);
    if (!error.empty()) return nullptr;
  }
  return slot.get();
}

void llvmpipe_reference(benchmark::State& state, Size size, int width, int height) {
  const Soup& s = soup(size, width, height);
  std::string error;
  auto* gl = llvmpipe(width, height, error);
  if (gl == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetLabel(gl->renderer_name());
  std::vector<tavu::bench::GlVertex> vertices;
  for (const SoupTriangle& t : s.triangles) {
    for (int k = 0; k < 3; ++k) {
      // Clip space with w = depth, so interpolation is perspective-correct as ours.
      const float w = t.z[k];
      // Maps pixels to -1..1 and turns y over, since screen y grows downwards and GL's upwards: at
      // 640x480 the point (480, 120) becomes (0.5, 0.5).
      const float nx = t.v[k].x / width * 2.0f - 1.0f, ny = 1.0f - t.v[k].y / height * 2.0f;
      // Gives -1 at w = 1000, 0 at 2000 and 0.95 at 40000, so the soup's depths stay inside the
      // clip range.
      const float nz = 1.0f - 2.0f * 1000.0f / w;  // near 1000, far infinity
      const std::uint32_t c = t.colours[k];
      // Multiplied by w because GL divides by w after clipping, which brings back nx, ny and nz.
      vertices.push_back({nx * w, ny * w, nz * w, w, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                          static_cast<std::uint8_t>(c >> 16), 255});
    }
  }
  for (auto _ : state) gl->draw(vertices);
  report(state, s);
}
#endif

void present_ours(benchmark::State& state, int width, int height) {
  SdlSurface target(width, height, kBlend);
  tavu::ui2d::SdlCanvas canvas(target.renderer);
  // Cache, layer and renderer are made before the loop, so the passes share them and their
  // construction is not timed.
  auto cache = new_overlay_texture_cache(canvas);
  PixelLayer layer;
  size_layer(layer, width, height);
  // Alpha 0x80 with the index in the colour bits. The largest preset has 2764800 pixels, below
  // 2^24, so the index never reaches the alpha byte.
  for (std::size_t i = 0; i < layer.pixels.size(); ++i) layer.pixels[i] = 0x80000000u | static_cast<std::uint32_t>(i);
  const ViewportRect dest{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  Renderer renderer;
  for (auto _ : state) {
    if (!present_layer_texture(renderer, layer, cache, canvas, dest)) state.SkipWithError("present failed");
    SDL_RenderFlush(target.renderer);
  }
}

void present_bare(benchmark::State& state, int width, int height) {
  SdlSurface target(width, height, kBlend);
  SDL_Texture* texture =
      SDL_CreateTexture(target.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  // With blending on, the half-transparent pixels are mixed with the target instead of being
  // copied over it.
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x80000000u | static_cast<std::uint32_t>(i);
  const SDL_Rect dest{0, 0, width, height};
  for (auto _ : state) {
    // The pitch is in bytes, four per pixel: 2560 for a width of 640.
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    SDL_RenderCopy(target.renderer, texture, nullptr, &dest);
    SDL_RenderFlush(target.renderer);
  }
  // Released while target is still alive, since a texture belongs to its renderer.
  SDL_DestroyTexture(texture);
}

// Registers in loops, with names such as flat_depth/small/640x480/ours, so a filter can pick a
// mode, size or renderer. Without llvmpipe this makes 2 * 3 * 7 = 42 triangle benchmarks and 4 * 2
// = 8 for presentation.
int register_all() {
  const char* size_names[] = {"small", "medium", "large"};
  const int targets[][2] = {{640, 480}, {1920, 1440}};
  for (const auto& t : targets) {
    for (int sz = 0; sz < 3; ++sz) {
      const std::string prefix = std::string(size_names[sz]) + "/" + std::to_string(t[0]) + "x" + std::to_string(t[1]);
      const Size size = static_cast<Size>(sz);
      const int w = t[0], h = t[1];
      // Captures by value, because the benchmark runs after these loop variables are gone.
      benchmark::RegisterBenchmark(("flat_depth/" + prefix + "/ours").c_str(), [=](benchmark::State& s) {
        ours(s, size, w, h, FlatDepth);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("flat_depth/" + prefix + "/ours_list").c_str(), [=](benchmark::State& s) {
        ours_list(s, size, w, h, FlatDepth);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("colour_planes/" + prefix + "/ours").c_str(), [=](benchmark::State& s) {
        ours(s, size, w, h, ColourPlanes);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("colour_planes/" + prefix + "/ours_list").c_str(), [=](benchmark::State& s) {
        ours_list(s, size, w, h, ColourPlanes);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("terrain_fast/" + prefix + "/ours").c_str(), [=](benchmark::State& s) {
        ours(s, size, w, h, TerrainFast);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("terrain_fast/" + prefix + "/ours_list").c_str(), [=](benchmark::State& s) {
        ours_list(s, size, w, h, TerrainFast);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("triangles/" + prefix + "/sdl_geometry").c_str(), [=](benchmark::State& s) {
        sdl_geometry(s, size, w, h);
      })->Unit(benchmark::kMillisecond);
#if TAVU_BENCH_LLVMPIPE
      benchmark::RegisterBenchmark(("triangles/" + prefix + "/llvmpipe").c_str(), [=](benchmark::State& s) {
        llvmpipe_reference(s, size, w, h);
      })->Unit(benchmark::kMillisecond);
#endif
    }
  }
  const int presets[][2] = {{640, 480}, {1024, 768}, {1280, 960}, {1920, 1440}};
  for (const auto& p : presets) {
    const int w = p[0], h = p[1];
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("present/" + name + "/ours").c_str(), [=](benchmark::State& s) {
      present_ours(s, w, h);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("present/" + name + "/bare_sdl").c_str(), [=](benchmark::State& s) {
      present_bare(s, w, h);
    })->Unit(benchmark::kMicrosecond);
  }
  // The value carries no meaning; returning one lets the initialiser of a constant run the
  // registration.
  return 0;
}

// Constants in one source file are initialised in the order they stand, so this call comes before
// the registration below.
const int kEnvironment = tavu::bench::set_bench_environment(true);
const int kRegistered = register_all();

}  // namespace
