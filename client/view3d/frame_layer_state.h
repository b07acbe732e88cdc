#pragma once
// The main thread's frame-wide drawing state that presentation reads: the
// shared frame layer and the single-layer flag. While the flag is set every
// pass draws into the frame layer and uploads nothing; the frame presents
// the layer once at its end. (The render phase id lives with RenderStats.)

#include <cstddef>

#include "client/view3d/pixel_layer.h"
#include "client/view3d/render_pool.h"

namespace tavu::view3d {

// The layer for writing: from here on it no longer counts as cleared.
PixelLayer& frame_layer();
// Sizes the frame layer to the viewport and clears it to 0 (in parts on the
// pool's threads when one is given).
void reset_frame_layer(std::size_t width, std::size_t height, RenderPool* pool = nullptr);
// Whether the frame layer is still all 0 as reset_frame_layer left it (no
// one has taken it for writing since), so a pass that wants it cleared can
// skip a second clear of a whole frame.
bool frame_layer_still_cleared();

bool single_layer_mode();
void set_single_layer_mode(bool on);

}  // namespace tavu::view3d
