/*
 * Keeps a frame layer and two flags for each thread, so a thread that calls these functions sees
 * only its own. Taking the layer through frame_layer drops the cleared mark even if the caller
 * then writes nothing.
 */
#include "client/view3d/frame_layer_state.h"

#include <algorithm>

namespace tavu::view3d {

namespace {
thread_local PixelLayer t_frame_layer;
thread_local bool t_single_layer = false;
thread_local bool t_cleared = false;
}  // namespace

PixelLayer& frame_layer() {
  t_cleared = false;
  return t_frame_layer;
}

void reset_frame_layer(std::size_t width, std::size_t height, RenderPool* pool) {
  size_layer(t_frame_layer, width, height);
  if (pool == nullptr) {
    clear_layer(t_frame_layer);
  } else {
    // The pointer is taken on the calling thread; t_frame_layer named inside the lambda would mean
    // the worker thread's own layer.
    std::uint32_t* p = t_frame_layer.pixels.data();
    const std::size_t n = t_frame_layer.pixels.size(), parts = pool->threads();
    // Neighbouring parts share a bound, so no pixel is missed: 7 pixels in 3 parts give 0-2, 2-4
    // and 4-7.
    pool->run(parts, [&](std::size_t k) { std::fill(p + n * k / parts, p + n * (k + 1) / parts, 0u); });
  }
  t_cleared = true;
}

bool frame_layer_still_cleared() { return t_cleared; }

bool single_layer_mode() { return t_single_layer; }
void set_single_layer_mode(bool on) { t_single_layer = on; }

}  // namespace tavu::view3d
