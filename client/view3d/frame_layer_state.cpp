#include "client/view3d/frame_layer_state.h"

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

void reset_frame_layer(std::size_t width, std::size_t height) {
  size_layer(t_frame_layer, width, height);
  clear_layer(t_frame_layer);
  t_cleared = true;
}

bool frame_layer_still_cleared() { return t_cleared; }

bool single_layer_mode() { return t_single_layer; }
void set_single_layer_mode(bool on) { t_single_layer = on; }

}  // namespace tavu::view3d
