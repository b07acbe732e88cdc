#pragma once
// What the whole-frame fuzz targets share: the services of a small frame
// drawn from fuzzed state, and the checks every such frame must pass.

#include <cmath>
#include <string_view>
#include <utility>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/frame/view_frame.h"
#include "fuzz/fuzz_check.h"
#include "tests/common/test_env.h"

namespace tavu::fuzzing {

// The given renderer and phases, the start-up settings of the given
// environment, diagnostic lines dropped.
inline view3d::ViewFrameServices small_frame_services(view3d::Renderer& renderer, const view3d::ViewPhases& phases,
                                                      const testing_env::Vars& env) {
  view3d::ViewFrameServices services;
  services.renderer = &renderer;
  services.phases = &phases;
  // One helper thread, which takes part in every pass, still cuts each pass
  // into row bands and merges their counts; the process pool would wake a
  // thread per processor for a 64x48 frame.
  static view3d::RenderPool pool(2, {.share_every_pass = true});
  services.pool = &pool;
  services.diag_lines = [](std::string_view) {};
  services.startup = view3d::read_view_startup_settings(testing_env::lookup_of(env), 1);
  return services;
}

// A frame's options with nothing chosen and the switches of the given
// environment.
inline view3d::ViewOptions frame_options(const testing_env::Vars& env) {
  view3d::ViewOptions options;
  options.switches = view3d::read_view_switches(testing_env::lookup_of(env));
  return options;
}

// A frame leaves single-layer mode clear, and every finite depth it wrote
// is at least the minimum depth.
inline void check_frame_left_clean(view3d::Renderer& renderer) {
  check(!renderer.single_layer());
  for (const float d : renderer.depth()) check(!std::isfinite(d) || d >= view3d::kMinDepth);
}

}  // namespace tavu::fuzzing
