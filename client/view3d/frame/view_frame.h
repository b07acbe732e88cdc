#pragma once
// One call draws the 3D view of a frame: it picks the world, sets up the
// camera (smooth transitions, the debug camera) and the projection, collects
// the aircraft, runs the timed phases into the one frame layer against one
// depth buffer, softens the aircraft outlines, presents the layer once and
// hands over to the 2D overlays. A failing phase ends the frame with its
// text; nothing is presented and the renderer's single-layer mode is left
// clear.

#include <cstdint>

#include "client/ui2d/canvas.h"
#include "client/view3d/camera/camera_transition.h"
#include "client/view3d/overlays/ground_probe.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/overlays/view_overlays.h"
#include "client/view3d/frame/view_phases.h"
#include "client/view3d/scene/view_options.h"

namespace tavu::view3d {

class Renderer;

// What the frame takes besides the scene and its options: the phases,
// the overlay services, the clock that times the phases, where diagnostic
// lines go, and what the view keeps from its start. The frame reads no
// environment: its switches come in its options.
struct ViewFrameServices {
  const ViewPhases* phases = nullptr;  // none: default_view_phases()
  const ViewOverlayServices* overlays = nullptr;
  FrameClock clock;         // empty: the steady clock
  DiagLineSink diag_lines;  // empty: standard error
  // The settings the view read at its start; by default those of an unset
  // environment.
  ViewStartupSettings startup;
  ReticleCueLog* cue_log = nullptr;        // none: no cue log
  OnceLatch* calibration_latch = nullptr;  // none: the calibration line at most once per frame
  RenderPool* pool = nullptr;              // none: the main thread alone
  // What the structure pass keeps from frame to frame; none: it places
  // every structure afresh each frame.
  StructureCache* structures = nullptr;
  // What the terrain keeps from frame to frame; none: it builds its grids
  // afresh for the frame.
  TerrainCaches* terrain = nullptr;
  // The frame target and the passes' buffers, kept by the view's owner; a
  // frame without one ends with an error.
  Renderer* renderer = nullptr;
};

// The canonical world when the scene's world names it and has terrain on; else none.
const assets::CanonicalWorld* frame_world(const scene::ViewScene& scene, const client_assets::ClientAssetSet& assets);

// `transition` may be null (no blending, no ground clamp).
PresentResult render_3d_view_frame(OverlayTextureCache& slot, ui2d::Canvas2D& canvas, const scene::ViewScene& scene,
                                   const client_assets::ClientAssetSet& assets, const ViewportRect& viewport,
                                   const ViewOptions& options, CameraTransition* transition, ReticleCueState& reticle,
                                   TimeSpan frame_delta, const ViewFrameServices& services = {});

// The pool's threads as a 2D canvas's row bands, cut as the passes cut
// theirs; the frame hands them to its canvas for the 2D overlay steps.
ui2d::RowBands canvas_row_bands(RenderPool& pool);

}  // namespace tavu::view3d
