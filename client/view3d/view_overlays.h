#pragma once
// The hand-off from a 3D frame to its 2D overlay steps (projectile bursts,
// nameplates, gun sight and lead cue, cockpit, text panel, diagnostics),
// drawn on the canvas after the frame layer is shown. The gun-sight state is
// kept by the caller across frames; the services carry the cockpit drawing.

#include <optional>
#include <string>

#include "client/view3d/view_frame_context.h"

namespace tavu::view3d {

// The target latch of the lead cue, kept across frames by the frame composer.
struct ReticleCueState {
  std::optional<std::string> target_id;
  bool operator==(const ReticleCueState&) const = default;
};

// Cockpit drawing the overlay steps reach; empty services draw nothing.
struct ViewOverlayServices {};

// Draws the overlay steps of one frame; success when nothing is to draw.
PresentResult draw_view_overlays(const ViewFrameContext& frame, ReticleCueState& reticle,
                                 const ViewOverlayServices& services);

}  // namespace tavu::view3d
