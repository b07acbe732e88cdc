#pragma once
// The scaffolding the 3D view benchmarks share. Everything here runs outside
// the timed loops except `time_frames`, whose loop body is the caller's frame
// and the flush and stats summing every frame of the view takes.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "client/assets/client_asset_set.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::bench {

// The built-in release bundle's client assets, loaded once; aborts when they
// do not load.
const client_assets::ClientAssetSet& builtin_assets();

// SDL's software renderer drawing into an ARGB8888 surface of the size;
// with `blend`, its draw blend mode is BLEND. Either is null when SDL failed.
struct SdlSurface {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  SdlSurface(int width, int height, bool blend = true);
  ~SdlSurface();
  SdlSurface(const SdlSurface&) = delete;
  SdlSurface& operator=(const SdlSurface&) = delete;
};

double ms(const view3d::TimeSpan& t);

// The benchmarks' threads, made on first use as a view makes its own:
// TAVU_RENDER_THREADS, else the processors the process may use, at most 8.
view3d::RenderPool& bench_render_pool();
// The pool a view draws a frame of `pixels` with: the benchmarks' from
// view3d::kPooledFramePixels up, else none (the main thread alone).
view3d::RenderPool* frame_pool(std::uint64_t pixels);

// Draws one frame per iteration (`draw` returns the frame's result), flushes
// the renderer and adds the frame's render stats (`frame`, the view
// renderer's record) to `total`. False, with the benchmark marked failed,
// when a frame fails.
template <class Draw>
bool time_frames(benchmark::State& state, SDL_Renderer* renderer, const view3d::RenderStats& frame,
                 view3d::RenderStats& total, Draw draw) {
  for (auto _ : state) {
    if (!draw()) {
      state.SkipWithError("frame failed");
      return false;
    }
    SDL_RenderFlush(renderer);
    view3d::accumulate_render_stats(total, frame);
  }
  return true;
}

// Per-frame means of the timed frames' `total`: the time of each phase that
// ran ("<phase>_ms"), the edge blend and the presentation.
void set_phase_counters(benchmark::State& state, const view3d::RenderStats& total);

// SDL without a display (unless one is set); with `llvmpipe`, Mesa's
// llvmpipe on one core and software only. For a static initialiser, before
// any SDL or EGL call.
int set_bench_environment(bool llvmpipe);

}  // namespace tavu::bench
