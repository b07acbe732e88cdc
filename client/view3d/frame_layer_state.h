#pragma once
// The main thread's frame-wide drawing state that presentation reads: the
// shared frame layer and the single-layer flag. While the flag is set every
// pass draws into the frame layer and uploads nothing; the frame presents
// the layer once at its end. (The render phase id lives with RenderStats.)

#include <cstddef>

#include "client/view3d/pixel_layer.h"

namespace tavu::view3d {

PixelLayer& frame_layer();
// Sizes the frame layer to the viewport and clears it to 0.
void reset_frame_layer(std::size_t width, std::size_t height);

bool single_layer_mode();
void set_single_layer_mode(bool on);

}  // namespace tavu::view3d
