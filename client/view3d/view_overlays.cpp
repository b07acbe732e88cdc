/*
 * Returns a default result without drawing or touching the cue state.
 */
#include "client/view3d/view_overlays.h"

namespace tavu::view3d {

PresentResult draw_view_overlays(const ViewFrameContext&, ReticleCueState&, const ViewOverlayServices&) { return {}; }

}  // namespace tavu::view3d
