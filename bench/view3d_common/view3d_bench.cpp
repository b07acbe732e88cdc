/*
 * Supplies what the view benchmarks need around their timed loops. The asset set and the render
 * pool are built on first call and then kept for the whole process, so later benchmarks reuse
 * them. RenderStats summed over a run are divided by the iteration count here to give means per
 * frame.
 */
#include "bench/view3d_common/view3d_bench.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "assets/bundle_source.h"
#include "support/env.h"
#include "support/os_cpus.h"

namespace tavu::bench {

const client_assets::ClientAssetSet& builtin_assets() {
  static const client_assets::ClientAssetSet set = [] {
    auto loaded = client_assets::load_client_assets(assets::embedded_release_bundle_source(), [](std::string_view) {});
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  return set;
}

SdlSurface::SdlSurface(int width, int height, bool blend) {
  surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  if (blend && renderer != nullptr) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

SdlSurface::~SdlSurface() {
  // The renderer draws into the surface, so it goes first.
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (surface != nullptr) SDL_FreeSurface(surface);
}

view3d::RenderPool& bench_render_pool() {
  static view3d::RenderPool pool(view3d::render_thread_count(support::process_env(), support::os::usable_cpu_count()));
  return pool;
}

view3d::RenderPool* frame_pool(std::uint64_t pixels) {
  return pixels >= view3d::kPooledFramePixels ? &bench_render_pool() : nullptr;
}

double ms(const view3d::TimeSpan& t) {
  // For example, 1 s and 500000 ns give 1000.5 ms.
  return static_cast<double>(t.seconds) * 1e3 + static_cast<double>(t.nanos) / 1e6;
}

void set_phase_counters(benchmark::State& state, const view3d::RenderStats& total) {
  // Names pair with phase_ms by position; the assertion checks the length, not the order.
  static constexpr const char* kPhaseNames[] = {"horizon",  "terrain", "shadow",     "world", "trail",
                                                "aircraft", "smoke",   "projectile", "debug", "other"};
  static_assert(std::size(kPhaseNames) == view3d::kRenderPhaseCount);
  const double n = static_cast<double>(state.iterations());
  for (std::size_t i = 0; i < view3d::kRenderPhaseCount; ++i) {
    // A phase whose summed time is zero gets no counter.
    if (total.phase_ms[i] != view3d::TimeSpan{})
      state.counters[std::string(kPhaseNames[i]) + "_ms"] = ms(total.phase_ms[i]) / n;
  }
  state.counters["edge_blend_ms"] = ms(total.aircraft_edge_blend_ms) / n;
  state.counters["present_ms"] = ms(total.scene_composite_ms) / n;
}

int set_bench_environment(bool llvmpipe) {
  if (llvmpipe) {
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
  // The last argument 0 keeps a driver already set, while the 1s above overwrite.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // The result exists so that a namespace-scope constant can run this as its initialiser.
  return 0;
}

}  // namespace tavu::bench
